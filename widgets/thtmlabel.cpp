#include "widgets/thtmlabel.h"

#include <QTextDocument>

THTMLabel::THTMLabel(QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::RichText);
    setWordWrap(true);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

void THTMLabel::setHtml(const QString &html)
{
    html_ = html;
    updateShownText();
}

void THTMLabel::setEllipsis(bool on)
{
    ellipsis_ = on;
    setWordWrap(!on);
    updateShownText();
}

void THTMLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    if (ellipsis_)
        updateShownText();
}

void THTMLabel::updateShownText()
{
    if (!ellipsis_) {
        setText(html_);
        return;
    }
    QTextDocument document;
    document.setHtml(html_);
    const int available = contentsRect().width() - 2 * margin();
    setText(fontMetrics().elidedText(document.toPlainText(), Qt::ElideRight, available).toHtmlEscaped());
}
