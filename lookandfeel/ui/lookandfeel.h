#pragma once

class QObject;
class QWidget;

// The full look-and-feel of the repair utility: every form passes through
// ApplyFormLook while it is created (through the form-preparation hook).
namespace lookandfeel {

// Marks the form for help, hooks it (size level), places it on a monitor
// and fits it to the work area when asked, and applies the current look.
void ApplyFormLook(QWidget *form, bool place);

// Qt paints every widget double-buffered already; what is left of this step
// is to switch transparent check boxes of the "TsCheckBox" kind to opaque
// drawing, and nothing at all on a remote display.
void DoubleBufferControls(QObject *component);

// Lives from the start of the program to its end, around the main form:
// the window adjustments, the registered TLookAndFeelWrapper and the
// installed hook; at the end all of them go again in reverse order.
class TLookAndFeelSession {
public:
    TLookAndFeelSession();
    ~TLookAndFeelSession();
    TLookAndFeelSession(const TLookAndFeelSession &) = delete;
    TLookAndFeelSession &operator=(const TLookAndFeelSession &) = delete;
};

} // namespace lookandfeel
