/*
 * Runs the prepared text through the mini-HTML layout to draw it, to measure it and to find the
 * link under the mouse. These uses share runLayout with the same rectangle and style, so a hit
 * test agrees with what was painted. The text setters keep the lines and derive prepared_ from
 * them; the label's size follows later, when painting or layoutNow applies auto-sizing. Docking
 * reacts to the parent's resize events through an event filter.
 */
#include "common/ui/sb_htmlabel.h"

#include "common/ui/programchooser.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

namespace {

// While measuring, the text rectangle reaches this far beyond the label in the
// directions that auto-sizing fits, so nothing is cut.
constexpr int kUnlimited = 65535;
// Auto-sizing adds this to the text's height or width.
constexpr int kAutoSizePadding = 6;

} // namespace

TSBHTM::TSBHTM(QWidget *parent) : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
    // Without tracking, move events would arrive only while a button is held, and the cursor could
    // not change over a link.
    setMouseTracking(true);
    setAutoFillBackground(false);
    if (parent)
        parent->installEventFilter(this);
}

void TSBHTM::setAlign(TAlign align)
{
    align_ = align;
    applyDocking();
}

// For a docked label the fitted side first shrinks to the padding of 6 pixels. That leaves
// something to paint, and painting then grows the label to its text through applyAutoSize.
void TSBHTM::setAutoSizing(bool on)
{
    autoSizing_ = on;
    if (on) {
        if (align_ == alLeft || align_ == alRight)
            resize(kAutoSizePadding, height());
        else if (align_ == alTop || align_ == alBottom)
            resize(width(), kAutoSizePadding);
    }
    update();
}

void TSBHTM::setAutoSizeType(TAutoSizeType type)
{
    autoSizeType_ = type;
    // Setting the same switch again repeats the shrinking and the repaint for the new type.
    setAutoSizing(autoSizing_);
}

void TSBHTM::setBevelInner(TBevel bevel)
{
    bevelInner_ = bevel;
    update();
}

void TSBHTM::setBevelOuter(TBevel bevel)
{
    bevelOuter_ = bevel;
    update();
}

void TSBHTM::setBevelWidth(int width)
{
    bevelWidth_ = std::max(0, width);
    update();
}

void TSBHTM::setBorderWidth(int width)
{
    borderWidth_ = std::max(0, width);
    update();
}

void TSBHTM::setHtmlText(const QString &text)
{
    QString flat = text;
    flat.remove(QLatin1Char('\r'));
    flat.remove(QLatin1Char('\n'));
    lines_ = QStringList{flat};
    textChanged();
}

void TSBHTM::setHtmlLines(const QStringList &lines)
{
    lines_ = lines;
    textChanged();
}

void TSBHTM::textChanged()
{
    // Done once per text change, because each paint, measurement and mouse move lays the prepared
    // text out again.
    prepared_ = common::minihtml::PrepareText(lines_.join(QString()));
    update();
}

// Read anew for each layout, so a changed font or palette takes effect at the next pass.
common::minihtml::Style TSBHTM::style() const
{
    common::minihtml::Style style;
    style.font = font();
    style.textColor = palette().color(QPalette::WindowText);
    style.background = palette().color(QPalette::Window);
    style.device = this;
    return style;
}

// The docking side decides the direction: a label at the top or bottom takes its parent's width,
// so its height follows the text whatever the auto-size type says. The type counts only with
// alNone, and alClient is not auto-sized at all.
bool TSBHTM::sizesVertically() const
{
    const bool fitsHeight = autoSizeType_ == asVertical || autoSizeType_ == asBoth;
    return autoSizing_
           && ((fitsHeight && align_ == alNone) || align_ == alTop || align_ == alBottom);
}

bool TSBHTM::sizesHorizontally() const
{
    const bool fitsWidth = autoSizeType_ == asHorizontal || autoSizeType_ == asBoth;
    return autoSizing_
           && ((fitsWidth && align_ == alNone) || align_ == alLeft || align_ == alRight);
}

QRect TSBHTM::textRect() const
{
    QRect rect = this->rect();
    if (bevelInner_ != bvNone || bevelOuter_ != bvNone)
        rect.adjust(bevelWidth_, bevelWidth_, -bevelWidth_, -bevelWidth_);
    // The width stays as it is here, so the text still wraps at the label's own width while its
    // height is unlimited.
    if (sizesVertically())
        rect.setBottom(rect.bottom() + kUnlimited);
    if (sizesHorizontally())
        rect.setRight(rect.right() + kUnlimited);
    return rect;
}

common::minihtml::Result TSBHTM::runLayout(QPainter *painter, const QPoint *hit) const
{
    common::minihtml::Request request;
    request.rect = textRect();
    request.painter = painter;
    request.hitPoint = hit;
    return common::minihtml::Layout(prepared_, style(), request);
}

void TSBHTM::applyAutoSize(const common::minihtml::Result &result)
{
    // The comparison ends the cycle of painting and resizing: a text 40 pixels high resizes the
    // label to 46, and the next paint finds 46 and leaves it alone.
    if (sizesVertically() && height() != result.height + kAutoSizePadding)
        resize(width(), result.height + kAutoSizePadding);
    if (sizesHorizontally() && width() != result.maxLineWidth + kAutoSizePadding)
        resize(result.maxLineWidth + kAutoSizePadding, height());
}

