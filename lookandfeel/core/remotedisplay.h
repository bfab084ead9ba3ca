#pragma once

#include <QString>

namespace lookandfeel {

// True when the program draws on a display reached over the network: an X
// display name with a host part ("host:0", "localhost:10.0" of a forwarded
// connection). A local display (":0", "unix:0") or none is not remote.
bool IsRemoteDisplay(const QString &displayName);
// The same for the running program's $DISPLAY.
bool IsRemoteDisplay();

} // namespace lookandfeel
