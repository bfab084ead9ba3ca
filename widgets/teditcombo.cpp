#include "widgets/teditcombo.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QLineEdit>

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
    lineEdit()->setTextMargins(hasCheckBox() ? box.width() + 2 : 0, 0, 0, 0);
}
