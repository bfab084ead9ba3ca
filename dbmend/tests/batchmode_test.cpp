/*
 * Tests the batch mode from its arguments to its exit status, output and effect on the tables. One
 * group of tests replaces the rebuild by a fake that only records table names, so that prompts and
 * status codes can be checked on empty files. A second group runs ReconstructWith on real tables
 * and compares the report, the backup path and the file contents. The last group forks a child
 * that sends itself SIGTERM in the middle of a run, and the parent then examines the database it
 * left behind. The output streams are captured in memory or in files and must be flushed or closed
 * before they are read.
 */
#include "dbmend/core/batchmode.h"
#include "dbmend/core/databasefolder.h"
#include "dbmend/core/installation.h"
#include "dbmend/core/localaccess.h"
#include "dbmend/core/runstate.h"

#include "ads/index.h"
#include "rebuildfixture.h"

#include "qtprinters.h"
#include "sandbox.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

using namespace dbmend;

TEST(BatchArguments, ParsesTheRebuildOptionsAndRefusesOthers)
{
    struct Case { QStringList args; bool batch; QString folder; QString expert; bool yes; bool error; };
    // An argument with a leading dash selects the batch mode even when it is unknown, so a
    // mistyped option ends in an error instead of opening the window. Plain words alone leave the
    // choice with the window. Values read before the mistake are kept: "--rebuild /a --gibtsnicht"
    // still answers folder "/a" beside its error.
    const Case cases[] = {
        {{}, false, "", "", false, false},
        {{"Pelsaro"}, false, "", "", false, false},
        {{"--rebuild", "/daten/a"}, true, "/daten/a", "", false, false},
        {{"--rebuild", "/daten/a", "--expert", "/leer", "--yes"}, true, "/daten/a", "/leer", true, false},
        {{"--rebuild"}, true, "", "", false, true},
        {{"--rebuild", "/a", "--gibtsnicht"}, true, "/a", "", false, true},
        {{"--yes"}, true, "", "", true, true},
        {{"--rebuild", "/a", "/b", "--yes"}, true, "/a", "", true, true}, // B would be left out silently
        {{"-x"}, true, "", "", false, true},
        {{"irgendwas"}, false, "", "", false, false}, // the window ignores what it does not know
    };
    for (const Case &c : cases) {
        const TBatchOptions options = ParseBatchArguments(c.args);
        const QString what = c.args.join(' ');
        EXPECT_EQ(options.batch, c.batch) << what.toStdString();
        EXPECT_EQ(options.folder, c.folder) << what.toStdString();
        EXPECT_EQ(options.expertPath, c.expert) << what.toStdString();
        EXPECT_EQ(options.yes, c.yes) << what.toStdString();
        EXPECT_EQ(!options.error.isEmpty(), c.error) << what.toStdString();
    }
    EXPECT_TRUE(ParseBatchArguments({"--help"}).help);
}

