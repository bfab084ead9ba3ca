/*
 * Works out which monitor a window belongs to and where it should sit, purely from the rectangles
 * passed in. Two tests carry the rest: whether a window lies mostly on a monitor, and which
 * monitor is nearest to a point. Results that name a monitor are positions in the caller's list,
 * so they hold only for that list. Right and bottom edges are exclusive throughout.
 */
#include "common/core/placement.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace common::placement {

namespace {

int rightOf(const QRect &r)
{
    // QRect::right() gives the last pixel, one less than this: x 0 with width 1920 ends at 1920
    // here, not 1919.
    return r.x() + r.width();
}

int bottomOf(const QRect &r)
{
    return r.y() + r.height();
}

bool containsPoint(const QRect &r, QPoint p)
{
    return p.x() >= r.x() && p.x() < rightOf(r) && p.y() >= r.y() && p.y() < bottomOf(r);
}

qint64 squaredDistance(const QRect &r, QPoint p)
{
    // Zero inside the range. The far edge is exclusive, so for a range of 0 to 1920 the point 1920
    // is already 1 away. The 64-bit type keeps the squares from overflowing.
    const qint64 dx = p.x() < r.x() ? r.x() - p.x() : (p.x() >= rightOf(r) ? p.x() - rightOf(r) + 1 : 0);
    const qint64 dy = p.y() < r.y() ? r.y() - p.y() : (p.y() >= bottomOf(r) ? p.y() - bottomOf(r) + 1 : 0);
    return dx * dx + dy * dy;
}

// Moves a position along one axis from the current work area into the target,
// then clamps it into the work area it lands on.
struct Axis {
    int pos, size;
};

int moveIntoTarget(Axis axis, int currentStart, int targetStart, int targetEnd)
{
    // Keeps the offset from the work area's start: from a current start of 1920 into a target of 0
    // to 1920, position 2000 with size 400 ends at 2400, too far, and becomes 80. The second test
    // sees the position already moved.
    if (axis.pos + axis.size > targetEnd)
        axis.pos = axis.pos - currentStart + targetStart;
    if (targetStart > axis.pos)
        axis.pos = axis.pos - currentStart + targetStart;
    return axis.pos;
}

int clampInto(Axis axis, int start, int end)
{
    // The start is clamped last and wins when the window is too large: size 2500 in 0 to 1920
    // gives -580, then 0, so the top left corner stays visible.
    if (axis.pos + axis.size > end)
        axis.pos = end - axis.size;
    if (axis.pos < start)
        axis.pos = start;
    return axis.pos;
}

} // namespace

bool IsMostlyOnMonitor(const QRect &monitor, const QRect &form)
{
    const int left = std::max(monitor.x(), form.x());
    const int top = std::max(monitor.y(), form.y());
    const int width = std::min(rightOf(monitor), rightOf(form)) - left;
    const int height = std::min(bottomOf(monitor), bottomOf(form)) - top;
    if (width <= 0 || height <= 0)
        return false;
    // Both axes need more than half. A window 800 wide with 400 on each of two monitors is mostly
    // on neither.
    return std::abs(width) > std::abs(form.width()) / 2 && std::abs(height) > std::abs(form.height()) / 2;
}

int NearestMonitor(const MonitorList &monitors, QPoint point)
{
    int best = -1;
    qint64 bestDistance = std::numeric_limits<qint64>::max();
    for (int i = 0; i < monitors.size(); ++i) {
        const qint64 distance = squaredDistance(monitors[i].bounds, point);
        // The strict comparison lets the earlier monitor win a tie; an empty list leaves -1.
        if (distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

QRect WorkAreaAt(const MonitorList &monitors, QPoint topLeft)
{
    const int index = NearestMonitor(monitors, topLeft + QPoint(1, 1));
    return index < 0 ? QRect() : monitors[index].workArea;
}

int FindTargetMonitor(const MonitorList &monitors, int preferred, const FormsState &forms)
{
    if (preferred >= 0 && preferred < monitors.size() && preferred <= 255)
        return preferred;
    // With an active form the main form is not consulted, even if the active one lies mostly on no
    // monitor; its recorded monitor index is then the answer.
    const std::optional<QRect> form = forms.activeForm ? forms.activeForm : forms.mainForm;
    if (form) {
        for (int i = 0; i < monitors.size(); ++i) {
            if (IsMostlyOnMonitor(monitors[i].bounds, *form))
                return i;
        }
    }
    return forms.activeForm ? forms.activeFormMonitor : 0;
}

QPoint CentredIn(const QRect &workArea, QSize size)
{
    const int middleX = workArea.x() + workArea.width() / 2;
    const int middleY = workArea.y() + workArea.height() / 2;
    return {middleX - size.width() / 2, middleY - size.height() / 2};
}

QPoint KeepInsideWorkArea(const MonitorList &monitors, const QRect &control, const QRect &target,
                          const QRect &primaryWorkArea)
{
    QRect current = WorkAreaAt(monitors, control.topLeft());
    // WorkAreaAt returns the nearest area even when the point lies outside it. An empty rectangle
    // starts at 0, so no offset is subtracted in that case.
    if (!containsPoint(current, control.topLeft()))
        current = QRect();

    const int left = moveIntoTarget({control.x(), control.width()}, current.x(), target.x(), rightOf(target));
    const int top = moveIntoTarget({control.y(), control.height()}, current.y(), target.y(), bottomOf(target));

    // Clamping uses the area the moved corner lands on, which need not be the target.
    const QRect landing = WorkAreaAt(monitors, QPoint(left, top));
    if (landing.width() == 0)
        return primaryWorkArea.topLeft() + QPoint(100, 100);
    return {clampInto({left, control.width()}, landing.x(), rightOf(landing)),
            clampInto({top, control.height()}, landing.y(), bottomOf(landing))};
}

QSize FitIntoWorkArea(QSize size, QSize frameExtra, const QRect &workArea)
{
    if (workArea.isEmpty())
        return size;
    // Only shrinks, never enlarges, and stays at least 1: width 2000 with 16 of frame in an area
    // of 1920 becomes 1904.
    return {std::min(size.width(), std::max(1, workArea.width() - frameExtra.width())),
            std::min(size.height(), std::max(1, workArea.height() - frameExtra.height()))};
}

QRect LandingWorkArea(const MonitorList &monitors, int preferred, QPoint topLeft)
{
    if (preferred >= 0 && preferred < monitors.size() && preferred <= 255)
        return monitors[preferred].workArea;
    return WorkAreaAt(monitors, topLeft);
}

int MonitorIndexOf(const MonitorList &monitors, const QRect &form)
{
    for (int i = 0; i < monitors.size(); ++i) {
        if (IsMostlyOnMonitor(monitors[i].bounds, form))
            return i;
    }
    // Zero also stands for a window mostly on no monitor and for an empty list.
    return 0;
}

int MonitorRelativeCoordinate(const MonitorList &monitors, const QRect &form, int coordinate,
                              bool horizontal)
{
    // Monitor 0 is left out, so coordinates there stay unchanged, as they do for a window on no
    // monitor. On a second monitor starting at x 1920, 2020 becomes 100.
    for (int i = 1; i < monitors.size(); ++i) {
        if (IsMostlyOnMonitor(monitors[i].bounds, form))
            return coordinate - (horizontal ? monitors[i].bounds.x() : monitors[i].bounds.y());
    }
    return coordinate;
}

} // namespace common::placement
