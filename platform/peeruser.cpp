/*
 * Asks the kernel for the peer's credentials with SO_PEERCRED and gives no id for a negative
 * descriptor, a failed call or an answer of another size.
 */
#include "platform/peeruser.h"

#include <sys/socket.h>
#include <sys/types.h>

namespace platform {

std::optional<unsigned> peerUserId(int socketDescriptor)
{
    struct ucred credentials {};
    socklen_t length = sizeof credentials;
    if (socketDescriptor < 0
        || ::getsockopt(socketDescriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0
        || length != sizeof credentials)
        return std::nullopt;
    return static_cast<unsigned>(credentials.uid);
}

} // namespace platform