namespace {

// Runs RunBatch with a fake rebuild on a folder of empty files. The output streams and the list of
// tables live as long as one test, so several calls of run() in a test add to the same text and
// the same list.
class BatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The installation folder lies outside the database folder, so what an earlier test left
        // there would otherwise carry over into this one.
        QDir(InstallationFolder()).removeRecursively();
        for (const char *name : {"db.md5", "KUNDEN.ADT", "KAPUTT.ADT"}) {
            QFile file(database.file(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        // The buffer and its size belong to the stream and are only up to date after a flush or a
        // close. That is why run() flushes both streams before anyone calls outText() or
        // errText().
        out = open_memstream(&outData, &outSize);
        err = open_memstream(&errData, &errSize);
    }
    void TearDown() override
    {
        // The streams are closed before their buffers are freed, because closing may still write
        // to a buffer or move it.
        std::fclose(out);
        std::fclose(err);
        std::free(outData);
        std::free(errData);
    }

    // Parses the arguments as the program does and runs the batch with the input as the user's
    // answers. Each call gets its own input stream, while the output goes on in the shared ones.
    int run(const QStringList &args, const char *input = "")
    {
        // The size includes the terminating zero, so that even the empty default input gives a
        // buffer of one byte; fmemopen may refuse a size of 0. The cast is harmless since mode "r"
        // does not write to the buffer.
        std::FILE *in = fmemopen(const_cast<char *>(input), std::strlen(input) + 1, "r");
        const TBatchIo io {out, err, in, false, [this](TRunUi &, ads::TAdsConnection &) -> TReconstructTable {
                               return [this](const QString &table, QString &, const std::function<void(const QString &)> &addError,
                                             const std::function<void()> &jobDone, TTableReport &report) {
                                   // Every attempt is recorded, so a table that fails is in this
                                   // list as well.
                                   rebuilt.append(table);
                                   report.rebuilt = !table.startsWith("KAPUTT");
                                   if (!report.rebuilt) {
                                       // The error goes two ways, into the table's report and
                                       // through addError into the messages of the whole run.
                                       // jobDone follows on failure as on success.
                                       report.errors << table + ": Datei beschädigt";
                                       addError(report.errors.last());
                                   }
                                   jobDone();
                                   return report.rebuilt;
                               };
                           }};
        const int status = RunBatch(ParseBatchArguments(args), io);
        std::fclose(in);
        std::fflush(out);
        std::fflush(err);
        return status;
    }

    QString outText() const { return QString::fromUtf8(outData, static_cast<qsizetype>(outSize)); }
    QString errText() const { return QString::fromUtf8(errData, static_cast<qsizetype>(errSize)); }

    SandboxDir database;
    QStringList rebuilt;
    std::FILE *out = nullptr;
    std::FILE *err = nullptr;
    char *outData = nullptr;
    char *errData = nullptr;
    size_t outSize = 0;
    size_t errSize = 0;
};

} // namespace

TEST_F(BatchTest, AFailingTableGivesStatus1AndTheReportNamesIt)
{
    EXPECT_EQ(run({"--rebuild", database.path(), "--yes"}), kBatchTableFailed);
    // Sorted because the order in which the folder lists its tables is not what this test is
    // about.
    rebuilt.sort();
    EXPECT_EQ(rebuilt, QStringList({"KAPUTT.ADT", "KUNDEN.ADT"}));
    EXPECT_TRUE(outText().contains("KAPUTT.ADT: Datei beschädigt"));
    EXPECT_TRUE(outText().contains("nicht vollständig"));
}

TEST_F(BatchTest, AllTablesRebuiltGivesStatus0)
{
    // KUNDEN.ADT is then the only table left, and the fake rebuilds it without an error.
    QFile::remove(database.file("KAPUTT.ADT"));
    EXPECT_EQ(run({"--rebuild", database.path(), "--yes"}), kBatchSucceeded);
    // The final message stands once, in the report, not also among the progress lines.
    EXPECT_EQ(outText().count("erfolgreich abgeschlossen"), 1);
    EXPECT_FALSE(errText().contains("erfolgreich"));
}

TEST_F(BatchTest, WithoutYesTheTerminalAnswerDecides)
{
    // A refused run answers the same status as a failed table, and the second run fails because of
    // KAPUTT.ADT. Only the list of rebuilt tables tells the two apart: empty after "n", two
    // entries after "j".
    EXPECT_EQ(run({"--rebuild", database.path()}, "n\n"), kBatchTableFailed);
    EXPECT_TRUE(rebuilt.isEmpty());
    EXPECT_TRUE(errText().contains("Fortfahren? [j/N]"));
    EXPECT_EQ(run({"--rebuild", database.path()}, "j\n"), kBatchTableFailed);
    EXPECT_EQ(rebuilt.size(), 2);
}

TEST_F(BatchTest, BadArgumentsAndFoldersWithoutMarkerGiveStatus2)
{
    // Without the marker db.md5 even complete arguments are refused. The two calls after it
    // already fail on their arguments, one for the missing folder and one for the unknown option.
    QFile::remove(database.file("db.md5"));
    EXPECT_EQ(run({"--rebuild", database.path(), "--yes"}), kBatchBadArguments);
    EXPECT_EQ(run({"--rebuild"}), kBatchBadArguments);
    EXPECT_EQ(run({"--rebuild", database.path(), "--falsch"}), kBatchBadArguments);
    EXPECT_TRUE(rebuilt.isEmpty());
}

TEST_F(BatchTest, HelpDescribesTheBatchModeAndVersionNamesTheProgram)
{
    EXPECT_EQ(run({"--help"}), kBatchSucceeded);
    EXPECT_TRUE(outText().contains("--rebuild ORDNER"));
    EXPECT_EQ(run({"--version"}), kBatchSucceeded);
    // The version text follows the help text in the same buffer, so "^" has to match at the start
    // of any line and not just at the start of the text.
    const QRegularExpression versionLine(QStringLiteral("^dbmend \\d+\\.\\d+(\\.\\d+)*\n"),
                                         QRegularExpression::MultilineOption);
    EXPECT_TRUE(outText().contains(versionLine));
    EXPECT_TRUE(rebuilt.isEmpty());
}

namespace {

// The batch mode on a database of real tables: the report's figures per table
// and the exit status.
class BatchRealTables : public RebuildFixture {
protected:
    void SetUp() override
    {
        // The base fixture comes first, since the lines below already use its database folder.
        RebuildFixture::SetUp();
        QDir(InstallationFolder()).removeRecursively();
        QFile marker(db.file("db.md5"));
        ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
        create(db.path(), "ARTIKEL.adt", "NR,INTEGER,4,0;NAME,CHARACTER,20,0;");
        auto artikel = open(db.path(), "ARTIKEL");
        fill(*artikel, {{1, "Schraube"}, {2, "Mutter"}});
    }

