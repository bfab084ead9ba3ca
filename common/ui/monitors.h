#pragma once

#include "common/core/placement.h"

class QWidget;

// Monitor placement of real forms: the pure arithmetic of
// common/core/placement.h over the application's screens.
namespace common {

// The screens as monitors, the primary screen first.
placement::MonitorList CurrentMonitors();

// Forms that should appear centred carry this position mode; placing them
// centres them once and then switches them to the designed position.
void SetScreenCentrePosition(QWidget *form, bool centred);
bool HasScreenCentrePosition(const QWidget *form);

// Places the form on the monitor where the user works: centred in its work
// area for forms in screen-centre mode, else held inside a work area. A form
// without frame is left alone unless forced.
void PlaceFormOnMonitor(QWidget *form, bool force);
int FindTargetMonitor();
void PlaceOnMonitor(QWidget *form, int monitor, bool centre);
void KeepInsideWorkArea(QWidget *control, const QRect &targetWorkArea);
QRect WorkAreaAt(const QWidget *control);
// For a form the window system has framed since it was placed: cuts its size
// so that it fits with its frame into the work area it lies in, and moves the
// frame wholly inside that area.
void FitFrameIntoWorkArea(QWidget *form);

// The help viewer asks for a monitor while it restores a form (-1: none).
void SetPreferredMonitor(int monitor);
int GetPreferredMonitor();

int MonitorIndexOfForm(const QWidget *form);
int MonitorRelativeCoordinate(const QWidget *form, int coordinate, bool horizontal);

} // namespace common
