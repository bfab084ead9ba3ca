/*
 * Lays a square resize handle over a widget through an event filter, which is in place only while
 * a target is set and the grip is enabled. Changing the target or the enabled state runs detach()
 * and then attach(), so the filter and mouse tracking move together. The filter keeps gripRect_ in
 * step with the target's size, paints after the target and passes mouse events on for cursor and
 * resize handling. A press hands the resize to the window system if it accepts, otherwise later
 * moves change the window's geometry here.
 */
#include "widgets/sizegrip.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>
#include <QWindow>

namespace {

// Each channel is halved with rounding down, so 255 and 160 give 207; alpha is not carried over
// and the result is opaque.
QColor averaged(const QColor &a, const QColor &b)
{
    return QColor((a.red() + b.red()) >> 1, (a.green() + b.green()) >> 1, (a.blue() + b.blue()) >> 1);
}

} // namespace

TSizeGrip::TSizeGrip(QObject *owner) : TSizeGrip(owner, sgsClassic) {}

TSizeGrip::TSizeGrip(QObject *owner, TSizeGripStyle style) : QObject(owner), style_(style)
{
    if (auto *widget = qobject_cast<QWidget *>(owner))
        setTargetControl(widget);
}

TSizeGrip::~TSizeGrip()
{
    setTargetControl(nullptr);
}

void TSizeGrip::setEnabled(bool enabled)
{
    if (enabled == enabled_)
        return;
    // One of these two calls does nothing: when disabling, attach() stops at the cleared flag;
    // when enabling, detach() finds nothing attached.
    detach();
    enabled_ = enabled;
    attach();
}

void TSizeGrip::setTargetControl(QWidget *target)
{
    if (target == target_)
        return;
    // Must run while target_ still names the old widget, whose cursor, filter and tracking it
    // resets.
    detach();
    // Without this, the later destruction of the old widget would clear the new target.
    if (target_)
        disconnect(target_, &QObject::destroyed, this, nullptr);
    target_ = target;
    if (target_)
        connect(target_, &QObject::destroyed, this, &TSizeGrip::targetDestroyed);
    attach();
}

void TSizeGrip::setStyle(TSizeGripStyle style)
{
    if (style == style_)
        return;
    style_ = style;
    invalidateGrip();
}

void TSizeGrip::targetDestroyed()
{
    // The widget is going away: forget it without touching it.
    target_ = nullptr;
    // With this cleared, a later detach() returns at once and makes no call on the dying widget.
    attached_ = false;
    gripRect_ = QRect();
    dragging_ = false;
}

void TSizeGrip::attach()
{
    if (!target_ || !enabled_ || attached_)
        return;
    target_->installEventFilter(this);
    // Read before tracking is forced on, so detach() can put back the widget's own setting.
    // Tracking makes moves arrive with no button held, which the hover cursor needs.
    targetTracked_ = target_->hasMouseTracking();
    target_->setMouseTracking(true);
    attached_ = true;
    gripRect_ = GetGripRect();
    invalidateGrip();
}

void TSizeGrip::detach()
{
    if (!attached_)
        return;
    showSizingCursor(false);
    target_->removeEventFilter(this);
    target_->setMouseTracking(targetTracked_);
    attached_ = false;
    dragging_ = false;
    // The old square has to be repainted before gripRect_ is emptied, since an empty rectangle
    // requests no update.
    invalidateGrip();
    gripRect_ = QRect();
}

void TSizeGrip::invalidateGrip()
{
    if (target_ && !gripRect_.isEmpty())
        target_->update(gripRect_);
}

bool TSizeGrip::rightToLeft() const
{
    return target_ && target_->layoutDirection() == Qt::RightToLeft;
}

bool TSizeGrip::windowMaximized() const
{
    return target_ && target_->window()->isMaximized();
}

bool TSizeGrip::inGrip(QPoint pos) const
{
    return gripRect_.contains(pos) && !windowMaximized();
}

QRect TSizeGrip::GetGripRect() const
{
    if (!target_)
        return {};
    const QRect client = target_->rect();
    // QRect's right() and bottom() are the last pixel inside, hence the + 1. In a 200 × 100 target
    // the square starts at 185, 85 and ends at 199, 99.
    const int left = rightToLeft() ? client.left() : client.right() + 1 - kGripSize;
    return QRect(left, client.bottom() + 1 - kGripSize, kGripSize, kGripSize);
}

