/*
 * Builds the flat combo from an editable, frameless QComboBox with a check box child that starts
 * hidden. Showing the check box or resizing the combo places it again and shifts the text; focus
 * changes request a repaint, which draws or drops the border.
 */
#include "widgets/teditcombo.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QLineEdit>
#include <QPainter>

TEditCombo::TEditCombo(QWidget *parent) : QComboBox(parent)
{
    setEditable(true);
    setFrame(false);
    setInsertPolicy(QComboBox::NoInsert);
    checkBox_ = new QCheckBox(this);
    checkBox_->setFocusPolicy(Qt::NoFocus);
    checkBox_->hide();
}

void TEditCombo::setItemHeight(int height)
{
    itemHeight_ = std::max(1, height);
}

QString TEditCombo::prompt() const
{
    return lineEdit()->placeholderText();
}

void TEditCombo::setPrompt(const QString &prompt)
{
    lineEdit()->setPlaceholderText(prompt);
}

bool TEditCombo::hasCheckBox() const
{
    // Asks for the explicit hidden state, so the answer is right even before the combo itself is
    // shown.
    return !checkBox_->isHidden();
}

void TEditCombo::setCheckBox(bool on)
{
    checkBox_->setVisible(on);
    placeCheckBox();
}

bool TEditCombo::isListOpen() const
{
    return view()->isVisible();
}

void TEditCombo::resizeEvent(QResizeEvent *event)
{
    QComboBox::resizeEvent(event);
    placeCheckBox();
}

void TEditCombo::placeCheckBox()
{
    const QSize box = checkBox_->sizeHint();
    checkBox_->setGeometry(2, (height() - box.height()) / 2, box.width(), box.height());
    // The margin keeps text clear of the box and returns to 0 when the box is hidden.
    lineEdit()->setTextMargins(hasCheckBox() ? box.width() + 2 : 0, 0, 0, 0);
}

void TEditCombo::paintEvent(QPaintEvent *event)
{
    QComboBox::paintEvent(event);
    if (!hasFocus())
        return;
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Highlight));
    // The outline extends one pixel past the rectangle's size, hence the -1.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TEditCombo::focusInEvent(QFocusEvent *event)
{
    QComboBox::focusInEvent(event);
    update();
}

void TEditCombo::focusOutEvent(QFocusEvent *event)
{
    QComboBox::focusOutEvent(event);
    update();
}
