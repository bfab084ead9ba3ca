/*
 * Runs the helpdoc program as a child process on files in a sandbox folder and judges it from
 * outside: by its exit status, its two output streams and the files it leaves. The fixtures write
 * source pages, pictures and an index; a test then builds or imports first, because check, search,
 * info and export work on what that step produced. Failures are provoked through a file size
 * limit, /dev/full, damaged bytes or a signal. The tests need pdftotext and pdfinfo on the path
 * and a system that has /dev/full.
 */
#include "qtprinters.h"
#include "sandbox.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>

#include <functional>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// What one finished run left behind. The status is the exit code alone and does not tell whether a
// signal ended the process, so the test of an interrupted build drives its own QProcess.
struct ToolRun {
    int status;
    QString out;
    QString err;
};

// Runs the tool to its end, for at most two minutes. `prepare` is called before the start because
// a child modifier or a redirected output has no effect on a process already running. With
// standard output redirected to a file, `out` stays empty.
ToolRun helpdoc(const QStringList &args, const std::function<void(QProcess &)> &prepare = {})
{
    QProcess process;
    if (prepare)
        prepare(process);
    process.start(QStringLiteral(HELPDOC_BINARY), args);
    process.waitForFinished(120000);
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

// Creates the parent folders first, so a test can name a nested path directly. The path needs a
// slash in it, as the part before the last one is taken as the folder. An existing file is
// replaced as a whole.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(path.left(path.lastIndexOf('/')));
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(bytes);
}

