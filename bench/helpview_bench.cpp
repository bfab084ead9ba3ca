// Start and page turning of the help viewer: from process start to the window
// shown with its tree built and the welcome page painted, against a bare Qt
// window of the same size started the same way; switching between two long
// topics; peak memory. With --large, one very large topic selected: the time
// to its first painted screen and the longest the window left a paint
// request waiting meanwhile. Run under a display (xvfb-run) or with
// QT_QPA_PLATFORM=offscreen.
#include "helpview/ui/helpviewmain.h"
#include "richview/htmlimport.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "median.h"
#include "procfigures.h"

namespace {

using bench::median;

const int kRuns = 5;
// The switch child divides its total by this number, so it reports a mean per switch.
const int kSwitches = 10;
const int kTopicPages = 100;
const int kParagraphsPerPage = 12;

// The children print this value and runChild subtracts its own reading from it. That needs a clock
// shared by processes, which the steady clock is on Linux, where it counts from boot; a clock
// starting with each process would not do.
long long nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// An index of chapters of 100 entries: sections with ten entries below each.
void writeHelp(const QString &folder, int entries)
{
    QDir().mkpath(folder + QStringLiteral("/idx"));
    QFile index(folder + QStringLiteral("/idx/idx.Tree"));
    index.open(QIODevice::WriteOnly);
    QByteArray text;
    for (int i = 0; i < entries; ++i) {
        const int inChapter = i % 100;
        // The number of tabs is the depth. In a chapter, entry 0 has depth 1, entry 1 has depth 2,
        // entries 2 to 11 have depth 3, and entry 12 opens the next section, as (12 - 1) % 11 is
        // 0. The ninth section starts at 89 and ends with 99, so a hundred entries come out even.
        const int depth = inChapter == 0 ? 1 : ((inChapter - 1) % 11 == 0 ? 2 : 3);
        text += QByteArray(depth, '\t') + "Eintrag " + QByteArray::number(i) + "<>"
                + (i % 2 ? "themaB" : "themaA") + ";" + QByteArray::number(i) + "\r\n";
    }
    index.write(text);
    for (const char *topic : {"themaA", "themaB"}) {
        QFile file(folder + QLatin1Char('/') + QLatin1String(topic) + QStringLiteral(".rvf"));
        file.open(QIODevice::WriteOnly);
        QByteArray html = "<h1>" + QByteArray(topic) + "</h1>";
        // 100 pages of 12 paragraphs make 1200 paragraphs in each topic.
        for (int p = 0; p < kTopicPages * kParagraphsPerPage; ++p)
            html += "<p>Absatz " + QByteArray::number(p)
                    + ": Die Hilfe beschreibt hier ausführlich, wie die Adressen gesucht, "
                      "geändert und gedruckt werden, mit <b>fetten</b> und <i>schrägen</i> Wörtern.</p>";
        QBuffer document;
        // The topics are written as HTML and converted here, before a child starts, so the
        // conversion is not part of the measured times.
        richview::TRVHTMLRVFConverter().ConvertHtmlToRvf(QString::fromUtf8(html), document);
        file.write(document.data());
    }
}

// Child: the viewer on the folder; prints the time when the window with
// tree and welcome page has been painted, and the peak memory.
int childViewer(const QString &folder, const QString &settings)
{
    helpview::THelpviewMain window({QStringLiteral("helpview"), folder}, settings);
    // Connected before the event loop runs, so that the first topic shown from within it is
    // caught.
    QObject::connect(&window, &helpview::THelpviewMain::topicShown, &window, [&window] {
        // repaint() paints before it returns, whereas update() would merely queue a request and
        // the time below would leave the painting out.
        window.repaint();
        std::printf("%lld %.1f\n", nowNs(), bench::statusMiB("VmHWM"));
        // quick_exit does not flush the output buffers with glibc, and output to a pipe is held
        // back in one. Without this call the parent would read nothing.
        std::fflush(stdout);
        // Ends the process without destroying the window or the application, so closing down adds
        // nothing to the run.
        std::quick_exit(0);
    });
    window.show();
    return QApplication::exec();
}

// The baseline for the viewer's start: the first paint event prints the same two figures as
// childViewer and ends the process, so runChild can treat both alike.
class BareWindow : public QWidget {
protected:
    void paintEvent(QPaintEvent *) override
    {
        std::printf("%lld %.1f\n", nowNs(), bench::statusMiB("VmHWM"));
        std::fflush(stdout);
        std::quick_exit(0);
    }
};

int childBare()
{
    BareWindow window;
    window.resize(helpview::THelpviewMain::kDesignWidth, 400);
    window.show();
    return QApplication::exec();
}

// Child: switches between the two topics, from the posted change to the
// painted view.
int childSwitch(const QString &folder, const QString &settings)
{
    helpview::THelpviewMain window({QStringLiteral("helpview"), folder}, settings);
    window.show();
    // The first topic has to be shown before the clock starts, or the viewer's own start would
    // count as part of the first switch.
    while (window.topicsShown() == 0)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    auto *tree = window.findChild<QTreeWidget *>(QStringLiteral("Tree"));
    QTreeWidgetItem *first = tree->topLevelItem(0)->child(0);
    QTreeWidgetItem *second = first->child(0)->child(0);
    long long total = 0;
    for (int i = 0; i < kSwitches; ++i) {
        // The counter is read before the selection changes; the loop below then waits until it
        // differs. Reading it afterwards could miss a topic already shown and wait for another
        // one.
        const int shown = window.topicsShown();
        const long long start = nowNs();
        tree->setCurrentItem(i % 2 ? first : second);
        // WaitForMoreEvents lets the process sleep between events instead of spinning.
        while (window.topicsShown() == shown)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        window.repaint();
        total += nowNs() - start;
    }
    // The first figure is a duration, not a point in time as from the viewer and bare children;
    // runChild tells them apart by the mode. A total of 250,000,000 ns over 10 switches prints
    // 0.025.
    std::printf("%.6f %.1f\n", double(total) / kSwitches / 1e9, bench::statusMiB("VmHWM"));
    std::fflush(stdout);
    std::quick_exit(0);
}

// A topic of about `megabytes` MB of HTML: sections with a heading and
// paragraphs with a bold and an italic word now and then, as the authors'
// tool would have converted it.
void writeLargeHelp(const QString &folder, int megabytes)
{
    QDir().mkpath(folder + QStringLiteral("/idx"));
    QFile index(folder + QStringLiteral("/idx/idx.Tree"));
    index.open(QIODevice::WriteOnly);
    // The byte DF is ß in Latin-1, so the index is written in a one-byte encoding, while the
    // topics' HTML below is UTF-8.
    index.write("\tKlein<>klein\r\n\tGro\xDF<>gross\r\n");
    const QByteArrayList nouns {"Sicherung", "Tabelle", "Kundennummer", "Datenbank", "Einstellung", "Auftrag", "Fenster"};
    QByteArray html = "<html><body>";
    // The size is tested once per section, so the text ends with a whole section and runs slightly
    // past the target. A megabyte is 1,000,000 bytes here. The cast keeps the product out of int,
    // which would overflow from 2148 MB on.
    for (int section = 1; html.size() < qsizetype(megabytes) * 1000000; ++section) {
        html += "<h2>Abschnitt " + QByteArray::number(section) + "</h2>";
        for (int paragraph = 0; paragraph < 3; ++paragraph) {
            html += "<p>Absatz " + QByteArray::number(paragraph + 1) + ": ";
            for (int word = 0; word < 12; ++word) {
                const QByteArray &noun = nouns[(section * 7 + paragraph * 3 + word) % nouns.size()];
                // Of the 12 sentences in a paragraph, numbers 0, 4 and 8 get a bold noun, and
                // numbers 1 and 7 an italic word.
                html += word % 4 == 0 ? "Die <b>" + noun + "</b>" : "Die " + noun;
                // The literal is split after BC because the next letter, f, is a hexadecimal digit
                // and would otherwise be read as part of the escape.
                html += word % 6 == 1 ? " wird <i>gepr\xC3\xBC" "ft</i> und gespeichert. "
                                      : " wird gepr\xC3\xBC" "ft und gespeichert " + QByteArray::number(section) + ". ";
            }
            html += "</p>\n";
        }
    }
    html += "</body></html>";
    for (const auto &[topic, text] : {std::pair {"klein", QByteArray("<p>Ein kurzes Thema.</p>")},
                                      std::pair {"gross", html}}) {
        QBuffer document;
        richview::TRVHTMLRVFConverter().ConvertHtmlToRvf(QString::fromUtf8(text), document);
        QFile file(folder + QLatin1Char('/') + QLatin1String(topic) + QStringLiteral(".rvf"));
        file.open(QIODevice::WriteOnly);
        file.write(document.data());
    }
}

// Notes the time of every paint of one widget.
class PaintClock : public QObject {
public:
    // Installed as an event filter, so the watched widget needs no subclass. The times are in
    // nanoseconds and in ascending order.
    explicit PaintClock(QWidget *watched) { watched->installEventFilter(this); }
    std::vector<long long> paints;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // The filter runs before the widget handles the event, so the time noted is the start of
        // the painting, not its end.
        if (event->type() == QEvent::Paint)
            paints.push_back(nowNs());
        // False passes the event on; true would swallow it and the widget would stay unpainted.
        return false;
    }
};

