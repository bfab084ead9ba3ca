#include "common/core/formhook.h"

#include "qtprinters.h"

#include <gtest/gtest.h>

#include <string>

using namespace common;

// The registry is process-wide and its installed flag cannot be reset, so the
// whole life cycle is one test.
TEST(PrepareFormHook, LifeCycleFromEmptyToInstalledToCleared)
{
    CallPrepareFormHook(nullptr, true); // no hook: nothing happens

    std::string calls;
    SetPrepareFormHook([&](QWidget *, bool place) { calls += place ? "S+" : "S-"; });
    CallPrepareFormHook(nullptr, true);
    EXPECT_EQ(calls, "S+");
    EXPECT_FALSE(IsPrepareFormHookInstalled());

    InstallPrepareFormHook([&](QWidget *, bool place) { calls += place ? "I+" : "I-"; });
    SetPrepareFormHook([&](QWidget *, bool) { calls += "replaced"; });
    CallPrepareFormHook(nullptr, false);
    EXPECT_EQ(calls, "S+I-");
    EXPECT_TRUE(IsPrepareFormHookInstalled());

    ClearPrepareFormHook();
    CallPrepareFormHook(nullptr, true);
    EXPECT_EQ(calls, "S+I-");
    EXPECT_TRUE(IsPrepareFormHookInstalled());
}