// A file that cannot be opened reads as empty bytes, so comparing with earlier, non-empty content
// also fails when the file has vanished.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// The "-" makes pdftotext write to its standard output instead of a file beside the PDF. If the
// program is not installed the text is empty, and expectations that look for words in it fail.
QString pdfText(const QString &pdf)
{
    QProcess process;
    process.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

class HelpdocTool : public ::testing::Test {
protected:
    // The smallest source that touches the main paths: an HTML page with a picture, a Markdown
    // page in a subfolder with a list and a table, and an index. In the index the number of tabs
    // gives the level and the document follows "<>"; the entry with ";42" is later listed as plain
    // kapitel/fehler, and the last entry has no document.
    void SetUp() override
    {
        QImage picture(30, 20, QImage::Format_RGB32);
        picture.fill(Qt::darkGreen);
        QDir().mkpath(dir.file("quelle/bilder"));
        // QImage::save creates no folders, so the mkpath has to come before it.
        picture.save(dir.file("quelle/bilder/plan.png"), "PNG");
        writeFile(dir.file("quelle/start.html"),
                  "<html><head><title>Start</title></head><body><h1>Übersicht</h1>"
                  "<p>Die <b>Sicherung</b> liegt im Ordner.</p><img src=\"bilder/plan.png\"></body></html>");
        writeFile(dir.file("quelle/kapitel/fehler.md"),
                  "# Nach einem Fehler\n\n1. Ruhe bewahren\n2. Sicherung prüfen\n\n| Datei | Zweck |\n|---|---|\n"
                  "| a.adt | Daten |\n");
        writeFile(dir.file("quelle/idx/idx.Tree"),
                  "\tStart<>start\r\n\t\tFehler<>kapitel/fehler;42\r\n\tOhne Thema<>\r\n");
    }

    SandboxDir dir;
};

TEST_F(HelpdocTool, HelpVersionAndBadUsage)
{
    const ToolRun help = helpdoc({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.contains("helpdoc build QUELLORDNER HILFEORDNER"));
    EXPECT_TRUE(help.out.contains("helpdoc search HILFEORDNER SUCHE [--limit N]"));
    EXPECT_EQ(helpdoc({"--version"}).status, 0);
    // One way of misusing the command line per case: no command, an unknown one, too few or too
    // many arguments, an output ending the command does not write, an unknown option, a limit of 0
    // or without a number, and a limit given to a command that has none.
    struct {
        QStringList args;
    } usage[] = {{{}}, {{"tanzen"}}, {{"import", "a.html"}}, {{"check"}}, {{"info", "a", "b"}},
                 {{"import", "a.html", "b.txt"}}, {{"export", "a.rvf", "b.doc"}}, {{"check", "x", "--schnell"}},
                 {{"search", "x"}}, {{"search", "x", "y", "--limit", "0"}}, {{"search", "x", "y", "--limit"}},
                 {{"check", "x", "--limit", "3"}}};
    for (const auto &c : usage) {
        const ToolRun run = helpdoc(c.args);
        EXPECT_EQ(run.status, 2) << c.args.join(' ').toStdString();
        // Wrong use is answered with exactly one line that points to --help, so the full help text
        // must not be printed here.
        EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
        EXPECT_TRUE(run.err.startsWith("helpdoc: ")) << run.err.toStdString();
        EXPECT_TRUE(run.err.endsWith("; siehe helpdoc --help\n")) << run.err.toStdString();
    }
}

// The child may write files of at most `bytes` bytes; a longer write fails
// with "file too large" instead of ending the process.
void limitFileSize(QProcess &process, rlim_t bytes)
{
    // The modifier runs in the child between fork and exec. An ignored signal and a resource limit
    // both survive exec, so they hold for the tool although they are set before its code is
    // loaded. Without the ignored SIGXFSZ the system would end the tool at the first write that is
    // too long, and there would be no message to test.
    process.setChildProcessModifier([bytes] {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit {bytes, bytes};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
}

// Each output file is first written normally and then again with --force under a limit of 10
// bytes. The second run has to fail with the system's reason, keep the old bytes and leave the
// folder's list of names unchanged. Two more parts send a topic and standard output to a device
// that is full.
TEST_F(HelpdocTool, FailedWritesExitOneAndLeaveWhatWasThere)
{
    const QString topic = dir.file("start.rvf");
    ASSERT_EQ(helpdoc({"import", dir.file("quelle/start.html"), topic}).status, 0);
    ASSERT_EQ(helpdoc({"export", topic, dir.file("start.pdf")}).status, 0);
    ASSERT_EQ(helpdoc({"export", topic, dir.file("start.txt")}).status, 0);
    // Taken once all three files exist, and with hidden names, since a temporary file whose name
    // starts with a dot would not be listed otherwise.
    const QStringList before = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    for (const QString &name : {QStringLiteral("start.rvf"), QStringLiteral("start.pdf"), QStringLiteral("start.txt")}) {
        SCOPED_TRACE(name.toStdString());
        const QByteArray old = readFile(dir.file(name));
        // Only import writes a .rvf; the other two endings are exports of that topic. They rely on
        // the first round having left start.rvf intact, because it is their input.
        const QStringList args = name.endsWith(".rvf")
                                     ? QStringList {"import", dir.file("quelle/start.html"), topic, "--force"}
                                     : QStringList {"export", topic, dir.file(name), "--force"};
        const ToolRun run = helpdoc(args, [](QProcess &process) { limitFileSize(process, 10); });
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, QString::fromUtf8("helpdoc: Die Datei %1 kann nicht geschrieben werden: die Datei wäre "
                                             "größer, als das System erlaubt.\n").arg(dir.file(name)));
        EXPECT_EQ(readFile(dir.file(name)), old);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), before); // no temporary file left
    }

    // Every write to /dev/full fails with "no space left". Reaching it through a link shows that
    // the tool follows the link and writes into the device, where it would replace an ordinary
    // file.
    ASSERT_TRUE(QFile::link("/dev/full", dir.file("voll.rvf")));
    const ToolRun full = helpdoc({"import", dir.file("quelle/start.html"), dir.file("voll.rvf"), "--force"});
    EXPECT_EQ(full.status, 1);
    EXPECT_TRUE(full.err.contains("kein Platz mehr auf dem Datenträger")) << full.err.toStdString();
    struct stat device {};
    ASSERT_EQ(::stat("/dev/full", &device), 0);
    EXPECT_TRUE(S_ISCHR(device.st_mode)); // written into, never replaced

    // These commands write to no file, so the lost output is the only thing that can be reported.
    // The source folder holds no .rvf files, so check prints its own problems first; that is why
    // the message is looked for at the end of the error text.
    for (const QStringList &args : {QStringList {"info", topic}, QStringList {"check", dir.file("quelle")},
                                    QStringList {"--help"}}) {
        const ToolRun run = helpdoc(args, [](QProcess &process) { process.setStandardOutputFile("/dev/full"); });
        EXPECT_EQ(run.status, 1) << args.join(' ').toStdString();
        EXPECT_TRUE(run.err.endsWith(QString::fromUtf8("helpdoc: Die Standardausgabe kann nicht geschrieben werden: "
                                                       "kein Platz mehr auf dem Datenträger.\n")))
            << run.err.toStdString();
    }
}

// Follows one page through the whole chain: HTML to topic, then the topic's summary, and from the
// topic to PDF, plain text and HTML. The page title has to survive as a property of the topic and
// as the title of the PDF.
TEST_F(HelpdocTool, ImportInfoExportRoundTrip)
{
    const QString topic = dir.file("start.rvf");
    const ToolRun imported = helpdoc({"import", dir.file("quelle/start.html"), topic});
    ASSERT_EQ(imported.status, 0) << imported.err.toStdString();

    const ToolRun info = helpdoc({"info", topic});
    EXPECT_EQ(info.status, 0);
    EXPECT_TRUE(info.out.contains("Version: 1.0"));
    EXPECT_TRUE(info.out.contains("Textvorlagen: Normal text, Heading, Subheading, Keywords, Jump 1, Jump 2"));
    EXPECT_TRUE(info.out.contains("eingebettete Bilder: 1"));
    EXPECT_TRUE(info.out.contains("bilder/plan.png: png, 30 × 20 Pixel"));
    EXPECT_TRUE(info.out.contains("Eigenschaft title: Start"));

    ASSERT_EQ(helpdoc({"export", topic, dir.file("start.pdf")}).status, 0);
    const QString text = pdfText(dir.file("start.pdf"));
    EXPECT_TRUE(text.contains("Übersicht"));
    // The title is part of the document information and not of the page text, so pdftotext would
    // not show it; pdfinfo prints it behind a padded label.
    QProcess pdfInfo;
    pdfInfo.start(QStringLiteral("pdfinfo"), {dir.file("start.pdf")});
    pdfInfo.waitForFinished(30000);
    EXPECT_TRUE(pdfInfo.readAllStandardOutput().contains("Title:           Start\n"));
    EXPECT_TRUE(text.contains("Die Sicherung liegt im Ordner."));
    ASSERT_EQ(helpdoc({"export", topic, dir.file("start.txt")}).status, 0);
    // section('\n', 0, 1) keeps the first two lines, so whatever the picture leaves behind them
    // does not matter here.
    EXPECT_EQ(QString::fromUtf8(readFile(dir.file("start.txt"))).section('\n', 0, 1),
              "Übersicht\nDie Sicherung liegt im Ordner.");
    ASSERT_EQ(helpdoc({"export", topic, dir.file("start.html")}).status, 0);
    // The picture has to be inside the HTML as a data URL, so that the exported page does not
    // depend on a file beside it.
    EXPECT_TRUE(readFile(dir.file("start.html")).contains("src=\"data:image/png;base64,"));
}

// Covers refusals that end with status 1: an existing target, an input of the wrong kind, binary
// data, a topic cut in half and a target folder that does not exist. Where an output could have
// appeared, the test also looks that none was left.
TEST_F(HelpdocTool, RefusesOverwritingWrongFilesAndDamagedTopics)
{
    const QString topic = dir.file("start.rvf");
    // The old content is no valid topic, which shows that an existing file is protected whatever
    // it holds. With --force the same command then replaces it by a real topic, which the later
    // steps use.
    writeFile(topic, "bleibt");
    const ToolRun again = helpdoc({"import", dir.file("quelle/start.html"), topic});
    EXPECT_EQ(again.status, 1);
    EXPECT_TRUE(again.err.contains("--force"));
    EXPECT_EQ(readFile(topic), "bleibt");
    EXPECT_EQ(helpdoc({"import", dir.file("quelle/start.html"), topic, "--force"}).status, 0);

    writeFile(dir.file("notiz.txt"), "nur Text");
    // A wrong input is a problem with the file and ends with 1, while an output name with a wrong
    // ending, such as b.txt, counts as wrong use and ends with 2.
    const ToolRun wrongKind = helpdoc({"import", dir.file("notiz.txt"), dir.file("notiz.rvf")});
    EXPECT_EQ(wrongKind.status, 1);
    EXPECT_TRUE(wrongKind.err.contains("keine HTML- oder Markdown-Seite"));
    EXPECT_FALSE(QFile::exists(dir.file("notiz.rvf")));

    // The length 10 has to be given, because a QByteArray made from the literal alone would end at
    // the zero byte: three characters of <p>, the bytes 0, 1 and 2, and four characters of </p>.
    writeFile(dir.file("binär.html"), QByteArray("<p>\0\1\2</p>", 10));
    EXPECT_EQ(helpdoc({"import", dir.file("binär.html"), dir.file("binär.rvf")}).status, 1);
    EXPECT_FALSE(QFile::exists(dir.file("binär.rvf")));

    const QByteArray whole = readFile(topic);
    writeFile(dir.file("kaputt.rvf"), whole.left(whole.size() / 2));
    const ToolRun damaged = helpdoc({"export", dir.file("kaputt.rvf"), dir.file("kaputt.pdf")});
    EXPECT_EQ(damaged.status, 1);
    EXPECT_TRUE(damaged.err.contains("kaputt.rvf")) << damaged.err.toStdString();
    EXPECT_FALSE(QFile::exists(dir.file("kaputt.pdf")));
    EXPECT_EQ(helpdoc({"info", dir.file("kaputt.rvf")}).status, 1);
    EXPECT_EQ(helpdoc({"export", dir.file("notiz.txt"), dir.file("notiz.pdf")}).status, 1);

    // Export does not create missing folders for its output; the message names the folder that is
    // missing and not just the file.
    const ToolRun nowhere = helpdoc({"export", topic, dir.file("fehlt/thema.pdf")});
    EXPECT_EQ(nowhere.status, 1);
    EXPECT_TRUE(nowhere.err.contains(QString::fromUtf8("fehlt/thema.pdf“ kann nicht geschrieben werden: den Ordner „%1“ "
                                                       "gibt es nicht.").arg(dir.file("fehlt"))))
        << nowhere.err.toStdString();
}

// The names in a folder, hidden ones included.
QStringList namesIn(const QString &folder)
{
    // Sorted by name, so two calls on an unchanged folder give equal lists. Hidden names are
    // included because a build works in a hidden folder beside its target, and one left over must
    // show up here.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// Builds a help folder, checks it, then damages it by hand and checks it again. The first half
// fixes the form of the printed tree and the counts, the second that problems of the tree and of
// the documents are reported together.
TEST_F(HelpdocTool, BuildThenCheckAHelpFolder)
{
    const QString help = dir.file("helpview_sys");
    const ToolRun built = helpdoc({"build", dir.file("quelle"), help});
    ASSERT_EQ(built.status, 0) << built.err.toStdString();
    EXPECT_EQ(built.out, "2 Seiten umgewandelt.\n");
    EXPECT_TRUE(QFile::exists(help + "/kapitel/fehler.rvf"));
    // This index is plain ASCII, which reads the same in UTF-8 and Windows-1252, so it has to
    // arrive byte for byte, line ends included.
    EXPECT_EQ(readFile(help + "/idx/idx.Tree"), readFile(dir.file("quelle/idx/idx.Tree")));
    EXPECT_TRUE(built.err.isEmpty()) << built.err.toStdString();

    const ToolRun checked = helpdoc({"check", help});
    EXPECT_EQ(checked.status, 0) << checked.err.toStdString();
    // The root "Willkommen" stands at depth 0 and each level adds two spaces. The root is not one
    // of the entries, so four printed lines are counted as "3 Einträge".
    EXPECT_TRUE(checked.out.startsWith("Willkommen\n  Start  [start]\n    Fehler  [kapitel/fehler]\n"
                                       "  Ohne Thema  []\n"))
        << checked.out.toStdString();
    EXPECT_TRUE(checked.out.endsWith("1 Eintrag ohne Dokument zeigt die Begrüßungsseite.\n3 Einträge, 0 Probleme.\n"))
        << checked.out.toStdString();

    writeFile(help + "/idx/idx.Tree", "\tStart<>start\n\tFehlt<>weg\n\tKaputt<>kaputt\n\tDrau\xDF" "en<>../x\n"
                                      "\t\t\tZu tief<>start\n");
    writeFile(help + "/kaputt.rvf", readFile(help + "/start.rvf").left(100));
    const ToolRun broken = helpdoc({"check", help});
    EXPECT_EQ(broken.status, 1);
    EXPECT_TRUE(broken.err.contains("Zeile 5: Baum beschädigt")) << broken.err.toStdString();
    EXPECT_TRUE(broken.err.contains("Zeile 2 „Fehlt“: das Dokument")) << broken.err.toStdString();
    EXPECT_TRUE(broken.err.contains("Zeile 3 „Kaputt“: das Dokument lässt sich nicht laden"));
    EXPECT_TRUE(broken.err.contains("Zeile 4 „Draußen“: der Dokumentname „../x“ führt aus dem Hilfeordner hinaus"));
    EXPECT_TRUE(broken.out.contains("4 Einträge, 4 Probleme."));

    // With a single entry the noun has to be singular, while zero problems take the plural.
    writeFile(help + "/idx/idx.Tree", "\tStart<>start\n");
    EXPECT_TRUE(helpdoc({"check", help}).out.endsWith("1 Eintrag, 0 Probleme.\n"));
    const ToolRun nowhere = helpdoc({"check", dir.file("nirgends")});
    EXPECT_EQ(nowhere.status, 1);
    EXPECT_EQ(nowhere.err, QString::fromUtf8("helpdoc: Den Hilfeordner „%1“ gibt es nicht.\n").arg(dir.file("nirgends")));
}

// Builds once, then lets further builds fail for different reasons. After every failure the
// earlier topic has to be unchanged and no working folder may remain.
TEST_F(HelpdocTool, AFailedBuildLeavesThePreviousFolderAsItWas)
{
    const QString help = dir.file("hilfe");
    ASSERT_EQ(helpdoc({"build", dir.file("quelle"), help}).status, 0);
    const QByteArray start = readFile(help + "/start.rvf");
    const QStringList before = namesIn(dir.path());
    // The page changes between the builds, so start.rvf would differ if a failed build had put
    // even its good pages in place.
    writeFile(dir.file("quelle/start.html"), "<p>Neu</p>");

    const struct {
        const char *what;
        const char *page;
        QByteArray index;
        const char *reason;
    } cases[] = {
        {"a page that cannot be converted", "kaputt.md", {}, "kaputt.md: „"},
        {"an entry indented two levels deeper", nullptr, "\tStart<>start\n\t\tFehler<>kapitel/fehler\n\t\t\t\tTief<>x\n",
         "idx.Tree“, Zeile 3: Baum beschädigt"},
        {"a character Windows-1252 lacks", nullptr, "\tStart<>start\n\tPfeil \xE2\x86\x92 hin<>start\n",
         "idx.Tree“, Zeile 2, Spalte 8: das Zeichen „→“ (U+2192) gibt es in Windows-1252 nicht."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Put back at the end of the round, together with the removal of the added page, so that
        // the next case fails for its own reason only.
        const QByteArray index = readFile(dir.file("quelle/idx/idx.Tree"));
        if (c.page)
            writeFile(dir.file("quelle/") + c.page, QByteArray("\0\0\0", 3));
        if (!c.index.isEmpty())
            writeFile(dir.file("quelle/idx/idx.Tree"), c.index);
        const ToolRun run = helpdoc({"build", dir.file("quelle"), help});
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.reason))) << run.err.toStdString();
        EXPECT_EQ(readFile(help + "/start.rvf"), start);
        EXPECT_EQ(namesIn(dir.path()), before); // no working folder left beside it
        if (c.page)
            QFile::remove(dir.file("quelle/") + c.page);
        writeFile(dir.file("quelle/idx/idx.Tree"), index);
    }

    // The page being written lies in the working folder, but the message has to name its place in
    // the help folder, which is the path the author knows.
    const ToolRun tooLarge = helpdoc({"build", dir.file("quelle"), help},
                                     [](QProcess &process) { limitFileSize(process, 10); });
    EXPECT_EQ(tooLarge.status, 1);
    EXPECT_TRUE(tooLarge.err.contains(QString::fromUtf8("Die Datei %1/start.rvf kann nicht geschrieben werden: "
                                                        "die Datei wäre größer, als das System erlaubt.")
                                          .arg(help)))
        << tooLarge.err.toStdString();
    EXPECT_EQ(tooLarge.err.count('\n'), 2) << tooLarge.err.toStdString(); // the first such failure ends the build
    EXPECT_EQ(readFile(help + "/start.rvf"), start);
    EXPECT_EQ(namesIn(dir.path()), before);

    QFile::remove(dir.file("quelle/idx/idx.Tree"));
    // A first build that fails must not leave the target folder behind either, not even an empty
    // one.
    const ToolRun noIndex = helpdoc({"build", dir.file("quelle"), dir.file("neu")});
    EXPECT_EQ(noIndex.status, 1);
    EXPECT_TRUE(noIndex.err.contains("idx/idx.Tree“ fehlt")) << noIndex.err.toStdString();
    EXPECT_FALSE(QFile::exists(dir.file("neu")));
}

