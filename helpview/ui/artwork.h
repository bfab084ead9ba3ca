#pragma once

#include <QIcon>
#include <QPixmap>

// The viewer's pictures, drawn by the program itself.
namespace helpview::artwork {

// The tree's image list, 16 × 16: 0 a blank page, 1 a small blue square,
// 2 an envelope.
QPixmap treeImage(int index);
// The glyph of the print button and the picture of the menu item "Schließen".
QPixmap printerGlyph();
QPixmap closePicture();
// The program's icon in the sizes the package installs.
QIcon windowIcon();

} // namespace helpview::artwork