    // KUNDEN: an AUTOINC record 0, a deleted record, a record with a broken
    // date, a tag and a full-text index.
    void addDamagedKunden()
    {
        create(db.path(), "KUNDEN.adt", "NR,AUTOINC,,0;NAME,CHARACTER,20,0;NOTIZ,MEMO,,0;DATUM,DATE,,0;");
        {
            // The inner block ends the table object's scope before damageRecord changes bytes of
            // the same table.
            auto kunden = open(db.path(), "KUNDEN");
            // Of these five records a rebuild keeps three. Record 2 is left out for its AUTOINC
            // value 0 and record 4 for its broken date; Anna, the deleted Bert* and Dora remain.
            fill(*kunden, {{7, "Anna"}, {0, "Null"}, {8, "Bert*"}, {9, "Cora"}, {10, "Dora"}});
            ads::AdsCreateIndex(kunden->AdsHandle(), "", "NAME", "NAME", "", "", ads::ADS_DEFAULT, 0);
            ads::AdsFtsSettings fts;
            fts.field = "NOTIZ";
            ads::AdsCreateFTSIndex(kunden->AdsHandle(), "", "NOTIZ_FTS", fts);
        }
        damageRecord(db.path(), "KUNDEN", 4, 37, QByteArray("\x7f\x7f\x7f\x7f", 4)); // Cora's date
    }