// Ends a build with SIGTERM while it is at work and expects the previous help folder untouched,
// the working folder gone and the process ended by the signal.
TEST_F(HelpdocTool, AnInterruptedBuildRemovesItsWorkingFolderAndEndsByTheSignal)
{
    const QString help = dir.file("hilfe");
    ASSERT_EQ(helpdoc({"build", dir.file("quelle"), help}).status, 0);
    const QStringList before = namesIn(dir.path());
    // 60,000 short paragraphs with markup keep the conversion busy long enough for the signal to
    // arrive in the middle of it.
    QByteArray large;
    for (int line = 0; line < 60000; ++line)
        large += "Zeile " + QByteArray::number(line) + " mit *etwas* Text und `code` dazu.\n\n";
    writeFile(dir.file("quelle/kapitel/gross.md"), large);

    QProcess build;
    build.start(QStringLiteral(HELPDOC_BINARY), {"build", dir.file("quelle"), help});
    ASSERT_TRUE(build.waitForStarted());
    // Once the working folder is there the build is converting the large page.
    QDeadlineTimer deadline(20000);
    // Watches for a new name beside the help folder. The loop also ends after 20 seconds or when
    // the build stops by itself, so a fault shows up in the expectations below instead of hanging
    // the test.
    while (namesIn(dir.path()) == before && !deadline.hasExpired() && build.state() == QProcess::Running)
        QThread::msleep(5);
    build.terminate();
    ASSERT_TRUE(build.waitForFinished(60000));
    // QProcess reports CrashExit when a signal ended the child. A tool that cleaned up and then
    // returned an ordinary exit code would fail here, and a calling shell or make could not tell
    // that it had been interrupted.
    EXPECT_EQ(build.exitStatus(), QProcess::CrashExit);
    EXPECT_TRUE(QString::fromUtf8(build.readAllStandardError()).contains("abgebrochen; der Hilfeordner"));
    EXPECT_EQ(namesIn(dir.path()), before);
    EXPECT_FALSE(QFile::exists(help + "/kapitel/gross.rvf"));
}

