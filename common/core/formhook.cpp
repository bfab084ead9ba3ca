/*
 * Keeps one process-wide callback and an installed flag in a function-local static, built on first
 * use, so callers need no set-up order; once the flag is set, SetPrepareFormHook changes nothing.
 */
#include "common/core/formhook.h"

namespace common {

namespace {

struct HookRegistry {
    PrepareFormHook hook;
    bool installed = false;
};

HookRegistry &registry()
{
    static HookRegistry instance;
    return instance;
}

} // namespace

void SetPrepareFormHook(PrepareFormHook hook)
{
    if (!registry().installed)
        registry().hook = std::move(hook);
}

void InstallPrepareFormHook(PrepareFormHook hook)
{
    registry().hook = std::move(hook);
    registry().installed = true;
}

bool IsPrepareFormHookInstalled()
{
    return registry().installed;
}

void ClearPrepareFormHook()
{
    // A call made after this does nothing until a hook is set again.
    registry().hook = nullptr;
}

void CallPrepareFormHook(QWidget *form, bool place)
{
    if (registry().hook)
        registry().hook(form, place);
}

} // namespace common