void TSizeGrip::PaintGrip(QPainter &painter, const QRect &rect) const
{
    const QPalette palette = target_->palette();
    const QColor highlight = palette.color(QPalette::Light);
    const QColor shadow = palette.color(QPalette::Dark);
    const QColor middle = averaged(palette.color(target_->backgroundRole()), shadow);
    const int r = rect.x() + rect.width();
    const int b = rect.y() + rect.height();
    const auto pixel = [&](int x, int y, const QColor &color) {
        painter.setPen(color);
        painter.drawPoint(x, y);
    };
    if (style_ == sgsClassic) {
        // A line with offset d runs from (r - d, b - 1) up to, not including, (r, b - 1 - d).
        const struct {
            // Offsets repeat every 4 pixels: shadow, middle and highlight lie side by side, and
            // the fourth diagonal (5, 9) stays unpainted, so the target shows through between
            // ridges.
            QColor color;
            int offsets[3];
        } groups[] = {{shadow, {2, 6, 10}}, {middle, {3, 7, 11}}, {highlight, {4, 8, 12}}};
        for (const auto &group : groups)
            for (int d : group.offsets)
                for (int i = 0; i < d; ++i)
                    pixel(r - d + i, b - 1 - i, group.color);
        return;
    }
    // Rows of one, two and three dots on a 4-pixel grid form a triangle in the corner. Each dot
    // spans 3 × 3 pixels, so with r = 200 the last column ends at 198.
    const QPoint dots[] = {{r - 4, b - 12}, {r - 8, b - 8}, {r - 4, b - 8},
                           {r - 12, b - 4}, {r - 8, b - 4}, {r - 4, b - 4}};
    for (const QPoint &dot : dots) {
        const int x = dot.x();
        const int y = dot.y();
        pixel(x, y, shadow);
        pixel(x + 1, y, shadow);
        pixel(x, y + 1, shadow);
        pixel(x + 1, y + 1, middle);
        pixel(x + 2, y + 1, highlight);
        pixel(x + 1, y + 2, highlight);
        pixel(x + 2, y + 2, highlight);
    }
}

void TSizeGrip::paintAfterTarget(QEvent *event)
{
    // The target paints first; the grip goes on top of what it painted.
    painting_ = true;
    // Sending the event again passes through this filter a second time; painting_ lets that inner
    // pass reach the target.
    QCoreApplication::sendEvent(target_, event);
    painting_ = false;
    // The target's handlers may have cleared the target or detached the grip meanwhile, so both
    // are checked again.
    if (!target_ || gripRect_.isEmpty())
        return;
    QPainter painter(target_);
    PaintGrip(painter, gripRect_);
}

void TSizeGrip::showSizingCursor(bool on)
{
    // Moves inside the grip call this repeatedly; stopping here keeps the saved cursor from being
    // overwritten with the sizing cursor.
    if (on == cursorShown_ || !target_)
        return;
    if (on) {
        // Tells a cursor set on the widget itself from an inherited one, which unsetCursor()
        // brings back.
        targetHadCursor_ = target_->testAttribute(Qt::WA_SetCursor);
        targetCursor_ = target_->cursor();
        target_->setCursor(rightToLeft() ? Qt::SizeBDiagCursor : Qt::SizeFDiagCursor);
    } else if (targetHadCursor_) {
        target_->setCursor(targetCursor_);
    } else {
        target_->unsetCursor();
    }
    cursorShown_ = on;
}

bool TSizeGrip::handleMouse(QEvent *event)
{
    auto *mouse = static_cast<QMouseEvent *>(event);
    const QPoint pos = mouse->position().toPoint();
    QWidget *window = target_->window();
    switch (event->type()) {
    case QEvent::MouseMove:
        if (dragging_) {
            // Measured in screen coordinates from the press, because the target moves along with
            // the window. A right edge at 499 and a delta of 30 give 529; right-to-left layouts
            // move the left edge instead.
            const QPoint delta = mouse->globalPosition().toPoint() - dragStart_;
            QRect bounds = windowAtStart_;
            if (rightToLeft())
                bounds.setLeft(bounds.left() + delta.x());
            else
                bounds.setRight(bounds.right() + delta.x());
            bounds.setBottom(bounds.bottom() + delta.y());
            window->setGeometry(bounds);
            return true;
        }
        showSizingCursor(inGrip(pos));
        return false;
    case QEvent::MouseButtonPress:
        if (mouse->button() != Qt::LeftButton || !inGrip(pos))
            return false;
        if (QWindow *handle = window->windowHandle();
            handle
            && handle->startSystemResize(Qt::BottomEdge | (rightToLeft() ? Qt::LeftEdge : Qt::RightEdge)))
            return true;
        // Reached when there is no window handle or it declines the system resize.
        dragging_ = true;
        dragStart_ = mouse->globalPosition().toPoint();
        windowAtStart_ = window->geometry();
        return true;
    case QEvent::MouseButtonRelease:
        if (!dragging_)
            return false;
        dragging_ = false;
        return true;
    default:
        return false;
    }
}

bool TSizeGrip::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != target_ || !attached_)
        return false;
    switch (event->type()) {
    case QEvent::Resize:
        // gripRect_ still holds the old square here, so both the old and the new place are
        // repainted.
        invalidateGrip();
        gripRect_ = GetGripRect();
        invalidateGrip();
        return false;
    case QEvent::LayoutDirectionChange:
        invalidateGrip();
        gripRect_ = GetGripRect();
        invalidateGrip();
        return false;
    case QEvent::Paint:
        if (painting_)
            return false;
        paintAfterTarget(event);
        // The target has already painted inside the call; letting the event through would paint it
        // again over the grip.
        return true;
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
        return handleMouse(event);
    case QEvent::Leave:
        // A drag in progress keeps its cursor even when the pointer leaves the target.
        if (!dragging_)
            showSizingCursor(false);
        return false;
    default:
        return false;
    }
}

TSizeGripXP::TSizeGripXP(QObject *owner) : TSizeGrip(owner, sgsWinXP) {}