// Repeats builds into the same folder and reads from the summary how many pages were converted.
// The steps depend on each other: each starts from the folder and sources the one before it left.
TEST_F(HelpdocTool, BuildingAgainConvertsOnlyWhatChanged)
{
    const QString help = dir.file("hilfe");
    ASSERT_EQ(helpdoc({"build", dir.file("quelle"), help}).status, 0);
    EXPECT_TRUE(QFile::exists(help + "/.helpdoc-build.json"));
    EXPECT_EQ(helpdoc({"build", dir.file("quelle"), help}).out, "0 Seiten umgewandelt, 2 unverändert.\n");

    // Same name and same size, but another colour. Only start.html embeds the picture, so one page
    // is converted although no page text has changed.
    QImage picture(30, 20, QImage::Format_RGB32);
    picture.fill(Qt::red);
    picture.save(dir.file("quelle/bilder/plan.png"), "PNG");
    EXPECT_EQ(helpdoc({"build", dir.file("quelle"), help}).out, "1 Seite umgewandelt, 1 unverändert.\n");

    // Removing a page removes its topic from the help folder. The index still names it, which is a
    // warning and not an error, so the status stays 0.
    QFile::remove(dir.file("quelle/kapitel/fehler.md"));
    const ToolRun gone = helpdoc({"build", dir.file("quelle"), help});
    EXPECT_EQ(gone.status, 0) << gone.err.toStdString();
    EXPECT_EQ(gone.out, "0 Seiten umgewandelt, 1 unverändert, 1 Thema entfernt.\n");
    EXPECT_TRUE(gone.err.contains("Zeile 2 „Fehler“: zum Dokument „kapitel/fehler“ gibt es keine Seite"))
        << gone.err.toStdString();
    EXPECT_FALSE(QFile::exists(help + "/kapitel/fehler.rvf"));

    // A file the author put into the folder by hand stays, and is overwritten only with --force.
    writeFile(help + "/eigen.txt", "von Hand");
    writeFile(help + "/neu.rvf", "von Hand");
    writeFile(dir.file("quelle/neu.md"), "# Neu\n");
    const ToolRun clash = helpdoc({"build", dir.file("quelle"), help});
    EXPECT_EQ(clash.status, 1);
    EXPECT_TRUE(clash.err.contains("„neu.rvf“ gibt es schon im Hilfeordner und stammt nicht von helpdoc"))
        << clash.err.toStdString();
    EXPECT_EQ(readFile(help + "/neu.rvf"), "von Hand");
    // With --force nothing counts as unchanged: the pages left at this point are start.html and
    // neu.md, and both are converted.
    EXPECT_EQ(helpdoc({"build", dir.file("quelle"), help, "--force"}).out, "2 Seiten umgewandelt.\n");
    EXPECT_EQ(readFile(help + "/eigen.txt"), "von Hand");

    // A picture that was missing and is added later brings its page up to date.
    writeFile(dir.file("quelle/neu.md"), "# Neu\n\n![Plan](bilder/spaeter.png)\n");
    EXPECT_EQ(helpdoc({"build", dir.file("quelle"), help}).out, "1 Seite umgewandelt, 1 unverändert.\n");
    picture.save(dir.file("quelle/bilder/spaeter.png"), "PNG");
    // The Markdown text is the same as in the build before; what changed is that the picture it
    // names now exists. The tool must therefore also remember pictures it did not find.
    EXPECT_EQ(helpdoc({"build", dir.file("quelle"), help}).out, "1 Seite umgewandelt, 1 unverändert.\n");
    EXPECT_TRUE(helpdoc({"info", help + "/neu.rvf"}).out.contains("eingebettete Bilder: 1"));

    // A folder helpdoc did not make needs --force, and keeps its other files.
    const QString foreign = dir.file("fremd");
    writeFile(foreign + "/liesmich.txt", "bleibt");
    const ToolRun refused = helpdoc({"build", dir.file("quelle"), foreign});
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(refused.err.contains("hat nicht helpdoc angelegt; --force")) << refused.err.toStdString();
    // The refusal comes before anything is written, so the foreign folder still holds its single
    // file.
    EXPECT_EQ(namesIn(foreign), QStringList {"liesmich.txt"});
    EXPECT_EQ(helpdoc({"build", dir.file("quelle"), foreign, "--force"}).status, 0);
    EXPECT_EQ(readFile(foreign + "/liesmich.txt"), "bleibt");
    EXPECT_TRUE(QFile::exists(foreign + "/start.rvf"));
}

