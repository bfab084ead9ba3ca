/*
 * Shows the progress of long work in a single small window reached through free functions.
 * ShowProgress creates or refreshes it, StepProgress moves it on and CloseProgress removes it, all
 * through the one pointer that instance() holds. The constructor builds a white panel with a label
 * and a bar inside a coloured frame.
 */
#include "dbmend/ui/progresswindow.h"

#include "common/core/formhook.h"
#include "common/ui/monitors.h"
#include "common/ui/windowutils.h"
#include "widgets/tcolor.h"
#include "widgets/tflatprogressbar.h"
#include "widgets/thtmlabel.h"
#include "widgets/tpanel.h"

#include <QPointer>

namespace dbmend {

namespace {

constexpr int kBorder = 3;
constexpr QSize kClientSize(317, 53);
constexpr int kOpacity = 230;

// A QPointer turns null by itself when the window is deleted elsewhere, so callers find no window
// instead of a dangling pointer. Returning a reference lets ShowProgress and CloseProgress replace
// it.
QPointer<TFPercenter> &instance()
{
    static QPointer<TFPercenter> window;
    return window;
}

QFont progressFont()
{
    QFont font;
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    font.setPixelSize(11);
    return font;
}

} // namespace

TFPercenter::TFPercenter()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("FPercenter"));
    setWindowTitle(QStringLiteral("Fortschritt.."));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFont(progressFont());
    setFixedSize(kClientSize + QSize(2 * kBorder, 2 * kBorder));
    setAutoFillBackground(true);
    // The panel leaves 3 pixels free on each side, so this colour shows only as a border; the
    // window is 323 x 59 in all.
    QPalette frame = palette();
    frame.setColor(QPalette::Window, QColor(128, 128, 255));
    setPalette(frame);

    Panel1 = new TPanel(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(kBorder, kBorder, kClientSize.width(), kClientSize.height());
    Panel1->setColor(kit::clWhite);

    HTMLabel1 = new THTMLabel(Panel1);
    HTMLabel1->setObjectName(QStringLiteral("HTMLabel1"));
    HTMLabel1->setGeometry(8, 4, 301, 17);
    HTMLabel1->setEllipsis(true);

    FlatProgressBar = new TFlatProgressBar(Panel1);
    FlatProgressBar->setObjectName(QStringLiteral("FlatProgressBar"));
    FlatProgressBar->setGeometry(8, 26, 300, 21);
    FlatProgressBar->setBarColor(QColor(255, 255, 202));

    // The look reaches the window too; being borderless it is neither
    // scaled nor placed by the hook and places itself.
    common::CallPrepareFormHook(this, false);
    common::SetScreenCentrePosition(this, true);
    common::PlaceFormOnMonitor(this, true);
}

void ShowProgress(const QString &text, int minimum, int maximum, int position)
{
    QPointer<TFPercenter> &window = instance();
    if (!window)
        window = new TFPercenter;
    window->HTMLabel1->setHtml(text);
    // Values below 1 are raised to 1, so a call with 0, 0, 0 gives the range 1 to 1 at position 1.
    window->FlatProgressBar->setMinimum(std::max(minimum, 1));
    window->FlatProgressBar->setMaximum(std::max(maximum, 1));
    window->FlatProgressBar->setPosition(std::max(position, 1));
    SetWindowAlpha(window, kOpacity);
    window->show();
    common::ProcessPaintMessages();
}

void StepProgress(const QString &text, int position)
{
    TFPercenter *window = instance();
    if (!window)
        return;
    if (!text.isEmpty())
        window->HTMLabel1->setHtml(text);
    window->FlatProgressBar->setPosition(std::max(position, 1));
    common::ProcessPaintMessages();
}

void CloseProgress()
{
    QPointer<TFPercenter> &window = instance();
    if (!window)
        return;
    // Hiding acts at once, deletion waits for the event loop. Clearing the pointer makes a
    // ShowProgress in between open a new window instead of using the one about to be deleted.
    window->hide();
    window->deleteLater();
    window = nullptr;
}

TFPercenter *ProgressWindow()
{
    return instance();
}

bool SetWindowAlpha(QWidget *window, int opacity)
{
    if (!window)
        return false;
    // Qt expects 0.0 to 1.0, so an opacity of 230 becomes about 0.9.
    window->setWindowOpacity(qBound(0, opacity, 255) / 255.0);
    return true;
}

} // namespace dbmend
