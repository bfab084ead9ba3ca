#pragma once

#include <QWidget>

class TFlatProgressBar;
class THTMLabel;
class TPanel;

namespace dbmend {

// The small frameless progress window: one line of text above a bar, on top
// of all windows, slightly transparent. At most one exists at a time.
class TFPercenter : public QWidget {
    Q_OBJECT

public:
    TFPercenter();

    TPanel *Panel1 = nullptr;
    THTMLabel *HTMLabel1 = nullptr;
    TFlatProgressBar *FlatProgressBar = nullptr;
};

// Opens the window when there is none and shows the text, range and position.
void ShowProgress(const QString &text, int minimum, int maximum, int position);
// Updates an open window (the text only when one is given); no window, nothing.
void StepProgress(const QString &text, int position);
void CloseProgress();
// The open window, or none.
TFPercenter *ProgressWindow();

// Makes the window translucent (opacity 0 to 255); a window system without
// compositing shows it opaque. False only without a window.
bool SetWindowAlpha(QWidget *window, int opacity);

} // namespace dbmend