// Conversion may finish in any order, yet the messages have to come in the order of the pages.
// Forty numbered pages, some broken and some with a link, are built once with errors and once
// repaired.
TEST_F(HelpdocTool, PagesConvertedSideBySideAreReportedInTheirOrder)
{
    QStringList expected;
    // Of the numbers 10 to 49 the multiples of 13 (13, 26, 39) become broken pages and the
    // multiples of 7 (14, 21, 28, 35, 42, 49) pages with a warning, so 9 messages are expected.
    // Two digits throughout make the order by name the same as the order by number.
    for (int n = 10; n < 50; ++n) {
        const QString name = QStringLiteral("viele/seite%1.md").arg(n);
        if (n % 13 == 0) {
            writeFile(dir.file("quelle/") + name, QByteArray("\0", 1));
            expected << name + ": „";
        } else if (n % 7 == 0) {
            writeFile(dir.file("quelle/") + name, "[weiter](seite" + QByteArray::number(n + 1) + ".html)\n");
            expected << name + ": Warnung: Verweise";
        } else {
            writeFile(dir.file("quelle/") + name, "# Seite " + QByteArray::number(n) + "\n\nText "
                                                      + QByteArray::number(n) + ".\n");
        }
    }
    const ToolRun failed = helpdoc({"build", dir.file("quelle"), dir.file("hilfe")});
    EXPECT_EQ(failed.status, 1);
    QStringList reported = failed.err.split('\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(reported.isEmpty());
    // The closing line counts only the pages that failed, not the warnings. It is taken off first,
    // so the rest can be compared one by one with the expected list.
    EXPECT_TRUE(reported.takeLast().startsWith("helpdoc: 3 Seiten ließen sich nicht umwandeln")) << failed.err.toStdString();
    ASSERT_EQ(reported.size(), expected.size()) << failed.err.toStdString();
    for (qsizetype i = 0; i < reported.size(); ++i)
        EXPECT_TRUE(reported[i].startsWith("helpdoc: " + expected[i])) << reported[i].toStdString();

    for (int n : {13, 26, 39})
        writeFile(dir.file("quelle/viele/seite%1.md").arg(n), "Seite " + QByteArray::number(n) + "\n");
    const ToolRun built = helpdoc({"build", dir.file("quelle"), dir.file("hilfe")});
    ASSERT_EQ(built.status, 0) << built.err.toStdString();
    // The 40 numbered pages and the two of the fixture. None is called unchanged, as the failed
    // build before it put no folder in place.
    EXPECT_EQ(built.out, "42 Seiten umgewandelt.\n");
    // A page from the start, a repaired one from the middle and one near the end; finding its own
    // number in each shows that no result was stored under a neighbour's name.
    for (int n : {10, 26, 48}) {
        const QString topic = dir.file("hilfe/viele/seite%1.rvf").arg(n);
        ASSERT_EQ(helpdoc({"export", topic, dir.file("seite.txt"), "--force"}).status, 0);
        EXPECT_TRUE(readFile(dir.file("seite.txt")).startsWith("Seite " + QByteArray::number(n) + "\n")) << n;
    }
}

// However the source index is saved, the built one has to hold the same Windows-1252 bytes. The
// three sources differ only in their encoding, so one expected text serves them all.
TEST_F(HelpdocTool, AnIndexSavedAsUtf8BecomesWindows1252)
{
    // In Windows-1252 DC is Ü, FC is ü and E4 is ä, one byte each where UTF-8 needs two. The
    // literal is closed after \xDC because the "b" that follows is a hexadecimal digit too.
    const QByteArray windows1252 = "\t\xDC" "bersicht f\xFCr K\xE4" "ufer<>start\r\n\t\tFehler<>kapitel/fehler\r\n";
    const struct {
        const char *what;
        QByteArray source;
    } cases[] = {
        {"UTF-8", "\t\xC3\x9C" "bersicht f\xC3\xBCr K\xC3\xA4" "ufer<>start\r\n\t\tFehler<>kapitel/fehler\r\n"},
        {"UTF-8 with a byte-order mark",
         "\xEF\xBB\xBF\t\xC3\x9C" "bersicht f\xC3\xBCr K\xC3\xA4" "ufer<>start\r\n\t\tFehler<>kapitel/fehler\r\n"},
        {"Windows-1252", windows1252},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(dir.file("quelle/idx/idx.Tree"), c.source);
        const ToolRun built = helpdoc({"build", dir.file("quelle"), dir.file("hilfe"), "--force"});
        ASSERT_EQ(built.status, 0) << built.err.toStdString();
        EXPECT_EQ(readFile(dir.file("hilfe/idx/idx.Tree")), windows1252);
        const ToolRun checked = helpdoc({"check", dir.file("hilfe")});
        EXPECT_TRUE(checked.out.startsWith("Willkommen\n  Übersicht für Käufer  [start]\n")) << checked.out.toStdString();
        EXPECT_FALSE(checked.err.contains("UTF-8")) << checked.err.toStdString();
    }

    // Writes the UTF-8 source with the byte-order mark straight into the built folder, past the
    // conversion, to show that check notices such an index and warns.
    writeFile(dir.file("hilfe/idx/idx.Tree"), cases[1].source);
    const ToolRun clothed = helpdoc({"check", dir.file("hilfe")});
    EXPECT_TRUE(clothed.err.contains("Warnung: die Inhaltsdatei ist als UTF-8 gespeichert")) << clothed.err.toStdString();
}

// The page has three links to two different targets, and one warning is expected for all of them
// together, with the number of targets and the first as an example. The rest compares keeping
// links with turning them into text.
TEST_F(HelpdocTool, LinksAreReportedOncePerPageOrTakenAsText)
{
    writeFile(dir.file("quelle/verweise.md"), "Siehe [Handbuch](http://example.invalid/a) und [dort](b.html) "
                                               "und [nochmal](b.html).\n");
    const ToolRun built = helpdoc({"build", dir.file("quelle"), dir.file("hilfe")});
    EXPECT_EQ(built.status, 0) << built.err.toStdString();
    EXPECT_EQ(built.err.count("Verweise werden im Hilfefenster nicht verfolgt"), 1) << built.err.toStdString();
    EXPECT_TRUE(built.err.contains("verweise.md: Warnung: Verweise werden im Hilfefenster nicht verfolgt "
                                   "(2 Verweisziele, etwa „http://example.invalid/a“)"))
        << built.err.toStdString();
    const ToolRun checked = helpdoc({"check", dir.file("hilfe")});
    EXPECT_EQ(checked.err.count("Verweise werden im Hilfefenster nicht verfolgt"), 0); // not in the index

    const ToolRun kept = helpdoc({"import", dir.file("quelle/verweise.md"), dir.file("mit.rvf")});
    EXPECT_EQ(kept.err.count("Verweise werden im Hilfefenster nicht verfolgt"), 1) << kept.err.toStdString();
    // Import keeps the links by default in spite of the warning, so the target has to come back in
    // the exported HTML.
    ASSERT_EQ(helpdoc({"export", dir.file("mit.rvf"), dir.file("mit.html")}).status, 0);
    EXPECT_TRUE(readFile(dir.file("mit.html")).contains("href=\"http://example.invalid/a\""));

    // With --links text nothing is left to warn about. The words of a link stay, but neither its
    // target nor its underlining may remain.
    const ToolRun text = helpdoc({"import", dir.file("quelle/verweise.md"), dir.file("ohne.rvf"), "--links", "text"});
    EXPECT_EQ(text.status, 0);
    EXPECT_TRUE(text.err.isEmpty()) << text.err.toStdString();
    ASSERT_EQ(helpdoc({"export", dir.file("ohne.rvf"), dir.file("ohne.html")}).status, 0);
    const QByteArray html = readFile(dir.file("ohne.html"));
    EXPECT_FALSE(html.contains("href")) << html.toStdString();
    EXPECT_FALSE(html.contains("underline")) << html.toStdString();
    EXPECT_TRUE(html.contains("Handbuch"));

    // Check looks only at documents the index names. Before this line the page was missing there
    // and gave no warning; now it gives one, and the status is still 0.
    writeFile(dir.file("quelle/idx/idx.Tree"), "\tVerweise<>verweise\n");
    ASSERT_EQ(helpdoc({"build", dir.file("quelle"), dir.file("hilfe")}).status, 0);
    const ToolRun warned = helpdoc({"check", dir.file("hilfe")});
    EXPECT_EQ(warned.status, 0);
    EXPECT_EQ(warned.err.count("Verweise werden im Hilfefenster nicht verfolgt"), 1) << warned.err.toStdString();
    // --links does not belong to info, and "weg" is no value it accepts; both count as wrong use.
    EXPECT_EQ(helpdoc({"info", dir.file("ohne.rvf"), "--links", "text"}).status, 2);
    EXPECT_EQ(helpdoc({"import", dir.file("quelle/verweise.md"), dir.file("x.rvf"), "--links", "weg"}).status, 2);
}

// Plain text keeps the numbers of a list and puts a tab between the cells of a table row. The
// backslash in the HTML page's picture path has to be taken as a folder separator, and the picture
// is then listed with a forward slash.
TEST_F(HelpdocTool, TextExportKeepsRowsListsAndEndsWithALineBreak)
{
    writeFile(dir.file("quelle/fenster.html"), "<p>Bild: <img src=\"bilder\\plan.png\"></p>");
    ASSERT_EQ(helpdoc({"import", dir.file("quelle/kapitel/fehler.md"), dir.file("fehler.rvf")}).status, 0);
    ASSERT_EQ(helpdoc({"export", dir.file("fehler.rvf"), dir.file("fehler.txt")}).status, 0);
    EXPECT_EQ(QString::fromUtf8(readFile(dir.file("fehler.txt"))),
              "Nach einem Fehler\n1. Ruhe bewahren\n2. Sicherung prüfen\nDatei\tZweck\na.adt\tDaten\n");

    const ToolRun imported = helpdoc({"import", dir.file("quelle/fenster.html"), dir.file("fenster.rvf")});
    EXPECT_TRUE(imported.err.isEmpty()) << imported.err.toStdString();
    EXPECT_TRUE(helpdoc({"info", dir.file("fenster.rvf")}).out.contains("  bilder/plan.png: png, 30 × 20 Pixel"));
}

// A small German help folder built with its search index.
class SearchableHelp : public ::testing::Test {
protected:
    // The German words are chosen for the searches below: a plural, an umlaut and a compound. If
    // the build fails here, the fatal assertion keeps the test body from running, so only the real
    // cause is reported.
    void SetUp() override
    {
        writeFile(dir.file("quelle/idx/idx.Tree"), "\t\xC3\x9C" "bersicht<>uebersicht\n"
                                                   "\t\tEinstellungen<>einstellungen\n"
                                                   "\t\tSicherung<>kapitel/sicherung\n");
        writeFile(dir.file("quelle/uebersicht.md"), "# \xC3\x9C" "bersicht\n\nWas das Programm kann.\n");
        writeFile(dir.file("quelle/einstellungen.md"),
                  "# Einstellungen\n\nHier legen Sie fest, wie das Programm arbeitet.\n");
        writeFile(dir.file("quelle/kapitel/sicherung.md"),
                  "# Sicherung\n\nDie Sicherung liegt im Datenbankordner neben den Tabellen.\n");
        const ToolRun built = helpdoc({"build", dir.file("quelle"), help});
        ASSERT_EQ(built.status, 0) << built.err.toStdString();
    }

    const QString index() const { return help + "/idx/suchindex.db"; }

    // Must stay in front of `help`: members are initialised in the order of their declaration, and
    // `help` asks `dir` for its path.
    SandboxDir dir;
    const QString help = dir.file("hilfe");
};

// Every case names the result that has to come first. They cover a singular for a plural title,
// "ue" for "Ü", the second half of a compound, several words given as separate arguments, and a
// phrase in quotation marks, all without regard to capitals.
TEST_F(SearchableHelp, SearchFindsGermanWordFormsAndCompounds)
{
    const struct {
        QStringList query;
        const char *first; // the first result, with its place below it
    } cases[] = {
        {{"einstellung"}, "1. Einstellungen [einstellungen] "},
        {{"uebersicht"}, "1. Übersicht [uebersicht] "},
        {{"ordner"}, "1. Sicherung [kapitel/sicherung] "},
        {{"Sicherung", "datenbankordner"}, "1. Sicherung [kapitel/sicherung] "},
        {{"\"legen sie fest\""}, "1. Einstellungen [einstellungen] "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.query.join(' ').toStdString());
        const ToolRun run = helpdoc(QStringList {"search", help} + c.query);
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
        EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
        EXPECT_TRUE(run.out.startsWith(QString::fromUtf8(c.first))) << run.out.toStdString();
    }
    // Below the title come the place in the tree, here the parent entry, and then the passage with
    // the found word between asterisks. The whole compound is marked although only "ordner" was
    // asked for.
    const ToolRun placed = helpdoc({"search", help, "ordner"});
    EXPECT_TRUE(placed.out.contains(QString::fromUtf8("\n   Übersicht\n   Sicherung Die Sicherung liegt im "
                                                      "*Datenbankordner* neben den Tabellen.\n1 Treffer.\n")))
        << placed.out.toStdString();

    // "Programm" stands in two topics, so a limit of 1 cuts one off, and the last line has to say
    // so instead of giving a total.
    const ToolRun limited = helpdoc({"search", help, "programm", "--limit", "1"});
    EXPECT_EQ(limited.status, 0);
    EXPECT_TRUE(limited.out.endsWith("Die besten 1 Treffer; --limit zeigt mehr.\n")) << limited.out.toStdString();

    // An empty query and one of two quotation marks hold nothing to look for and end like an
    // unknown word: no results and status 1. Leaving the query out altogether is wrong use and
    // ends with 2.
    for (const char *nowhere : {"Zauberwort", "", "\"\""}) {
        const ToolRun none = helpdoc({"search", help, nowhere});
        EXPECT_EQ(none.status, 1) << nowhere;
        EXPECT_EQ(none.out, "0 Treffer.\n");
    }
    const ToolRun noFolder = helpdoc({"search", dir.file("nirgends"), "sicherung"});
    EXPECT_EQ(noFolder.status, 1);
    EXPECT_EQ(noFolder.err, QString::fromUtf8("helpdoc: Den Hilfeordner „%1“ gibt es nicht.\n").arg(dir.file("nirgends")));
}

// The index file is kept while topics and tree stay the same and is renewed when either changes.
// The steps change a page, then remove one, then change the tree alone.
TEST_F(SearchableHelp, BuildKeepsTheIndexUntilATopicChanges)
{
    const QDateTime written = QFileInfo(index()).lastModified();
    ASSERT_EQ(helpdoc({"build", dir.file("quelle"), help}).out, "0 Seiten umgewandelt, 3 unverändert.\n");
    // An unchanged time shows that the file was taken over and not written again with equal
    // content.
    EXPECT_EQ(QFileInfo(index()).lastModified(), written);

    writeFile(dir.file("quelle/einstellungen.md"), "# Einstellungen\n\nDas Farbschema des Fensters.\n");
    ASSERT_EQ(helpdoc({"build", dir.file("quelle"), help}).status, 0);
    EXPECT_TRUE(helpdoc({"search", help, "farbschema"}).out.startsWith("1. Einstellungen [einstellungen]"));

    // "Datenbankordner" stood only in the text of this page, so it can no longer be found once the
    // topic is gone.
    QFile::remove(dir.file("quelle/kapitel/sicherung.md"));
    ASSERT_EQ(helpdoc({"build", dir.file("quelle"), help}).status, 0);
    EXPECT_EQ(helpdoc({"search", help, "datenbankordner"}).status, 1);
    // The entry stays in the tree, so its title is still found, as in the viewer's own index.
    EXPECT_TRUE(helpdoc({"search", help, "sicherung"}).out.startsWith("1. Sicherung [kapitel/sicherung]"));

    // A changed tree alone changes the places; a control character in it never reaches the terminal.
    writeFile(dir.file("quelle/idx/idx.Tree"), "\tAllgemein\x1B[2J<>uebersicht\n\t\tEinstellungen<>einstellungen\n");
    ASSERT_EQ(helpdoc({"build", dir.file("quelle"), help}).out, "0 Seiten umgewandelt, 2 unverändert.\n");
    // Only the escape character is dropped. The "[2J" behind it stays as ordinary text, which a
    // terminal does not act upon.
    EXPECT_TRUE(helpdoc({"search", help, "farbschema"}).out.contains("\n   Allgemein[2J\n"));
}

// The search index belongs to the result of a build: if it cannot be written, the new topics are
// not put in place either, and the old folder with its old index remains.
TEST_F(SearchableHelp, AnIndexThatCannotBeWrittenFailsTheBuild)
{
    const QByteArray before = readFile(index());
    const QStringList names = namesIn(dir.path());
    writeFile(dir.file("quelle/einstellungen.md"), "# Einstellungen\n\nDas Farbschema des Fensters.\n");
    // Room for the topics, not for the index.
    const ToolRun run = helpdoc({"build", dir.file("quelle"), help},
                                [](QProcess &process) { limitFileSize(process, 8192); });
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.startsWith(QString::fromUtf8("helpdoc: Der Suchindex „%1“ kann nicht geschrieben werden: ")
                                       .arg(index())))
        << run.err.toStdString();
    EXPECT_EQ(readFile(index()), before);
    EXPECT_EQ(namesIn(dir.path()), names); // no working folder left beside it
    // The new word is in no topic of the folder, because the whole build was discarded. Status 1
    // here means "nothing found".
    EXPECT_EQ(helpdoc({"search", help, "farbschema"}).status, 1);
}

