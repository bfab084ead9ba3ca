/*
 * Collects window and screen rectangles from Qt, hands them to the pure functions of the placement
 * namespace and moves or resizes the widget by what they return. PlaceFormOnMonitor chooses a
 * monitor, reads and clears the form's centring flag and passes both on to PlaceOnMonitor, which
 * does the moving. A monitor number is an index into the list that CurrentMonitors builds afresh
 * on each call, so it loses its meaning when screens are added or removed. The centring flag lives
 * on the widget as a dynamic property, the preferred monitor in a variable shared by the whole
 * process.
 */
#include "common/ui/monitors.h"

#include "common/ui/windowutils.h"

#include <QApplication>
#include <QScreen>
#include <QWidget>

namespace common {

namespace {

const char *const kScreenCentreProperty = "ortivoScreenCentre";

// Stays in force until SetPreferredMonitor is called again, so whoever sets it for one form has to
// put -1 back.
int preferredMonitor = -1;

// Includes title bar and borders, which matches QWidget::move: for a window it positions the
// frame's corner too. Until the window system has framed the window, this equals the client area.
QRect outerBounds(const QWidget *form)
{
    return form->frameGeometry();
}

// Takes the first match in Qt's own order. Dialogs owned by another window are passed over because
// they have a parent widget.
QWidget *mainForm()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->isWindow() && !widget->parentWidget())
            return widget;
    }
    return nullptr;
}

QRect primaryWorkArea()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

} // namespace

placement::MonitorList CurrentMonitors()
{
    placement::MonitorList monitors;
    const QScreen *primary = QGuiApplication::primaryScreen();
    if (primary)
        monitors.append({primary->geometry(), primary->availableGeometry()});
    // The primary screen is already in the list and must not appear twice: screens A, B (primary),
    // C give B, A, C.
    for (const QScreen *screen : QGuiApplication::screens()) {
        if (screen != primary)
            monitors.append({screen->geometry(), screen->availableGeometry()});
    }
    return monitors;
}

void SetScreenCentrePosition(QWidget *form, bool centred)
{
    form->setProperty(kScreenCentreProperty, centred);
}

bool HasScreenCentrePosition(const QWidget *form)
{
    // A form that was not marked has no such property; the invalid QVariant converts to false.
    return form->property(kScreenCentreProperty).toBool();
}

int FindTargetMonitor()
{
    placement::FormsState forms;
    const placement::MonitorList monitors = CurrentMonitors();
    if (const QWidget *active = QApplication::activeWindow()) {
        forms.activeForm = outerBounds(active);
        forms.activeFormMonitor = placement::MonitorIndexOf(monitors, outerBounds(active));
    }
    if (const QWidget *main = mainForm())
        forms.mainForm = outerBounds(main);
    return placement::FindTargetMonitor(monitors, preferredMonitor, forms);
}

void PlaceFormOnMonitor(QWidget *form, bool force)
{
    if (!form || (!force && form->windowFlags().testFlag(Qt::FramelessWindowHint)))
        return;
    const bool centre = HasScreenCentrePosition(form);
    int monitor = FindTargetMonitor();
    // Without a target the form is placed on the monitor it already lies on.
    if (monitor < 0)
        monitor = MonitorIndexOfForm(form);
    if (centre)
        SetScreenCentrePosition(form, false);
    PlaceOnMonitor(form, monitor, centre);
}

void PlaceOnMonitor(QWidget *form, int monitor, bool centre)
{
    const placement::MonitorList monitors = CurrentMonitors();
    // Also catches an index that went stale because a screen was removed; the form then stays
    // where it is.
    if (monitor < 0 || monitor >= monitors.size())
        return;
    const QRect workArea = monitors[monitor].workArea;
    if (centre) {
        form->move(placement::CentredIn(workArea, outerBounds(form).size()));
        return;
    }
    const bool visible = form->isVisible();
    if (visible)
        SuspendRedraw(form);
    KeepInsideWorkArea(form, workArea);
    if (visible)
        ResumeRedraw(form);
}

void KeepInsideWorkArea(QWidget *control, const QRect &targetWorkArea)
{
    control->move(placement::KeepInsideWorkArea(CurrentMonitors(), outerBounds(control),
                                                targetWorkArea, primaryWorkArea()));
}

QRect WorkAreaAt(const QWidget *control)
{
    return placement::WorkAreaAt(CurrentMonitors(), outerBounds(control).topLeft());
}

void FitFrameIntoWorkArea(QWidget *form)
{
    const QRect outer = outerBounds(form);
    const QRect area = placement::WorkAreaAt(CurrentMonitors(), outer.topLeft());
    // The difference of outer and inner size is the frame's thickness: an 808x630 frame around an
    // 800x600 form gives 8x30.
    const QSize fitted = placement::FitIntoWorkArea(form->size(), outer.size() - form->size(), area);
    if (fitted != form->size()) {
        // Qt does not resize a widget below its minimum size, so the minimum is lowered first.
        // Each dimension takes the smaller value: minimum 900x500 and fitted 800x600 give 800x500.
        form->setMinimumSize(form->minimumSize().boundedTo(fitted));
        form->resize(fitted);
    }
    KeepInsideWorkArea(form, area);
}

void SetPreferredMonitor(int monitor)
{
    preferredMonitor = monitor;
}

int GetPreferredMonitor()
{
    return preferredMonitor;
}

int MonitorIndexOfForm(const QWidget *form)
{
    return form ? placement::MonitorIndexOf(CurrentMonitors(), outerBounds(form)) : 0;
}

int MonitorRelativeCoordinate(const QWidget *form, int coordinate, bool horizontal)
{
    return placement::MonitorRelativeCoordinate(CurrentMonitors(), outerBounds(form), coordinate,
                                                horizontal);
}

} // namespace common
