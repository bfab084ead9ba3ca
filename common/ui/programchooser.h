#pragma once

#include "common/core/launch.h"

class QWidget;

namespace common {

// Asks the user for a program in a file dialog; the choice key is Ctrl (the
// window system does not tell the right Ctrl key from the left one here).
ProgramChooser DesktopProgramChooser(QWidget *parent = nullptr);

// OpenDocument with the desktop's file dialog as chooser.
void OpenDocument(const QString &verb, const QString &file, bool allowChoosing);

} // namespace common