// The returned figures come from the layout before the resize.
common::minihtml::Result TSBHTM::layoutNow()
{
    const common::minihtml::Result result = runLayout(nullptr, nullptr);
    applyAutoSize(result);
    return result;
}

QString TSBHTM::linkAt(const QPoint &point) const
{
    return runLayout(nullptr, &point).hitTarget;
}

// Shrinks rect by one pixel on each side per ring, so the caller's next border or bevel is drawn
// inside this one. Width 2 on 100x50 draws rings of 100x50 and 98x48 and leaves 96x46.
void TSBHTM::drawBevel(QPainter &painter, QRect &rect, TBevel bevel) const
{
    if (bevel == bvNone)
        return;
    const QColor light = palette().color(QPalette::Light);
    const QColor dark = palette().color(QPalette::Dark);
    const QColor topLeft = bevel == bvLowered ? dark : light;
    const QColor bottomRight = bevel == bvLowered ? light : dark;
    for (int i = 0; i < bevelWidth_ && rect.width() > 1 && rect.height() > 1; ++i) {
        painter.setPen(topLeft);
        painter.drawLine(rect.topLeft(), rect.topRight());
        painter.drawLine(rect.topLeft(), rect.bottomLeft());
        painter.setPen(bottomRight);
        painter.drawLine(rect.bottomLeft(), rect.bottomRight());
        painter.drawLine(rect.topRight(), rect.bottomRight());
        rect.adjust(1, 1, -1, -1);
    }
}

void TSBHTM::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    QRect frame = rect();
    drawBevel(painter, frame, bevelOuter_);
    if (borderWidth_ > 0) {
        const QColor own = palette().color(QPalette::Window);
        for (int i = 0; i < borderWidth_ && frame.width() > 1 && frame.height() > 1; ++i) {
            painter.setPen(own);
            // With a pen one pixel wide drawRect covers one pixel more than the rectangle's width
            // and height, hence the reduction.
            painter.drawRect(frame.adjusted(0, 0, -1, -1));
            frame.adjust(1, 1, -1, -1);
        }
    }
    drawBevel(painter, frame, bevelInner_);
    painter.setClipRect(rect());
    // Sizing comes after drawing; a changed size brings another paint event, which draws the text
    // for the new size.
    applyAutoSize(runLayout(&painter, nullptr));
}

void TSBHTM::mouseMoveEvent(QMouseEvent *event)
{
    const QString link = linkAt(event->position().toPoint());
    // The cursor is touched only when the link changes, not on each mouse move.
    if (link != hoveredLink_) {
        hoveredLink_ = link;
        if (link.isEmpty())
            unsetCursor();
        else
            setCursor(Qt::PointingHandCursor);
    }
    QWidget::mouseMoveEvent(event);
}

void TSBHTM::leaveEvent(QEvent *event)
{
    // Forgetting the link makes mouseMoveEvent set the hand cursor again when the mouse comes back
    // over the same one.
    hoveredLink_.clear();
    unsetCursor();
    QWidget::leaveEvent(event);
}

void TSBHTM::mousePressEvent(QMouseEvent *event)
{
    QWidget::mousePressEvent(event);
    QString target = linkAt(event->position().toPoint());
    // A target without "://" or "mailto:", and a click beside any link, opens nothing and does not
    // reach the handler.
    if (!target.contains(QLatin1String("://")) && !target.contains(QLatin1String("mailto:")))
        return;
    const qsizetype file = target.indexOf(QLatin1String("file://"), 0, Qt::CaseInsensitive);
    if (file >= 0)
        target.remove(file, 7);
    common::OpenDocument(QStringLiteral("open"), target, true);
    if (linkHandler_)
        linkHandler_();
}

void TSBHTM::applyDocking()
{
    const QWidget *parent = parentWidget();
    if (!parent)
        return;
    const QRect area = parent->contentsRect();
    switch (align_) {
    case alNone:
        break;
    // Keeps the label's own y, whereas the other docked positions take theirs from the parent's
    // area.
    case alTop:
        setGeometry(area.left(), y(), area.width(), height());
        break;
    case alBottom:
        // QRect::bottom() is the last row inside the area, hence the 1: in an area of 100 rows
        // from 0, a label 20 high lands at 99 + 1 - 20 = 80.
        setGeometry(area.left(), area.bottom() + 1 - height(), area.width(), height());
        break;
    case alLeft:
        setGeometry(area.left(), area.top(), width(), area.height());
        break;
    case alRight:
        setGeometry(area.right() + 1 - width(), area.top(), width(), area.height());
        break;
    case alClient:
        setGeometry(area);
        break;
    }
}

bool TSBHTM::eventFilter(QObject *watched, QEvent *event)
{
    // Qt has already given the parent its new size when this event arrives, so applyDocking reads
    // the current area. The event itself goes on to the parent.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        applyDocking();
    return QWidget::eventFilter(watched, event);
}
