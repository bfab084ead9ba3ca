/*
 * Draws prepared mini-HTML text inside a margin. setHtml keeps the source for html() and a
 * prepared form for layout, so painting does not prepare it again. Both paintEvent and layout() go
 * through runLayout, which builds the style afresh from the widget's current font, palette and
 * ellipsis setting.
 */
#include "widgets/thtmlabel.h"

#include "common/ui/minihtml.h"
#include "widgets/tcolor.h"
#include "widgets/tfont.h"

#include <QPainter>

THTMLabel::THTMLabel(QWidget *parent) : QWidget(parent), color_(kit::clNone), font_(new TFont(this))
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void THTMLabel::setColor(std::int32_t colour)
{
    color_ = colour;
    kit::ApplyColour(this, QPalette::Window, colour);
}

void THTMLabel::setHtml(const QString &html)
{
    html_ = html;
    prepared_ = common::minihtml::PrepareText(html);
    update();
}

void THTMLabel::setBorderWidth(int width)
{
    // A negative width would make textRect() larger than the widget.
    borderWidth_ = std::max(0, width);
    update();
}

void THTMLabel::setEllipsis(bool on)
{
    ellipsis_ = on;
    update();
}

QRect THTMLabel::textRect() const
{
    return rect().adjusted(borderWidth_, borderWidth_, -borderWidth_, -borderWidth_);
}

common::minihtml::Result THTMLabel::runLayout(QPainter *painter, bool record) const
{
    common::minihtml::Style style;
    style.font = font();
    style.textColor = palette().color(QPalette::WindowText);
    style.background = palette().color(QPalette::Window);
    style.wordWrap = !ellipsis_;
    style.ellipsis = ellipsis_;
    style.device = this;

    common::minihtml::Request request;
    request.rect = textRect();
    request.recordFragments = record;
    // The measuring request is copied before the painter is set. Without a painter this step is
    // skipped, so layout() works from the unshifted rectangle.
    if (painter) {
        // Centre the text block vertically: measure first, then draw shifted.
        common::minihtml::Request measure = request;
        const int textHeight = common::minihtml::Layout(prepared_, style, measure).height;
        // A height of 40 with text of 16 shifts by 12; text taller than the rectangle starts at
        // its top.
        request.rect.translate(0, std::max(0, (request.rect.height() - textHeight) / 2));
        request.painter = painter;
    }
    return common::minihtml::Layout(prepared_, style, request);
}

common::minihtml::Result THTMLabel::layout() const
{
    return runLayout(nullptr, true);
}

QSize THTMLabel::sizeHint() const
{
    return {120, fontMetrics().height() + 2 * borderWidth_};
}

void THTMLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Keeps drawing out of the margin, also when the text is too tall or the shifted rectangle
    // reaches below textRect().
    painter.setClipRect(textRect());
    runLayout(&painter, false);
}
