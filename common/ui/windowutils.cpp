/*
 * Keeps the screen current while long work holds the user-interface thread, by running Qt's events
 * by hand and by switching widget updates off and on.
 */
#include "common/ui/windowutils.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>

namespace common {

namespace {

constexpr qint64 kPaintIntervalMs = 15;

} // namespace

void ProcessPaintMessages()
{
    static QElapsedTimer sinceLast;
    if (sinceLast.isValid() && sinceLast.elapsed() < kPaintIntervalMs)
        return;
    // Timers and other events can run application code inside this call, so callers must be ready
    // for that.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // Restarted after the work, so the interval counts from its end.
    sinceLast.start();
}

void RepaintAllWindows()
{
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    for (QWidget *window : QApplication::topLevelWidgets())
        if (window->isVisible())
            window->repaint();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void SuspendRedraw(QWidget *window)
{
    if (window)
        window->setUpdatesEnabled(false);
}

void ResumeRedraw(QWidget *window)
{
    if (!window)
        return;
    window->setUpdatesEnabled(true);
    window->repaint();
}

} // namespace common
