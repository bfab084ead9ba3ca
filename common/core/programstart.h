#pragma once

#include <QStringList>

// What both programs look at before their application object exists.
namespace common {

// True when a window can be shown: an X or Wayland display, or a Qt platform
// chosen explicitly (offscreen for tests).
bool DisplayAvailable();

// The command line without the program's own name, in the locale's encoding.
QStringList ProgramArguments(int argc, char **argv);

} // namespace common
