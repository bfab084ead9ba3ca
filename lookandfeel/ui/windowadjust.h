#pragma once

class QWidget;

// Process-wide window behaviour of the repair utility, installed before the
// first form exists and removed after the last one is gone:
// - a top-level window shown without a parent gets an owner (transient
//   parent) while the main form is visible: the first visible, not minimised
//   modal form, else the first such form at all, so it stays above the window
//   the user works in;
// - rich-text views and scroll areas that have a frame get the style's frame.
// Captures of windows (QWidget::grab/render) include list boxes' items
// without help.
namespace lookandfeel {

// Counted: only the first installation adds the application-wide hook, only
// the last removal takes it away.
void InstallWindowAdjustments();
void RemoveWindowAdjustments();
bool WindowAdjustmentsInstalled();

// The form the owner rule waits for (the program's first form).
void SetMainForm(QWidget *form);
QWidget *MainForm();

// Pixel density and hung-window ghosting are the window system's and Qt's
// business here; both report false (nothing to declare).
bool DeclareDpiAware();
bool DisableGhosting();

} // namespace lookandfeel
