#pragma once

#include <QIcon>
#include <QPixmap>

// The repair utility's pictures, drawn in code so no image files are needed.
namespace dbmend::artwork {

QPixmap databaseIcon(int size);   // a database cylinder, the list entries' picture
QPixmap headerPicture();          // cylinder with a wrench, 40 x 40, for the header
QPixmap rebuildGlyph();           // circular arrow, 24 x 24
QPixmap closeGlyph();             // door with an arrow, 24 x 24
QIcon windowIcon();               // the program's icon (the installed one when there is one)

} // namespace dbmend::artwork
