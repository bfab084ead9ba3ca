/*
 * Prepares each form for the full look-and-feel and ties that service to the lifetime of a session
 * object. The session registers the wrapper class and installs ApplyFormLook as the hook;
 * ApplyFormLook then sizes and places the form before it calls the wrapper by name to apply the
 * look.
 */
#include "lookandfeel/ui/lookandfeel.h"

#include "common/core/formhook.h"
#include "common/ui/monitors.h"
#include "lookandfeel/core/classregistry.h"
#include "lookandfeel/core/properties.h"
#include "lookandfeel/core/remotedisplay.h"
#include "lookandfeel/ui/components.h"
#include "lookandfeel/ui/lookapply.h"
#include "lookandfeel/ui/sizelevels.h"
#include "lookandfeel/ui/windowadjust.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace lookandfeel {

namespace {

void fitIntoWorkArea(QWidget *form)
{
    // A point one pixel inside the top left corner decides which screen counts; if it lies on
    // none, the primary screen is used.
    const QPoint probe = form->geometry().topLeft() + QPoint(1, 1);
    const QScreen *screen = QGuiApplication::screenAt(probe);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const int width = std::min(form->width(), area.width());
    const int height = std::min(form->height(), area.height());
    if (width == form->width() && height == form->height())
        return;
    // The minimum has to shrink first, because resize does not go below it: a minimum width of
    // 1200 on an area 1024 wide becomes 1024.
    form->setMinimumSize(std::min(form->minimumWidth(), width), std::min(form->minimumHeight(), height));
    form->resize(width, height);
}

} // namespace

void DoubleBufferControls(QObject *component)
{
    if (IsRemoteDisplay() || !component->isWidgetType())
        return;
    if (ClassNameOf(component) == QLatin1String("TsCheckBox"))
        SetOrdinalValue(component, u"TransparentMode", 0);
    for (QObject *owned : OwnedComponents(component))
        DoubleBufferControls(owned);
}

void ApplyFormLook(QWidget *form, bool place)
{
    if (!form)
        return;
    const bool isForm = IsForm(form);
    if (isForm)
        SetOrdinalValue(form, u"HelpContext", 1);
    DoubleBufferControls(form);
    const bool bordered = isForm && HasBorder(form);
    if (bordered)
        ProcessFormHook().HookForm(form);
    if (place && bordered) {
        // The first bordered form that is placed becomes the main form, unless one is set already.
        if (!MainForm())
            SetMainForm(form);
        common::PlaceFormOnMonitor(form, false);
        fitIntoWorkArea(form);
    }
    CallClassOperation(u"TLookAndFeelWrapper", "SetProperties", form);
}

TLookAndFeelSession::TLookAndFeelSession()
{
    DeclareDpiAware();
    DisableGhosting();
    InstallWindowAdjustments();
    RegisterClass(TLookAndFeelWrapper::staticMetaObject);
    common::SetPrepareFormHook(ApplyFormLook);
    common::InstallPrepareFormHook(ApplyFormLook);
}

TLookAndFeelSession::~TLookAndFeelSession()
{
    UnRegisterClass(TLookAndFeelWrapper::staticMetaObject);
    FreeProcessFormHook();
    common::ClearPrepareFormHook();
    RemoveWindowAdjustments();
    // Drops the pointer so that it does not outlast the form.
    SetMainForm(nullptr);
}

} // namespace lookandfeel
