#pragma once

#include <QString>

namespace common {

// The program's title, as message boxes show it when no caption is given. Kept
// apart from Qt's application display name, which the window system would
// append to every window title.
void SetApplicationTitle(const QString &title);
// The title set, else the application's name.
QString ApplicationTitle();

} // namespace common
