#pragma once

#include <optional>

namespace platform {

// The user id of the process at the other end of a connected local socket,
// none when the system does not tell.
std::optional<unsigned> peerUserId(int socketDescriptor);

} // namespace platform