// Child: selects the large topic while the tree is asked to repaint every
// 10 ms; prints the seconds from the selection to the first paint of the
// view with the topic, the longest time between two paints of the tree in
// the second after the selection (or until the first screen, if later), and
// the peak memory.
int childLarge(const QString &folder, const QString &settings)
{
    helpview::THelpviewMain window({QStringLiteral("helpview"), folder}, settings);
    window.show();
    while (window.topicsShown() == 0)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    auto *tree = window.findChild<QTreeWidget *>(QStringLiteral("Tree"));
    auto *view = window.findChild<QTextEdit *>(QStringLiteral("rv"));
    // The viewports are watched, not the tree and the view themselves, since a Qt scroll area
    // draws its content on its viewport.
    PaintClock treePaints(tree->viewport());
    PaintClock viewPaints(view->viewport());
    QTimer ticker;
    // update() just queues a request. While the main thread is busy the request stays unanswered,
    // and that wait shows up as a gap between two paints.
    QObject::connect(&ticker, &QTimer::timeout, tree->viewport(), [tree] { tree->viewport()->update(); });
    ticker.start(10);
    const int shown = window.topicsShown();
    const long long start = nowNs();
    // Selects the second of the two entries written by writeLargeHelp, the large topic.
    tree->setCurrentItem(tree->topLevelItem(0)->child(1));
    long long firstScreen = 0;
    // Runs for at least one second, and longer if the first screen has not come by then. The
    // ticker also wakes the blocking wait, so the time limit is checked even when nothing else
    // happens.
    while (firstScreen == 0 || nowNs() - start < 1000000000LL) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // The list still holds paints from before the selection, hence the comparison with start;
        // the counter must have risen too, so that a repaint alone does not end the search.
        if (firstScreen == 0 && window.topicsShown() > shown && !viewPaints.paints.empty()
            && viewPaints.paints.back() > start)
            firstScreen = viewPaints.paints.back();
    }
    long long longestGap = 0;
    // Beginning at the selection makes the wait for the first tree paint count as a gap. With
    // paints 12, 22 and 95 ms after the start, the gaps are 12, 10 and 73, and 73 is reported.
    long long last = start;
    for (long long paint : treePaints.paints) {
        if (paint > start) {
            longestGap = std::max(longestGap, paint - last);
            last = paint;
        }
    }
    std::printf("%.4f %.4f %.1f\n", double(firstScreen - start) / 1e9, double(longestGap) / 1e9, bench::statusMiB("VmHWM"));
    std::fflush(stdout);
    std::quick_exit(0);
}

