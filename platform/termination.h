#pragma once

#include <functional>

namespace platform {

// Turns the termination signals (SIGTERM, SIGINT, SIGHUP) into a call of the
// handler in the event loop, so that a program asked to stop by its session
// or a terminal ends as if its window had been closed. Call once, after the
// application object exists.
void OnTerminationRequest(std::function<void()> handler);

} // namespace platform
