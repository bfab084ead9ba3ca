/*
 * Takes what precedes the last ":" as the host; a missing colon, an empty host, "unix" or a
 * leading "/" all count as local.
 */
#include "lookandfeel/core/remotedisplay.h"

namespace lookandfeel {

bool IsRemoteDisplay(const QString &displayName)
{
    const qsizetype colon = displayName.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0)
        return false;
    const QString host = displayName.left(colon);
    return host != QLatin1String("unix") && !host.startsWith(QLatin1Char('/'));
}

bool IsRemoteDisplay()
{
    return IsRemoteDisplay(qEnvironmentVariable("DISPLAY"));
}

} // namespace lookandfeel