    // Runs the batch with the real rebuild and leaves its output in `report` and its standard
    // error in `errors`. Without arguments it rebuilds the fixture's database with --yes, so no
    // question has to be answered.
    int runBatch(const QStringList &arguments = {})
    {
        char *outData = nullptr;
        size_t outSize = 0;
        std::FILE *out = open_memstream(&outData, &outSize);
        std::FILE *err = std::tmpfile();
        const TBatchIo io {out, err, stdin, false, [this](TRunUi &runUi, ads::TAdsConnection &runConnection) {
                               return ReconstructWith(settings, runUi, runConnection);
                           }};
        const int status =
            RunBatch(ParseBatchArguments(arguments.isEmpty() ? QStringList {"--rebuild", db.path(), "--yes"} : arguments), io);
        // The stream was written last and has to be repositioned before it can be read. At most
        // 4095 bytes are taken, which keeps a closing zero in the buffer; a longer text would be
        // cut off.
        std::rewind(err);
        char buffer[4096] = {};
        errors = QString::fromUtf8(buffer, qsizetype(std::fread(buffer, 1, sizeof buffer - 1, err)));
        std::fclose(out);
        std::fclose(err);
        // Read only after fclose, which brings outData and outSize up to date.
        report = QString::fromUtf8(outData, qsizetype(outSize));
        std::free(outData);
        return status;
    }

    // The backup path as the report prints it, with links in the database path resolved. The run
    // happens in this process, and the comparison relies on RunStamp() giving the same stamp
    // afterwards as during the run.
    QString backup() const { return QDir(db.path()).canonicalPath() + "/Backup-Rekonstrukt/" + RunStamp() + "/"; }