// Writes the topic, then starts this program again as a child that does the measuring, so the
// memory spent on building and converting the HTML does not enter the viewer's peak. Returns the
// exit code for main.
int runLarge(int megabytes)
{
    QTemporaryDir work;
    const QString help = work.filePath(QStringLiteral("help"));
    const QString settings = work.filePath(QStringLiteral("settings"));
    QDir().mkpath(settings);
    writeLargeHelp(help, megabytes);
    const double topicMiB = QFileInfo(help + QStringLiteral("/gross.rvf")).size() / 1048576.0;
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--child"), QStringLiteral("large"), help, settings});
    // Allows ten minutes.
    child.waitForFinished(600000);
    const QList<QByteArray> parts = child.readAllStandardOutput().trimmed().split(' ');
    // childLarge prints three figures in one go at its end. A child that fails earlier leaves the
    // output empty, which splits into a single part and lands here.
    if (parts.size() != 3) {
        std::fprintf(stderr, "helpview_bench: child large failed\n");
        return 1;
    }
    std::printf("topic of %d MB HTML (%.2f MiB .rvf): first screen %s s after the selection, longest paint gap %s s\n",
                megabytes, topicMiB, parts[0].constData(), parts[1].constData());
    std::printf("RESULT html_mb=%d rvf_mib=%.2f first_screen_s=%s longest_paint_gap_s=%s viewer_peak_mib=%s\n",
                megabytes, topicMiB, parts[0].constData(), parts[1].constData(), parts[2].constData());
    return 0;
}

