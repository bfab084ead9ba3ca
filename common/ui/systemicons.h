#pragma once

#include <QPixmap>
#include <QString>

namespace common {

// The desktop's icon for a name, as the mini-HTML "SSYS:" (small) and "LSYS:"
// (large) images show it: an existing file or folder gives its own icon, any
// other name (a bare extension such as "pdf" or ".pdf") the icon of its MIME
// type from the icon theme; a number, an index into the system icon list of the
// original platform, gives the generic file icon. Small icons are 16, large 32
// pixels at 96 dpi, scaled by dpiScale. Looked-up icons are cached.
QPixmap SystemIconPixmap(const QString &name, bool small, qreal dpiScale);

} // namespace common
