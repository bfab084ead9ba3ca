#pragma once

#include <functional>

namespace platform {

// Turns the termination signals (SIGTERM, SIGINT, SIGHUP) into a call of the
// handler in the event loop, so that a program asked to stop by its session
// or a terminal ends as if its window had been closed. Call once, after the
// application object exists.
void OnTerminationRequest(std::function<void()> handler);

// Notes the termination signals without an event loop: a long synchronous
// job asks PendingTerminationSignal() at the points where it can stop
// safely. Call once; OnTerminationRequest notes them as well.
void CatchTerminationSignals();

// The termination signal received since the catching began (SIGTERM, SIGINT
// or SIGHUP, the first one that came), 0 when none.
int PendingTerminationSignal();

} // namespace platform
