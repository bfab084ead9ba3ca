#pragma once

class QPainter;
class QRect;
class QColor;
class QWidget;

namespace kit {

// Draws the keyboard focus of a kit control: the style's focus rectangle and a
// dotted line in the given colour (the text colour of what lies below), so the
// focus also shows on a selected item and under styles whose focus rectangle
// is faint. It shows whenever the control has the focus, not only after the
// first Tab press, so a window shows from its start where typing goes.
void DrawFocusFrame(QPainter &painter, const QWidget *widget, const QRect &rect, const QColor &lineColour);

} // namespace kit
