#pragma once

#include <QList>
#include <QPoint>
#include <QRect>

#include <optional>

// Placement arithmetic for forms on several monitors, as pure functions over
// rectangles so that it can be tested without screens. Rectangles are QRects
// (x, y, width, height); "right" and "bottom" below are exclusive (x + width).
namespace common::placement {

struct Monitor {
    QRect bounds;
    QRect workArea; // the monitor without panels and task bars
};
using MonitorList = QList<Monitor>;

// The two rectangles intersect and the intersection is wider than half the
// form and higher than half the form.
bool IsMostlyOnMonitor(const QRect &monitor, const QRect &form);

// Index of the monitor nearest to the point (0 distance inside), -1 without monitors.
int NearestMonitor(const MonitorList &monitors, QPoint point);

// Work area of the monitor nearest to the point one pixel right of and below
// the corner; an empty rectangle without monitors.
QRect WorkAreaAt(const MonitorList &monitors, QPoint topLeft);

// What the monitor search needs to know about the program's forms.
struct FormsState {
    std::optional<QRect> activeForm;  // bounds of the active form, if any
    std::optional<QRect> mainForm;    // bounds of the main form, if any
    int activeFormMonitor = 0;        // monitor of the active form
};

// The preferred monitor when valid; else the first monitor holding most of the
// active (or else the main) form; else the active form's monitor, or 0.
int FindTargetMonitor(const MonitorList &monitors, int preferred, const FormsState &forms);

// Top-left corner that centres a form of the size in the work area.
QPoint CentredIn(const QRect &workArea, QSize size);

// Top-left corner that moves the control from its current work area into the
// target one and then wholly inside the work area it lands on (left and top
// edges win for controls larger than the area). Without monitor information
// the control goes to the primary work area's corner plus 100 pixels.
QPoint KeepInsideWorkArea(const MonitorList &monitors, const QRect &control, const QRect &target,
                          const QRect &primaryWorkArea);

// The largest size, up to the one given, that fits into the work area
// together with the frame around it (the outer size minus the inner one).
QSize FitIntoWorkArea(QSize size, QSize frameExtra, const QRect &workArea);

// The work area a form lands on: the preferred monitor's when that is a valid
// index, else the one at the form's top-left corner (WorkAreaAt).
QRect LandingWorkArea(const MonitorList &monitors, int preferred, QPoint topLeft);

// Index of the first monitor holding most of the form; 0 when none does.
int MonitorIndexOf(const MonitorList &monitors, const QRect &form);

// The coordinate relative to the first monitor above 0 that holds most of the
// form; unchanged on monitor 0 or when no monitor holds most of it.
int MonitorRelativeCoordinate(const MonitorList &monitors, const QRect &form, int coordinate,
                              bool horizontal);

} // namespace common::placement
