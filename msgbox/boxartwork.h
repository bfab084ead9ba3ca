#pragma once

#include <QPixmap>

// The message box's pictures, drawn in code: the speech bubble of the button
// panels (24 x 24) and the 16 x 16 button glyphs.
namespace common::boxartwork {

QPixmap speechBubble();
QPixmap crossGlyph();      // "Nein", "Abbrechen"
QPixmap acceptGlyph();     // "Ja", "Schließen", "Übernehmen"
QPixmap helpGlyph();       // "Hilfe"
QPixmap helpGlyphDisabled();

} // namespace common::boxartwork
