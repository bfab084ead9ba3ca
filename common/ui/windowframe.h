#pragma once

class QWidget;

namespace common {

// Tells an X11 window manager through the Motif hints which frame functions a
// fixed-size dialog has: moving, and closing when the dialog has a close
// button, but never maximising, minimising or resizing. Qt's own hints leave
// the frame's buttons to the window manager's defaults for a title bar without
// buttons, and some window managers then offer a maximise button that does
// nothing. Call it whenever the window is about to be shown (Qt writes its
// hints when the native window is made); other platforms are left alone.
void SetFixedDialogFrame(QWidget *window, bool closable);

} // namespace common
