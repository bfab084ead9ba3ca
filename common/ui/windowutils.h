#pragma once

class QWidget;

namespace common {

// Lets pending paint and timer work run during long operations on the
// user-interface thread, without taking user input. Rate-limited (about every
// 15 ms), so calling it per record or per field costs next to nothing.
void ProcessPaintMessages();

// Switches a window's repainting off around a batch of changes, and on again
// with an immediate repaint of the window and all its children.
void SuspendRedraw(QWidget *window);
void ResumeRedraw(QWidget *window);

} // namespace common