    QString report;
    QString errors;
};

} // namespace

TEST_F(BatchRealTables, TheReportGivesEachTablesFiguresAndAFailureGivesStatus1)
{
    addDamagedKunden();
    EXPECT_EQ(runBatch(), kBatchTableFailed);
    // Both tables count as rebuilt, yet the run fails because KUNDEN lost two of its five records.
    // Inside a table's block the errors stand without the table name, while the closing list puts
    // it in front.
    const QString expected =
        "ARTIKEL.adt: neu aufgebaut\n"
        "  Datensätze übernommen: 2, davon gelöscht: 0\n"
        "  Ausgelassen: 0 beschädigt, 0 mit AUTOINC 0\n"
        "  Indexe neu erstellt: 0\n"
        "  Volltextindexe neu erstellt: 0\n"
        "  Sicherung: " + backup() + " (ARTIKEL.adt)\n"
        "KUNDEN.adt: neu aufgebaut\n"
        "  Datensätze übernommen: 3, davon gelöscht: 1\n"
        "  Ausgelassen: 1 beschädigt (Datensatz 4), 1 mit AUTOINC 0\n"
        "  Indexe neu erstellt: 1 (NAME)\n"
        "  Volltextindexe neu erstellt: 1 (NOTIZ_FTS)\n"
        "  Sicherung: " + backup() + " (KUNDEN.adt, KUNDEN.adm, KUNDEN.adi)\n"
        "  Fehler: 1 beschädigter Datensatz wurde nicht übernommen\n"
        "  Fehler: 1 Datensatz mit dem AUTOINC-Wert 0 wurde nicht übernommen\n"
        "\n"
        "Folgende Fehler sind aufgetreten:\n\n"
        "KUNDEN.adt: 1 beschädigter Datensatz wurde nicht übernommen\n"
        "KUNDEN.adt: 1 Datensatz mit dem AUTOINC-Wert 0 wurde nicht übernommen\n\n"
        "Reparaturen waren nicht vollständig erfolgreich.\n"
        "Ergebnis: nicht vollständig erfolgreich (2 von 2 Tabellen neu aufgebaut, davon 1 mit Verlusten oder "
        "Hinweisen).\n";
    EXPECT_EQ(report, expected);
    auto kunden = open(db.path(), "KUNDEN");
    EXPECT_EQ(names(*kunden), QStringList({"Anna", "Bert*", "Dora"}));
}

TEST_F(BatchRealTables, AFailingTableIsReportedWithItsErrorAndUntouched)
{
    QFile broken(db.file("KAPUTT.adt"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("keine Tabelle");
    broken.close();
    EXPECT_EQ(runBatch(), kBatchTableFailed);
    EXPECT_TRUE(report.contains("ARTIKEL.adt: neu aufgebaut\n")) << report.toStdString();
    EXPECT_TRUE(report.contains("KAPUTT.adt: fehlgeschlagen\n  Fehler: ")) << report.toStdString();
    // The error's own "KAPUTT.adt: " prefix has to be removed below the table's heading, or the
    // name would stand there twice.
    EXPECT_FALSE(report.contains("Fehler: KAPUTT.adt")) << report.toStdString();
    EXPECT_EQ(bytes("KAPUTT.adt"), "keine Tabelle");
}

TEST_F(BatchRealTables, ACleanDatabaseGivesStatus0AndTheBackupFolder)
{
    EXPECT_EQ(runBatch(), kBatchSucceeded);
    EXPECT_TRUE(report.endsWith("Der Vorgang wurde erfolgreich abgeschlossen.\nEs wurde ein Backup der alten Daten "
                                "erzeugt:\nDas Sicherungsverzeichnis lautet\n" + backup()
                                + "\nWenn Sie mit dem Ergebnis zufrieden sind, kann das Sicherungsverzeichnis "
                                  "entfernt werden.\nErgebnis: erfolgreich, 1 Tabelle neu aufgebaut.\n"))
        << report.toStdString();
    EXPECT_TRUE(report.startsWith("ARTIKEL.adt: neu aufgebaut\n  Datensätze übernommen: 2, davon gelöscht: 0\n"));
}

TEST_F(BatchRealTables, AFolderOrExpertPathThatCannotServeIsRefusedBeforeAnythingStarts)
{
    QFile plain(db.file("datei.txt"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    // This folder exists but holds no table, which is a different refusal from a folder that does
    // not exist.
    QDir().mkpath(db.file("leer"));
    struct Case {
        QStringList arguments;
        QString message;
    };
    // Each case has one mistake only. The --expert cases use the valid database folder, so the run
    // gets past the check of that folder and fails on the expert path.
    const Case cases[] = {
        {{"--rebuild", db.file("fehlt"), "--yes"}, "dbmend: Den Ordner " + db.file("fehlt") + " gibt es nicht.\n"},
        {{"--rebuild", db.file("datei.txt"), "--yes"}, "dbmend: " + db.file("datei.txt") + " ist kein Ordner.\n"},
        {{"--rebuild", db.path(), "--expert", db.file("fehlt"), "--yes"},
         "dbmend: --expert " + db.file("fehlt") + ": den Ordner gibt es nicht.\n"},
        {{"--rebuild", db.path(), "--expert", db.file("leer"), "--yes"},
         "dbmend: --expert " + db.file("leer") + ": der Ordner enthält keine Tabellen (.adt).\n"},
    };
    const QByteArray before = bytes("ARTIKEL.adt");
    for (const Case &c : cases) {
        EXPECT_EQ(runBatch(c.arguments), kBatchBadArguments) << c.arguments.join(' ').toStdString();
        // Compared in full and not with contains(), so a question or a progress line printed
        // before the refusal would fail the test too.
        EXPECT_EQ(errors, c.message);
        EXPECT_EQ(report, "");
    }
    EXPECT_EQ(bytes("ARTIKEL.adt"), before);
}

TEST_F(BatchRealTables, ATableLeftUnchangedByAnErrorIsNamedAndTheRunFails)
{
    // A plain file takes the name of the backup folder, so that folder cannot be created. Without
    // a backup the table must stay as it is.
    QFile blocker(db.file("Backup-Rekonstrukt"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_EQ(runBatch(), kBatchTableFailed);
    EXPECT_TRUE(report.startsWith("ARTIKEL.adt: nicht verändert (ohne Sicherung abgebrochen: Das Verzeichnis "))
        << report.toStdString();
    EXPECT_TRUE(report.contains("ist eine Datei und kein Verzeichnis")) << report.toStdString();
    // The window's success message would contradict the exit code here.
    EXPECT_FALSE(report.contains("erfolgreich abgeschlossen")) << report.toStdString();
    EXPECT_TRUE(report.endsWith("Nicht verändert wegen eines Fehlers: ARTIKEL.adt.\n"
                                "Ergebnis: nicht vollständig erfolgreich (0 von 1 Tabelle neu aufgebaut, 1 wegen "
                                "eines Fehlers nicht verändert).\n"))
        << report.toStdString();
}

TEST_F(BatchRealTables, AFolderWithoutTablesIsSaidAndNothingStarts)
{
    QDir().mkpath(db.file("leer"));
    QFile marker(db.file("leer/db.md5"));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    // The marker is there, so the folder is accepted as a database and the status is that of a
    // failed run, not that of bad arguments.
    EXPECT_EQ(runBatch({"--rebuild", db.file("leer"), "--yes"}), kBatchTableFailed);
    EXPECT_TRUE(errors.contains("gibt es keine Tabellen (.adt); es wurde nichts verändert.")) << errors.toStdString();
    EXPECT_EQ(report, "");
}

TEST_F(BatchRealTables, ReportLinesWithLineBreaksOfTheirOwnAreIndentedWithoutCarriageReturns)
{
    TTableReport table;
    table.table = "KUNDEN.adt";
    // The message carries its table name, a blank before the break and a carriage return. The
    // report drops all three and indents the second line by four blanks, so that it stays visibly
    // part of the error.
    table.errors << "KUNDEN.adt: Die geänderte Tabelle kann nicht gespeichert werden: \r\nkein Platz mehr";
    const QString text = BatchReport({table}, "Folgende Fehler\r\nsind aufgetreten");
    EXPECT_FALSE(text.contains('\r')) << text.toStdString();
    EXPECT_TRUE(text.contains("  Fehler: Die geänderte Tabelle kann nicht gespeichert werden:\n    kein Platz mehr\n"))
        << text.toStdString();
}

TEST(BatchArguments, PelsaroFirstSkipsClosingTheLocalProgramsAsInTheWindow)
{
    // The word counts only as the first argument. In the second call it comes after the folder and
    // has no such effect.
    EXPECT_TRUE(ParseBatchArguments({"Pelsaro", "--rebuild", "/daten"}).skipLocalAccess);
    EXPECT_FALSE(ParseBatchArguments({"--rebuild", "/daten", "Pelsaro"}).skipLocalAccess);
    EXPECT_EQ(ParseBatchArguments({"Pelsaro", "--rebuild", "/daten"}).error, "");
}

namespace {

// A user whose terminal sends SIGTERM at one moment of the first table: the
// n-th progress step, or the progress window whose text begins with a prefix.
class SignallingUi : public FakeRunUi {
public:
    // Either trigger can be switched off: step 0 is never reached because the counter is raised
    // before it is compared, and an empty prefix is not looked for.
    SignallingUi(int atStep, QString atWindow) : atStep_(atStep), atWindow_(std::move(atWindow)) {}
    void ShowProgress(const QString &html, int, int, int) override
    {
        if (!atWindow_.isEmpty() && html.startsWith(atWindow_))
            signalOnce();
    }
    void StepProgress(const QString &, int) override
    {
        if (++steps_ == atStep_)
            signalOnce();
    }

private:
    void signalOnce()
    {
        // Sent once only, since several windows may begin with the same prefix and a second signal
        // would test something else.
        if (!sent_)
            ::raise(SIGTERM);
        sent_ = true;
    }
    int atStep_;
    QString atWindow_;
    int steps_ = 0;
    bool sent_ = false;
};

class BatchInterrupted : public BatchRealTables {
protected:
    // Runs the batch in a child process that receives SIGTERM at the moment;
    // answers its exit status and leaves its standard error in `errors`.
    int runSignalled(int atStep, const QString &atWindow)
    {
        const QString errFile = db.file("stderr.txt");
        // The signal must hit a process of its own, not the test program. The child works on a
        // copy of the memory, so its messages can reach the parent only through the file.
        const pid_t child = ::fork();
        if (child == 0) {
            std::FILE *err = std::fopen(QFile::encodeName(errFile).constData(), "w");
            std::FILE *out = std::fopen("/dev/null", "w");
            SignallingUi signalling(atStep, atWindow);
            const TBatchIo io {out, err, stdin, false,
                               [this, &signalling](TRunUi &, ads::TAdsConnection &runConnection) {
                                   // The interface RunBatch offers is ignored in favour of the
                                   // signalling one. RunBatch's own messages still go to `err`.
                                   return ReconstructWith(settings, signalling, runConnection);
                               }};
            const int status = RunBatch(ParseBatchArguments({"--rebuild", db.path(), "--yes"}), io);
            // _exit does not flush open streams, so the messages would be lost without this close.
            // It is used because the child must not run the exit handlers it inherited from the
            // test program.
            std::fclose(err);
            ::_exit(status);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        errors = QString::fromUtf8(bytes(errFile));
        QFile::remove(errFile);
        // A child killed by the signal itself gives -1, which keeps it apart from one that handled
        // the signal and ended with a status.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

} // namespace

TEST_F(BatchInterrupted, ASignalGivesUpTheTableBeforeItsSwitchOrFinishesTheSwitchAndEndsTheRun)
{
    create(db.path(), "KUNDEN.adt", kKunden);
    fill(*open(db.path(), "KUNDEN"), {{-1, "Anna"}, {-1, "Bert"}});
    // The checks below take tables[0] as the table the run handles first, so they depend on the
    // run using the order of EnumerateTables.
    const QStringList tables = EnumerateTables(db.path() + "/");
    ASSERT_EQ(tables.size(), 2);
    const struct {
        const char *moment;
        int atStep;
        QString atWindow;
        bool firstRebuilt;
    } cases[] = {
        {"during the copy", 2, QString(), false},
        {"during the switch", 0, "Geänderte Dateien", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.moment);
        // Clears the backups of the previous case, so that a run folder found below can only come
        // from this one. The tables need no reset, as each case must leave their bytes as they
        // were.
        QDir(db.path() + "/Backup-Rekonstrukt").removeRecursively();
        const QByteArray first = bytes(tables[0]), second = bytes(tables[1]);

        // The status follows the shell's convention for a signal: 128 + 15 = 143 for SIGTERM.
        EXPECT_EQ(runSignalled(c.atStep, c.atWindow), 128 + SIGTERM);
        EXPECT_EQ(bytes(tables[0]), first); // old or rebuilt (a clean table comes back byte for byte), never mixed
        EXPECT_EQ(bytes(tables[1]), second);
        const QStringList runs = QDir(db.path() + "/Backup-Rekonstrukt").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        // The name of the child's run folder is looked up, not computed. A missing folder and one
        // without the first table both mean that this table was not switched.
        EXPECT_EQ(runs.size() == 1 && QFile::exists(db.path() + "/Backup-Rekonstrukt/" + runs.value(0) + "/" + tables[0]),
                  c.firstRebuilt);
        const QString done = c.firstRebuilt ? tables[0] : QStringLiteral("keine");
        const QString left = c.firstRebuilt ? tables[1] : tables[0] + ", " + tables[1];
        EXPECT_TRUE(errors.contains("dbmend: Der Lauf wurde durch SIGTERM unterbrochen. Neu aufgebaut: " + done
                                    + ". Unverändert: " + left + "."))
            << errors.toStdString();
        EXPECT_EQ(leftoverTempFolders(), QStringList());
        // Neither the new files nor the marks of a switch may stay behind in the database folder.
        EXPECT_EQ(QDir(db.path()).entryList({"*.neu", "*.wechsel"}), QStringList());
        EXPECT_FALSE(QFile::exists(StoppedRecordPath())); // the service programs were started again
    }
}