// An outdated or missing index is no problem in the sense of the exit code, since search can
// manage without it. Check tells of it and ends with 0; search says that it does without the
// stored index.
TEST_F(SearchableHelp, CheckTellsAMissingOrOutdatedIndexAndSearchBuildsItsOwn)
{
    const ToolRun current = helpdoc({"check", help});
    EXPECT_EQ(current.status, 0) << current.err.toStdString();
    EXPECT_TRUE(current.out.contains("Der Suchindex enthält 3 Themen und ist auf dem Stand.\n")) << current.out.toStdString();

    // A topic changed by hand: the index no longer says what the folder holds.
    writeFile(help + "/einstellungen.rvf", readFile(help + "/kapitel/sicherung.rvf"));
    const ToolRun outdated = helpdoc({"check", help});
    EXPECT_EQ(outdated.status, 0);
    EXPECT_TRUE(outdated.err.contains(
        QString::fromUtf8("helpdoc: %1: Warnung: der Suchindex ist älter als die Themen").arg(index())))
        << outdated.err.toStdString();
    const ToolRun ownIndex = helpdoc({"search", help, "datenbankordner"});
    EXPECT_EQ(ownIndex.status, 0);
    EXPECT_TRUE(ownIndex.err.contains("Warnung: der Suchindex ist älter als die Themen; gesucht wird wie in helpview"))
        << ownIndex.err.toStdString();
    // The stored index was made when this topic still had its old text, so the hit can only come
    // from the topics as they are now.
    EXPECT_TRUE(ownIndex.out.contains("[einstellungen]")) << ownIndex.out.toStdString();

    QFile::remove(index());
    // Unlike the outdated index, the missing one is reported on standard output, as information
    // and not as a warning.
    const ToolRun missing = helpdoc({"check", help});
    EXPECT_EQ(missing.status, 0);
    EXPECT_TRUE(missing.out.contains(QString::fromUtf8("Der Hilfeordner „%1“ hat keinen Suchindex; helpview baut ihn "
                                                       "beim ersten Suchen selbst.\n")
                                         .arg(help)))
        << missing.out.toStdString();
    const ToolRun withoutIndex = helpdoc({"search", help, "einstellung"});
    EXPECT_EQ(withoutIndex.status, 0);
    EXPECT_TRUE(withoutIndex.err.contains("hat keinen Suchindex; gesucht wird")) << withoutIndex.err.toStdString();
    EXPECT_FALSE(QFile::exists(index())); // searching never writes into the help folder
}