struct ChildResult {
    double seconds;
    double mib;
};

// Starts this program with the given arguments and reads two figures from it: a time and the peak
// memory. A child that does not deliver them within two minutes ends the whole benchmark with exit
// code 1, so callers get no invalid result.
ChildResult runChild(const QStringList &arguments)
{
    QProcess child;
    // Taken before the process is started, so loading the program and its libraries counts as part
    // of the start.
    const long long start = nowNs();
    child.start(QCoreApplication::applicationFilePath(), arguments);
    child.waitForFinished(120000);
    const QList<QByteArray> parts = child.readAllStandardOutput().trimmed().split(' ');
    if (parts.size() != 2) {
        std::fprintf(stderr, "helpview_bench: child %s failed\n", qPrintable(arguments.join(' ')));
        std::exit(1);
    }
    // The mode is the second argument, after --child. For the switch child the figure is used as
    // it is; for the others the start is subtracted: 5,420,000,000 less 5,000,000,000 gives 0.42
    // s.
    const bool timestamp = arguments.value(1) != QLatin1String("switch");
    return {timestamp ? double(parts[0].toLongLong() - start) / 1e9 : parts[0].toDouble(), parts[1].toDouble()};
}

} // namespace

int main(int argc, char **argv)
{
    // The child modes are tested first, because they need a QApplication with its windows; the
    // measuring parent gets by with a QCoreApplication.
    if (argc >= 3 && std::string(argv[1]) == "--child") {
        QApplication app(argc, argv);
        const std::string mode = argv[2];
        // Has to come before the folders are read: the bare child is started without them, so
        // argv[3] and argv[4] are not there.
        if (mode == "bare")
            return childBare();
        const QString folder = QString::fromLocal8Bit(argv[3]);
        const QString settings = QString::fromLocal8Bit(argv[4]);
        if (mode == "large")
            return childLarge(folder, settings);
        // A mode other than those named ends up in childSwitch.
        return mode == "viewer" ? childViewer(folder, settings) : childSwitch(folder, settings);
    }
    if (argc > 1 && std::string(argv[1]) == "--help") {
        std::printf("Aufruf: helpview_bench [EINTRÄGE]\n"
                    "       helpview_bench --large [MB]\n"
                    "Misst den Start des Hilfefensters mit einem Baum von EINTRÄGE Einträgen (Vorgabe 10000,\n"
                    "mindestens 100) gegen ein leeres Fenster und das Umschalten zwischen zwei langen Themen;\n"
                    "mit --large die Wahl eines Themas aus MB Megabyte HTML (Vorgabe 50): Zeit bis zum ersten\n"
                    "gezeichneten Bildschirm und die längste Pause zwischen zwei Zeichnungen des Fensters.\n"
                    "Braucht einen X-Server (xvfb-run -a) oder QT_QPA_PLATFORM=offscreen.\n");
        return 0;
    }
    if (argc > 1 && std::string(argv[1]) == "--large") {
        // Starts as true when no number was given, which selects the default of 50; otherwise
        // toInt sets it. "--large 5x" leaves it false and ends with exit code 2.
        bool number = argc < 3;
        const int megabytes = number ? 50 : QString::fromLocal8Bit(argv[2]).toInt(&number);
        if (!number || megabytes < 1 || argc > 3) {
            std::fprintf(stderr, "helpview_bench: --large braucht eine Zahl von Megabyte; siehe helpview_bench --help\n");
            return 2;
        }
        QCoreApplication app(argc, argv);
        return runLarge(megabytes);
    }
    bool counted = argc < 2;
    const int asked = counted ? 10000 : QString::fromLocal8Bit(argv[1]).toInt(&counted);
    if (!counted || argc > 2) {
        std::fprintf(stderr, "helpview_bench: %s; siehe helpview_bench --help\n",
                     argc > 2 ? "zu viele Argumente" : "die Zahl der Einträge ist keine Zahl");
        return 2;
    }
    // Needed by the parent too, as applicationFilePath() gives the path under which the children
    // are started.
    QCoreApplication app(argc, argv);
    // The topic switch needs one chapter with its first section.
    const int entries = std::max(100, asked);
    QTemporaryDir work;
    const QString help = work.filePath(QStringLiteral("help"));
    const QString settings = work.filePath(QStringLiteral("settings"));
    QDir().mkpath(settings);
    writeHelp(help, entries);

    std::vector<double> viewer;
    std::vector<double> bare;
    double viewerMiB = 0;
    // Viewer and bare window take turns, so a slow spell of the machine tends to hit both series.
    // The times go into a median, while the memory keeps the highest peak of the runs.
    for (int run = 0; run < kRuns; ++run) {
        const ChildResult v = runChild({QStringLiteral("--child"), QStringLiteral("viewer"), help, settings});
        viewer.push_back(v.seconds);
        viewerMiB = std::max(viewerMiB, v.mib);
        bare.push_back(runChild({QStringLiteral("--child"), QStringLiteral("bare")}).seconds);
    }
    const ChildResult turning = runChild({QStringLiteral("--child"), QStringLiteral("switch"), help, settings});
    const double viewerS = median(viewer);
    const double bareS = median(bare);
    std::printf("entries %d, topics of %d paragraphs, median of %d starts\n", entries,
                kTopicPages * kParagraphsPerPage, kRuns);
    std::printf("viewer start to painted window: %.3f s (runs:", viewerS);
    for (double s : viewer)
        std::printf(" %.3f", s);
    std::printf(")\nbare window start to painted:   %.3f s\n", bareS);
    std::printf("topic switch (posted to painted): %.4f s\n", turning.seconds);
    // The ratio divides the two medians: 0.6 s against 0.2 s gives 3.00. The switch child's memory
    // is listed separately, since it comes from its own process.
    std::printf("RESULT entries=%d helpview_start_s=%.3f bare_window_start_s=%.3f ratio_vs_bare_window=%.2f "
                "topic_switch_s=%.4f peak_mib=%.1f switch_peak_mib=%.1f\n",
                entries, viewerS, bareS, viewerS / bareS, turning.seconds, viewerMiB, turning.mib);
    return 0;
}
