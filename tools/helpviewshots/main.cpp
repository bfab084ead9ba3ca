// Shows the help viewer's window on a help folder and keeps pictures of what
// the reader sees, for the README:
//   helpviewshots <help-folder> <output-folder>
// The help folder is the help as helpdoc builds it. The pictures:
// helpview-topic.png (a topic), helpview-search.png (a search with its
// results), helpview-hits.png (the chosen result with its hits marked) and
// helpview-findbar.png (the find bar under a topic).
#include "common/core/apptitle.h"
#include "helpview/ui/findbar.h"
#include "helpview/ui/helpviewmain.h"
#include "helpview/ui/searchpanel.h"
#include "helpview/ui/topicsearch.h"
#include "helpview/ui/viewcommands.h"
#include "lookandfeel/ui/colorwrapper.h"
#include "widgets/kittranslations.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <functional>

namespace {

const char *const kTopic = "betrachter/imthema";
const char *const kQuery = "Sicherung";
const char *const kFindText = "Thema";

QString outputFolder;

bool waitUntil(const std::function<bool()> &done, int milliseconds = 20000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > milliseconds)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(10);
    }
    return true;
}

// Lets the window finish its layout and painting before the picture.
void settle()
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 300)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
}

bool save(QWidget &widget, const QString &name)
{
    settle();
    const QString path = outputFolder + QLatin1Char('/') + name;
    if (!widget.grab().save(path)) {
        std::fprintf(stderr, "helpviewshots: %s cannot be written\n", qPrintable(path));
        return false;
    }
    std::printf("%s %dx%d\n", qPrintable(path), widget.width(), widget.height());
    return true;
}

void pressKey(QWidget *widget, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
}

bool fail(const char *what)
{
    std::fprintf(stderr, "helpviewshots: %s\n", what);
    return false;
}

bool showTopic(helpview::THelpviewMain &window, const QString &documentId)
{
    const int before = window.topicsShown();
    if (!window.SelectTopic(documentId))
        return fail("the help folder has no topic betrachter/imthema");
    return waitUntil([&] { return window.topicsShown() > before; });
}

bool takePictures(helpview::THelpviewMain &window)
{
    if (!waitUntil([&] { return window.topicsShown() > 0; }))
        return fail("the window shows no topic");
    if (!showTopic(window, QString::fromLatin1(kTopic)) || !save(window, QStringLiteral("helpview-topic.png")))
        return false;

    helpview::SearchPanel *search = window.searchPanel();
    if (!waitUntil([search] { return search->search()->isReady(); }, 60000))
        return fail("the search index is not ready");
    search->Focus();
    search->field()->setText(QString::fromLatin1(kQuery));
    if (!waitUntil([search] { return search->results()->count() > 1; }))
        return fail("the search finds nothing");
    if (!save(window, QStringLiteral("helpview-search.png")))
        return false;

    const int before = window.topicsShown();
    pressKey(search->field(), Qt::Key_Return);
    if (!waitUntil([&] { return window.topicsShown() > before; }))
        return fail("the chosen result shows no topic");
    if (!save(window, QStringLiteral("helpview-hits.png")))
        return false;

    pressKey(search->field(), Qt::Key_Escape);
    if (!showTopic(window, QString::fromLatin1(kTopic)))
        return false;
    helpview::FindBar *bar = window.commands()->findBar();
    bar->Open();
    bar->field()->setText(QString::fromLatin1(kFindText));
    bar->FindNext();
    bar->FindNext();
    return save(window, QStringLiteral("helpview-findbar.png"));
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("helpview"));
    if (argc != 3) {
        std::fprintf(stderr, "usage: helpviewshots <help-folder> <output-folder>\n");
        return 2;
    }
    outputFolder = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(outputFolder);
    // As the program starts: German texts, the title, the colours around the window.
    kit::InstallGermanQtTexts();
    common::SetApplicationTitle(QStringLiteral("Hilfe"));
    lookandfeel::TColourControllerSession colours;
    // A layout of its own, so the pictures do not depend on the user's.
    QTemporaryDir settings;
    // The viewer takes a relative folder as one beside the program.
    const QString helpFolder = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    helpview::THelpviewMain window(QStringList {QStringLiteral("helpview"), helpFolder}, settings.path());
    window.show();
    window.resize(860, 540);
    window.activateWindow();
    return takePictures(window) ? 0 : 1;
}