// A damaged index, other than a missing or outdated one, counts as a problem: check ends with 1
// and search refuses to go on. A build without --force has to repair it.
TEST_F(SearchableHelp, ADamagedIndexIsReportedAndRebuilt)
{
    const QByteArray intact = readFile(index());
    QByteArray garbage = intact;
    // Overwrites every seventh byte but spares the first and last 4096, so the file still begins
    // like an index and the damage lies inside. The first byte written, at 4096, becomes 0 and the
    // next, at 4103, becomes 217.
    for (qsizetype i = 4096; i < garbage.size() - 4096; i += 7)
        garbage[i] = char(i * 31);
    // An empty file and plain text have different messages. For the last case only the word
    // "Suchindex" is expected, because the exact message depends on where the damage is noticed.
    const struct {
        const char *what;
        QByteArray bytes;
        const char *reason;
    } cases[] = {
        {"an empty file", "", "ist kein Suchindex dieses Formats."},
        {"text", "kein Index\n", "ist nicht lesbar: die Datei ist beschädigt oder kein Suchindex."},
        {"cut short", intact.left(intact.size() / 2), "ist nicht lesbar"},
        {"overwritten inside", garbage, "Suchindex"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(index(), c.bytes);
        const ToolRun checked = helpdoc({"check", help});
        EXPECT_EQ(checked.status, 1);
        EXPECT_TRUE(checked.err.contains(QString::fromUtf8(c.reason))) << checked.err.toStdString();
        // The tree is still printed and its entries are counted; the index adds one problem to an
        // otherwise sound folder.
        EXPECT_TRUE(checked.out.endsWith("3 Einträge, 1 Problem.\n")) << checked.out.toStdString();
        const ToolRun searched = helpdoc({"search", help, "sicherung"});
        EXPECT_EQ(searched.status, 1);
        EXPECT_TRUE(searched.err.startsWith(QString::fromUtf8("helpdoc: "))) << searched.err.toStdString();
        EXPECT_TRUE(searched.err.contains(QString::fromUtf8(c.reason))) << searched.err.toStdString();
    }
    ASSERT_EQ(helpdoc({"build", dir.file("quelle"), help}).status, 0);
    EXPECT_EQ(helpdoc({"check", help}).status, 0);
    EXPECT_EQ(helpdoc({"search", help, "sicherung"}).status, 0);
}

// Pages as authors really write them: tags left open, tables in tables,
// pictures that are missing or on a web server, scripts, entities, both
// common character sets, a Markdown page with a table and a picture.
class AuthoredPages : public ::testing::Test {
protected:
    // Writes five pages that differ in character set and tidiness, and an index that names three
    // of them. Pages, pictures and addresses are chosen so that a wrong decoding, a script taken
    // for text or a picture from outside the source folder would show in the results.
    void SetUp() override
    {
        QImage picture(40, 25, QImage::Format_RGB32);
        picture.fill(Qt::darkBlue);
        QDir().mkpath(dir.file("quelle/bilder"));
        picture.save(dir.file("quelle/bilder/ablauf.png"), "PNG");
        // Windows-1252: Ä = C4, ö = F6, ü = FC, ß = DF, € = 80.
        writeFile(dir.file("quelle/alt.html"),
                  "<HTML><HEAD><META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=windows-1252\">"
                  "<TITLE>Alte Seite</TITLE><SCRIPT>document.write('Skripttext');</SCRIPT></HEAD><BODY>"
                  "<P>\xC4nderungen f\xFCr gro\xDF" "e Dateien kosten 5 \x80."
                  "<P>Zweiter Absatz <B>fett <I>und kursiv</B> offen"
                  "<P><IMG SRC=\"bilder/fehlt.png\"> <IMG SRC=\"http://example.invalid/logo.gif\" WIDTH=10>"
                  "<LI>Punkt ohne Liste<TABLE><TR><TD>Zelle ohne Ende<TD>zweite</TABLE>"
                  "<P>Ende der alten Seite</BODY></HTML>");
        // Declared ISO-8859-1 but written with the euro sign and quotation marks of Windows-1252.
        writeFile(dir.file("quelle/latin.html"),
                  "<html><head><meta http-equiv=\"content-type\" content=\"text/html; charset=iso-8859-1\">"
                  "</head><body><p>Preis 5 \x80 f\xFCr Gr\xF6\xDF" "e \x84zitiert\x93</p></body></html>");
        // Names no character set at all. The bytes F6, DF and 80 are no valid UTF-8 here and have
        // to come out as ö, ß and €.
        writeFile(dir.file("quelle/ohne.html"), "<p>Ohne Angabe: Gr\xF6\xDF" "e \x80 9</p>");
        // Asks for a style sheet and a script from a server and for two pictures outside the
        // source folder, among entities, nested tables and UTF-8 text. All these addresses have to
        // be left alone while the text around them is kept.
        writeFile(dir.file("quelle/neu.html"),
                  "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Neue Seite</title>"
                  "<link rel=\"stylesheet\" href=\"http://example.invalid/stil.css\">"
                  "<script src=\"http://example.invalid/app.js\"></script></head><body>"
                  "<h1>Gr\xC3\xB6\xC3\x9F" "e &amp; Ma\xC3\x9F" "e</h1>"
                  "<p>Entit&auml;ten: &Auml;&ouml;&uuml;&szlig; &euro;&nbsp;7 &#8364;8 &#x20AC;9 &lt;tag&gt;</p>"
                  "<table border=1><tr><td>au\xC3\x9F" "en<table border=1><tr><td>innen \xE2\x82\xAC</td></tr>"
                  "</table></td><td>rechts</td></tr></table>"
                  "<p><img src=\"bilder/ablauf.png\" alt=\"Ablauf\"> <img src=\"/etc/passwd\"> "
                  "<img src=\"../draussen.png\"></p><p>Schluss \xC3\xBC" "berall</p></body></html>");
        writeFile(dir.file("quelle/md/tabelle.md"),
                  "# \xC3\x9C" "bersicht der Gr\xC3\xB6\xC3\x9F" "en\n\n"
                  "| Datei | Gr\xC3\xB6\xC3\x9F" "e | Preis |\n|---|---:|---|\n"
                  "| kunden.adt | 12 MB | 3 \xE2\x82\xAC |\n| m\xC3\xBCll.adt | 1 MB | \xE2\x80\x93 |\n\n"
                  "![Ablauf](../bilder/ablauf.png)\n\nFu\xC3\x9F" "note mit *Betonung*.\n");
        writeFile(dir.file("quelle/idx/idx.Tree"),
                  "\tAlte Seite<>alt\r\n\tNeue Seite<>neu\r\n\t\t\xDC" "bersicht<>md/tabelle\r\n");
        // A real picture one level above the source folder. Because it exists, leaving it out can
        // only be due to its place and not to a missing file.
        QImage outside(5, 5, QImage::Format_RGB32);
        outside.fill(Qt::red);
        outside.save(dir.file("draussen.png"), "PNG");
    }

    // Gives the text of a built topic by way of a PDF; the test must have built "hilfe" before.
    // The slash in a name such as md/tabelle becomes a hyphen, so the PDF lies directly in the
    // sandbox and needs no subfolder, which export would not create.
    QString exported(const QString &topic)
    {
        const QString pdf = dir.file(QString(topic).replace('/', '-') + ".pdf");
        const ToolRun run = helpdoc({"export", dir.file("hilfe/" + topic + ".rvf"), pdf, "--force"});
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
        return pdfText(pdf);
    }

    SandboxDir dir;
};

TEST_F(AuthoredPages, BuildCheckAndPdfKeepTheTextAndFetchNothing)
{
    const ToolRun built = helpdoc({"build", dir.file("quelle"), dir.file("hilfe")});
    EXPECT_EQ(built.status, 0) << built.err.toStdString();
    EXPECT_EQ(built.out, "5 Seiten umgewandelt.\n");
    // Four pictures are left out for different reasons: missing, on a server, an absolute path,
    // and a path leading out of the source folder. Each has to be named in a warning, and the
    // build still succeeds.
    for (const char *warned : {"bilder/fehlt.png", "http://example.invalid/logo.gif", "/etc/passwd", "../draussen.png"})
        EXPECT_TRUE(built.err.contains(QString::fromUtf8(warned))) << warned << "\n" << built.err.toStdString();

    const ToolRun checked = helpdoc({"check", dir.file("hilfe")});
    EXPECT_EQ(checked.status, 0) << checked.err.toStdString();
    EXPECT_TRUE(checked.out.contains(QString::fromUtf8("    Übersicht  [md/tabelle]"))) << checked.out.toStdString();

    const QString old = exported("alt");
    for (const char *part : {"Änderungen für große Dateien kosten 5 €.", "und kursiv", "Zelle ohne Ende",
                             "Punkt ohne Liste", "Ende der alten Seite"})
        EXPECT_TRUE(old.contains(QString::fromUtf8(part))) << part << "\n" << old.toStdString();
    // The text of the script stands in the head of the page and must reach the reader neither as
    // code nor as the words it would have written.
    EXPECT_FALSE(old.contains("Skripttext"));
    EXPECT_FALSE(old.contains("document.write"));

    // In ISO-8859-1 the bytes 80, 84 and 93 are control characters. They become €, „ and “ only
    // when the page is read as Windows-1252 in spite of what it declares.
    EXPECT_TRUE(exported("latin").contains(QString::fromUtf8("Preis 5 € für Größe „zitiert“")));
    EXPECT_TRUE(exported("ohne").contains(QString::fromUtf8("Ohne Angabe: Größe € 9")));

    const QString fresh = exported("neu");
    // The euro sign is written in three ways that have to give the same character: by name, as the
    // decimal 8364 and as the hexadecimal 20AC, which is the same number.
    for (const char *part : {"Größe & Maße", "Entitäten: Äöüß € 7 €8 €9 <tag>", "außen", "innen €", "rechts",
                             "Schluss überall"})
        EXPECT_TRUE(fresh.contains(QString::fromUtf8(part))) << part << "\n" << fresh.toStdString();

    const QString markdown = exported("md/tabelle");
    for (const char *part : {"Übersicht der Größen", "kunden.adt", "3 €", "müll.adt", "Fußnote mit Betonung."})
        EXPECT_TRUE(markdown.contains(QString::fromUtf8(part))) << part << "\n" << markdown.toStdString();
    // The page lies in md/, so its ../bilder/ablauf.png still ends inside the source folder and is
    // embedded. The same "../" in neu.html, at the top of that folder, leads out of it.
    const ToolRun info = helpdoc({"info", dir.file("hilfe/md/tabelle.rvf")});
    EXPECT_TRUE(info.out.contains("Tabellen: 1")) << info.out.toStdString();
    EXPECT_TRUE(info.out.contains("eingebettete Bilder: 1")) << info.out.toStdString();
}

} // namespace
