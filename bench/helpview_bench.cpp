// Start and page turning of the help viewer: from process start to the window
// shown with its tree built and the welcome page painted, against a bare Qt
// window of the same size started the same way; switching between two long
// topics; peak memory. Run under a display (xvfb-run) or with
// QT_QPA_PLATFORM=offscreen.
#include "helpview/ui/helpviewmain.h"
#include "richview/htmlimport.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "median.h"

namespace {

using bench::median;

const int kRuns = 5;
const int kSwitches = 10;
const int kTopicPages = 100;
const int kParagraphsPerPage = 12;

long long nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double peakMiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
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
        const int depth = inChapter == 0 ? 1 : ((inChapter - 1) % 11 == 0 ? 2 : 3);
        text += QByteArray(depth, '\t') + "Eintrag " + QByteArray::number(i) + "<>"
                + (i % 2 ? "themaB" : "themaA") + ";" + QByteArray::number(i) + "\r\n";
    }
    index.write(text);
    for (const char *topic : {"themaA", "themaB"}) {
        QFile file(folder + QLatin1Char('/') + QLatin1String(topic) + QStringLiteral(".rvf"));
        file.open(QIODevice::WriteOnly);
        QByteArray html = "<h1>" + QByteArray(topic) + "</h1>";
        for (int p = 0; p < kTopicPages * kParagraphsPerPage; ++p)
            html += "<p>Absatz " + QByteArray::number(p)
                    + ": Die Hilfe beschreibt hier ausführlich, wie die Adressen gesucht, "
                      "geändert und gedruckt werden, mit <b>fetten</b> und <i>schrägen</i> Wörtern.</p>";
        QBuffer document;
        richview::TRVHTMLRVFConverter().ConvertHtmlToRvf(QString::fromUtf8(html), document);
        file.write(document.data());
    }
}

// Child: the viewer on the folder; prints the time when the window with
// tree and welcome page has been painted, and the peak memory.
int childViewer(const QString &folder, const QString &settings)
{
    helpview::THelpviewMain window({QStringLiteral("helpview"), folder}, settings);
    QObject::connect(&window, &helpview::THelpviewMain::topicShown, &window, [&window] {
        window.repaint();
        std::printf("%lld %.1f\n", nowNs(), peakMiB());
        std::fflush(stdout);
        std::quick_exit(0);
    });
    window.show();
    return QApplication::exec();
}

class BareWindow : public QWidget {
protected:
    void paintEvent(QPaintEvent *) override
    {
        std::printf("%lld %.1f\n", nowNs(), peakMiB());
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
    while (window.topicsShown() == 0)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    auto *tree = window.findChild<QTreeWidget *>(QStringLiteral("Tree"));
    QTreeWidgetItem *first = tree->topLevelItem(0)->child(0);
    QTreeWidgetItem *second = first->child(0)->child(0);
    long long total = 0;
    for (int i = 0; i < kSwitches; ++i) {
        const int shown = window.topicsShown();
        const long long start = nowNs();
        tree->setCurrentItem(i % 2 ? first : second);
        while (window.topicsShown() == shown)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        window.repaint();
        total += nowNs() - start;
    }
    std::printf("%.6f %.1f\n", double(total) / kSwitches / 1e9, peakMiB());
    std::fflush(stdout);
    std::quick_exit(0);
}

struct ChildResult {
    double seconds;
    double mib;
};

ChildResult runChild(const QStringList &arguments)
{
    QProcess child;
    const long long start = nowNs();
    child.start(QCoreApplication::applicationFilePath(), arguments);
    child.waitForFinished(120000);
    const QList<QByteArray> parts = child.readAllStandardOutput().trimmed().split(' ');
    if (parts.size() != 2) {
        std::fprintf(stderr, "helpview_bench: child %s failed\n", qPrintable(arguments.join(' ')));
        std::exit(1);
    }
    const bool timestamp = arguments.value(1) != QLatin1String("switch");
    return {timestamp ? double(parts[0].toLongLong() - start) / 1e9 : parts[0].toDouble(), parts[1].toDouble()};
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 3 && std::string(argv[1]) == "--child") {
        QApplication app(argc, argv);
        const std::string mode = argv[2];
        if (mode == "bare")
            return childBare();
        const QString folder = QString::fromLocal8Bit(argv[3]);
        const QString settings = QString::fromLocal8Bit(argv[4]);
        return mode == "viewer" ? childViewer(folder, settings) : childSwitch(folder, settings);
    }
    if (argc > 1 && std::string(argv[1]) == "--help") {
        std::printf("Aufruf: helpview_bench [EINTRÄGE]\n"
                    "Misst den Start des Hilfefensters mit einem Baum von EINTRÄGE Einträgen (Vorgabe 10000,\n"
                    "mindestens 100) gegen ein leeres Fenster und das Umschalten zwischen zwei langen Themen;\n"
                    "braucht einen X-Server (xvfb-run -a) oder QT_QPA_PLATFORM=offscreen.\n");
        return 0;
    }
    bool counted = argc < 2;
    const int asked = counted ? 10000 : QString::fromLocal8Bit(argv[1]).toInt(&counted);
    if (!counted || argc > 2) {
        std::fprintf(stderr, "helpview_bench: %s; siehe helpview_bench --help\n",
                     argc > 2 ? "zu viele Argumente" : "die Zahl der Einträge ist keine Zahl");
        return 2;
    }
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
    std::printf("RESULT entries=%d helpview_start_s=%.3f bare_window_start_s=%.3f ratio_vs_bare_window=%.2f "
                "topic_switch_s=%.4f peak_mib=%.1f switch_peak_mib=%.1f\n",
                entries, viewerS, bareS, viewerS / bareS, turning.seconds, viewerMiB, turning.mib);
    return 0;
}
