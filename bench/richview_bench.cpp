// Topic documents: loading a topic file into the view and showing its first
// screen, against Qt's HTML reader (QTextDocument::setHtml) of the same page,
// which is what HTML-based help viewers do for each topic; the sizes of both
// forms; building the tree of a large topic index.
//
//   build/bin/richview_bench [scale]     scale 1: a topic of about 100 printed
//                                        pages with 20 tables and 20 pictures
#include "helpview/core/topictree.h"
#include "richview/htmlimport.h"
#include "richview/richview.h"
#include "richview/rvfwriter.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>
#include <QTextEdit>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "median.h"
#include "procfigures.h"

namespace {

using bench::median;

// The order matters only in that sentence() walks it by index. There are 24 entries, and both step
// sizes used there, 7 and 13, share no factor with 24. A change in the number of words changes the
// text of all generated topics, and so the measured sizes.
const char *kWords[] = {"Sicherung", "Tabelle", "Datenbank", "Ordner", "wird", "die", "der", "und", "nach",
                        "dem", "Neuaufbau", "Index", "Datei", "bleibt", "erhalten", "Programm", "schließt",
                        "alle", "Benutzer", "müssen", "vorher", "abmelden", "Expertenmodus", "Fehler"};

// The same seed and length give the same text, so runs can be compared. Seed 1 with 3 words takes
// indexes 7, 20 and 33 % 24 = 9, which reads "Und vorher dem." Words repeat only after 24 of them,
// and seeds 24 apart give equal sentences.
QString sentence(int seed, int words)
{
    QString text;
    for (int i = 0; i < words; ++i) {
        // The table holds UTF-8 with umlauts and ß, so the bytes must be decoded rather than
        // widened one by one.
        text += QString::fromUtf8(kWords[(seed * 7 + i * 13) % std::size(kWords)]);
        text += i + 1 < words ? QLatin1Char(' ') : QLatin1Char('.');
    }
    // Needs at least one word, since an empty string has no first character; the calls here ask
    // for 3 to 30.
    text[0] = text[0].toUpper();
    return text;
}

void drawPicture(const QString &path, int number)
{
    QImage image(320, 200, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 320, 200);
    // The modulo keeps the hue within 0 to 359, and the step of 37 sets neighbouring pictures
    // apart: number 9 gives 333, number 10 wraps to 10.
    gradient.setColorAt(0, QColor::fromHsv((number * 37) % 360, 120, 240));
    gradient.setColorAt(1, Qt::white);
    painter.fillRect(image.rect(), gradient);
    painter.setPen(Qt::darkBlue);
    painter.drawRect(10, 10, 300, 180);
    painter.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("Abbildung %1").arg(number));
    // Painting has to be finished before the image is read for saving.
    painter.end();
    image.save(path, "PNG");
}

// About one printed page per section: a heading, three paragraphs with
// emphasis, a list; every fifth section also a table and a picture.
QString writeTopic(const QString &folder, int scale)
{
    QString html = QStringLiteral("<html><body>");
    const int sections = 100 * scale;
    for (int s = 0; s < sections; ++s) {
        html += QStringLiteral("<h2>%1. %2</h2>").arg(s + 1).arg(sentence(s, 4));
        // One paragraph has 30 + 3 + 25 + 4 + 20 = 82 words, so a section comes to 290 with its
        // heading and list. The five texts go into one arg() call, which fills all places in a
        // single pass.
        for (int p = 0; p < 3; ++p)
            html += QStringLiteral("<p>%1 <b>%2</b> %3 <i>%4</i> %5</p>")
                        .arg(sentence(s + p, 30), sentence(s * 3 + p, 3), sentence(s + 2 * p, 25),
                             sentence(s + 5, 4), sentence(s * 11 + p, 20));
        html += QStringLiteral("<ul>");
        for (int i = 0; i < 5; ++i)
            html += QStringLiteral("<li>%1</li>").arg(sentence(s + i, 8));
        html += QStringLiteral("</ul>");
        // Takes sections 2, 7, 12 and so on, while s / 5 numbers them 0, 1, 2 without gaps. 100
        // sections thus give 20 tables and 20 pictures, the counts main() prints.
        if (s % 5 == 2) {
            html += QStringLiteral("<table border=\"1\" cellpadding=\"3\">");
            for (int r = 0; r < 6; ++r) {
                html += QStringLiteral("<tr>");
                // The 24 cells use 24 consecutive seeds, so no two cells of a table start with the
                // same word.
                for (int c = 0; c < 4; ++c)
                    html += QStringLiteral("<td>%1</td>").arg(sentence(r * 4 + c + s, 3));
                html += QStringLiteral("</tr>");
            }
            html += QStringLiteral("</table>");
            // The page holds the bare file name, so each reader must be told the folder: the
            // importer through setPictureFolder(), the text view through its base URL.
            const QString name = QStringLiteral("bild%1.png").arg(s / 5);
            drawPicture(folder + QLatin1Char('/') + name, s / 5);
            html += QStringLiteral("<p><img src=\"%1\" width=\"320\" height=\"200\"></p>").arg(name);
        }
    }
    html += QStringLiteral("</body></html>");
    QFile file(folder + QStringLiteral("/thema.html"));
    file.open(QIODevice::WriteOnly);
    file.write(html.toUtf8());
    // The name is copied out first; then the file's destructor flushes and closes it, so the
    // caller can read the whole page.
    return file.fileName();
}

