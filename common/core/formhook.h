#pragma once

#include <functional>

class QWidget;

// A process-wide hook through which every form is prepared while it is created
// (look applied, placed on a monitor), without the forms knowing who does it.
namespace common {

// Receives the form and whether it should also be placed on a monitor and
// fitted to that monitor's work area.
using PrepareFormHook = std::function<void(QWidget *form, bool place)>;

// Sets the hook unless one was installed.
void SetPrepareFormHook(PrepareFormHook hook);
// Sets the hook for good: later SetPrepareFormHook calls leave it in place.
void InstallPrepareFormHook(PrepareFormHook hook);
bool IsPrepareFormHookInstalled();
// Removes the hook; the installed flag stays as it is.
void ClearPrepareFormHook();
// Calls the hook when one is set.
void CallPrepareFormHook(QWidget *form, bool place);

} // namespace common
