#pragma once

class QWidget;

namespace common {

// Lets pending paint and timer work run during long operations on the
// user-interface thread, without taking user input. Rate-limited (about every
// 15 ms), so calling it per record or per field costs next to nothing.
void ProcessPaintMessages();

// Brings the screen up to date at once: lets pending window work run (a
// closed box leaves the screen) and repaints every visible window, so no
// remnant of a closed window stays painted while the program works on
// without taking events.
void RepaintAllWindows();

// Switches a window's repainting off around a batch of changes, and on again
// with an immediate repaint of the window and all its children.
void SuspendRedraw(QWidget *window);
void ResumeRedraw(QWidget *window);

} // namespace common
