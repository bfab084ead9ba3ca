#pragma once

#include "platform/folders.h"

#include <QString>

namespace dbmend {

// The subfolder of a machine-wide special folder, with trailing separator;
// created if missing. Failures are ignored: the path is returned anyway.
QString GetCommonFolder(platform::SpecialFolder folder, const QString &subfolder);

// "Ortivo-Installation" under the common application data folder.
QString InstallationFolder();

} // namespace dbmend
