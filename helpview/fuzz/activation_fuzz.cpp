// Activation requests: any bytes are judged without harm, and only bytes that
// begin with the token, followed by nothing or a zero byte, match.
#include "common/core/helpactivation.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    const QByteArray message(reinterpret_cast<const char *>(bytes), qsizetype(size));
    const auto request = common::ParseActivationRequest(message);
    const qsizetype tokenSize = qsizetype(std::strlen(common::kActivationToken));
    const bool shouldMatch = message.startsWith(QByteArray(common::kActivationToken))
                             && (message.size() == tokenSize || message[tokenSize] == '\0');
    if (request.has_value() != shouldMatch)
        std::abort();
    if (request && request->topic.size() > common::kActivationTextLimit)
        std::abort();
    return 0;
}
