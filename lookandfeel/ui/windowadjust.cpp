/*
 * Watches events of the whole application through one filter object and corrects windows as they
 * appear. A Show event may give a parentless window a transient parent, and a Polish event may
 * change the frame of a scrolling view. Installations are counted in a shared state, which also
 * remembers the main form, so SetMainForm works before or after the filter exists.
 */
#include "lookandfeel/ui/windowadjust.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QPointer>
#include <QScrollArea>
#include <QTextEdit>
#include <QWidget>
#include <QWindow>

namespace lookandfeel {

namespace {

// Popups, tool tips, tool windows and frameless windows fail this test; it applies both to the
// window seeking an owner and to the candidates.
bool isSizeableOrDialog(const QWidget *widget)
{
    const Qt::WindowType type = widget->windowType();
    return (type == Qt::Window || type == Qt::Dialog) && !(widget->windowFlags() & Qt::FramelessWindowHint);
}

// The owner link is made between QWindow objects, so a candidate without a native window handle
// cannot serve.
bool canOwn(const QWidget *candidate, const QWidget *form, bool modalOnly)
{
    return candidate != form && candidate->isWindow() && isSizeableOrDialog(candidate) && candidate->isVisible()
           && !candidate->isMinimized() && (!modalOnly || candidate->isModal()) && candidate->windowHandle();
}

// The active window first, then the others in the application's order.
QWidget *findOwner(const QWidget *form)
{
    // The active window may then occur twice in the list, which changes nothing because the first
    // match wins.
    QWidgetList candidates = QApplication::topLevelWidgets();
    if (QWidget *active = QApplication::activeWindow())
        candidates.prepend(active);
    // The first pass accepts modal windows only, so an open modal dialog is preferred even to an
    // active window that is not modal.
    for (bool modalOnly : {true, false}) {
        for (QWidget *candidate : candidates) {
            if (canOwn(candidate, form, modalOnly))
                return candidate;
        }
    }
    return nullptr;
}

class TWindowAdjustments : public QObject {
public:
    QPointer<QWidget> mainForm;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!watched->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        if (event->type() == QEvent::Show)
            giveOwner(widget);
        else if (event->type() == QEvent::Polish)
            giveStyleFrame(widget);
        // Returning false lets the event continue to its receiver; the filter only acts alongside
        // normal handling.
        return false;
    }

private:
    void giveOwner(QWidget *form) const
    {
        if (!form->isWindow() || !isSizeableOrDialog(form) || form->parentWidget() || form == mainForm)
            return;
        // A transient parent set elsewhere is kept.
        if (!mainForm || !mainForm->isVisible() || !form->windowHandle() || form->windowHandle()->transientParent())
            return;
        if (const QWidget *owner = findOwner(form))
            form->windowHandle()->setTransientParent(owner->windowHandle());
    }

    static void giveStyleFrame(QWidget *widget)
    {
        auto *frame = qobject_cast<QAbstractScrollArea *>(widget);
        // A view deliberately without a frame stays that way.
        if (!frame || frame->frameShape() == QFrame::NoFrame)
            return;
        if (qobject_cast<QTextEdit *>(widget) || qobject_cast<QScrollArea *>(widget))
            frame->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    }
};

struct TAdjustmentState {
    TWindowAdjustments *filter = nullptr;
    int useCount = 0;
    QPointer<QWidget> mainForm;
};

TAdjustmentState &state()
{
    static TAdjustmentState instance;
    return instance;
}

} // namespace

void InstallWindowAdjustments()
{
    TAdjustmentState &s = state();
    // The old count is tested, so nested installations only raise it.
    if (s.useCount++ > 0 || !qApp)
        return;
    s.filter = new TWindowAdjustments;
    s.filter->mainForm = s.mainForm;
    qApp->installEventFilter(s.filter);
}

void RemoveWindowAdjustments()
{
    TAdjustmentState &s = state();
    // A surplus removal is ignored, which keeps the count from going negative; after two
    // installations the filter stays until the second removal.
    if (s.useCount == 0 || --s.useCount > 0)
        return;
    // The application object may already be gone at shutdown; the filter is still deleted.
    if (qApp && s.filter)
        qApp->removeEventFilter(s.filter);
    delete s.filter;
    s.filter = nullptr;
}

bool WindowAdjustmentsInstalled()
{
    return state().filter != nullptr;
}

void SetMainForm(QWidget *form)
{
    state().mainForm = form;
    // The filter holds its own copy of the pointer, so a running one has to be updated too.
    if (state().filter)
        state().filter->mainForm = form;
}

QWidget *MainForm()
{
    return state().mainForm;
}

bool DeclareDpiAware()
{
    return false;
}

bool DisableGhosting()
{
    return false;
}

} // namespace lookandfeel