// No warm-up round is thrown away; the median keeps one slow first round from setting the result.
// Whatever the work creates and destroys inside its lambda is part of the time.
double timed(const std::function<void()> &work, int rounds)
{
    std::vector<double> seconds;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        seconds.push_back(double(timer.nsecsElapsed()) / 1e9);
    }
    return median(seconds);
}

// The first screen as the user sees it: the viewport painted into a picture.
void showFirstScreen(QTextEdit &view)
{
    // No event loop runs in this program, so a paint event could not be relied on to arrive.
    // Rendering directly puts the painting inside the timed work.
    QImage screen(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    view.viewport()->render(&screen);
}

qint64 fileSize(const QString &path)
{
    return QFileInfo(path).size();
}

QByteArray indexOf(int entries)
{
    QByteArray index;
    for (int i = 0; i < entries; ++i) {
        // Of ten lines, one is at level 1, three at level 2 and six at level 3. Entry 14 has 14 %
        // 10 = 4 and so gets three tabs.
        const int level = i % 10 == 0 ? 1 : (i % 10 < 4 ? 2 : 3);
        index += QByteArray(level, '\t') + "Eintrag " + QByteArray::number(i) + "<>kapitel/seite"
                 + QByteArray::number(i) + ";" + QByteArray::number(i) + "\r\n";
    }
    return index;
}

} // namespace

int main(int argc, char **argv)
{
    // Must come before QApplication, which picks its platform plugin on construction. A value set
    // by the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Text that is not a number reads as 0 and, like a negative scale, becomes 1.
    const int scale = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
    QTemporaryDir dir;
    const QString htmlPath = writeTopic(dir.path(), scale);
    QFile htmlFile(htmlPath);
    htmlFile.open(QIODevice::ReadOnly);
    const QString html = QString::fromUtf8(htmlFile.readAll());

    richview::RvDocument imported;
    richview::TRvHtmlImporter importer;
    importer.setPictureFolder(dir.path());
    // The conversion from HTML happens once, outside the timing; the timed load starts from the
    // finished .rvf file.
    importer.ImportHtml(html, imported);
    const QString rvfPath = dir.filePath(QStringLiteral("thema.rvf"));
    richview::SaveRvfFile(imported, rvfPath);

    // The page only refers to its pictures, so their files are added to make up the full size of
    // the HTML form.
    qint64 htmlBytes = fileSize(htmlPath);
    for (const QString &name : QDir(dir.path()).entryList({QStringLiteral("*.png")}))
        htmlBytes += fileSize(dir.filePath(name));
    const qint64 rvfBytes = fileSize(rvfPath);

    const int rounds = scale >= 10 ? 3 : 5;
    const double ours = timed(
        [&] {
            richview::TRichView view;
            view.resize(700, 800);
            view.show();
            view.LoadRVF(rvfPath);
            view.Format();
            showFirstScreen(view);
        },
        rounds);
    const double peer = timed(
        [&] {
            QTextEdit view;
            view.resize(700, 800);
            view.show();
            view.setReadOnly(true);
            // The closing slash matters: without it, relative names would resolve against the
            // parent folder and the pictures would not be found.
            view.document()->setBaseUrl(QUrl::fromLocalFile(dir.path() + QLatin1Char('/')));
            // Reading and decoding the page are timed too, because the other side also starts from
            // a file path.
            QFile file(htmlPath);
            file.open(QIODevice::ReadOnly);
            view.setHtml(QString::fromUtf8(file.readAll()));
            showFirstScreen(view);
        },
        rounds);

    const QByteArray index = indexOf(10000 * scale);
    // Covers splitting the lines as well as building the tree; the index text itself is made
    // beforehand.
    const double tree = timed([&] { helpview::BuildTopicTree(helpview::SplitIndexLines(index)); }, 5);

    std::printf("topic: %d sections, %d tables, %d pictures; characters %d\n", 100 * scale, 20 * scale, 20 * scale,
                imported.characterCount());
    std::printf("load .rvf into the view + first screen: %.4f s (median of %d)\n", ours, rounds);
    std::printf("setHtml of the HTML page + first screen: %.4f s\n", peer);
    std::printf("sizes: .rvf %.2f MiB, HTML + pictures %.2f MiB\n", rvfBytes / 1048576.0, htmlBytes / 1048576.0);
    std::printf("tree of %d index entries: %.2f ms\n", 10000 * scale, tree * 1000);
    // In ratio_vs_sethtml and size_ratio, a value below 1 favours the .rvf form.
    std::printf("RESULT rvf_load_s=%.4f sethtml_s=%.4f ratio_vs_sethtml=%.3f rvf_mib=%.2f html_mib=%.2f "
                "size_ratio=%.3f tree_ms=%.2f peak_mib=%.1f\n",
                ours, peer, ours / peer, rvfBytes / 1048576.0, htmlBytes / 1048576.0, double(rvfBytes) / htmlBytes,
                tree * 1000, bench::statusMiB("VmHWM"));
    return 0;
}
