/*
 * Runs the adt and mkdemo programs as child processes and compares exit status, standard output
 * and standard error with the expected German texts; the last tests also call the CSV and value
 * functions directly. Most tests use a fixture that gives each a fresh folder, an empty table and
 * a CSV file of three records. What a command did to a table is then read back with the tool's own
 * export, info and verify. Some tests patch bytes in the table file to make damage the tool would
 * not write itself. Status 0 stands for success, 1 for a job that failed and 2 for a wrong call.
 */
#include "csv.h"
#include "qtprinters.h"
#include "values.h"
#include "sandbox.h"

#include "ads/file/mappedfile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <optional>

#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// What a finished child process left. The texts are decoded as UTF-8, which is how they are
// compared with the literals in this file.
struct AdtRun {
    int status;
    QString out;
    QString err;
};

// Where the tool writes: its standard output into a file (such as
// /dev/full), files no larger than a limit (a disk that fills up).
struct Surroundings {
    // Empty means that the output is collected in AdtRun::out. With a file set here, that text
    // stays empty.
    QString standardOutput;
    // In bytes, for each single file the child writes, not for their sum.
    rlim_t fileSizeLimit = RLIM_INFINITY;
};

// Starts the program directly, without a shell, so arguments with spaces, quotes or line breaks
// arrive as they stand.
AdtRun runTool(const char *binary, const QStringList &args, const Surroundings &around = {})
{
    QProcess process;
    if (!around.standardOutput.isEmpty())
        process.setStandardOutputFile(around.standardOutput);
    // Copied into a local value because the modifier runs in the child, between fork and exec,
    // where the limit has to be at hand without any further work.
    const rlim_t limit = around.fileSizeLimit;
    process.setChildProcessModifier([limit] {
        // A write beyond the limit brings the signal SIGXFSZ, which ends a process by default. The
        // tests expect a message and status 1, so the tools have to outlive the signal and report
        // the failed write.
        const rlimit size{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &size);
    });
    process.start(QString::fromUtf8(binary), args);
    process.waitForFinished(60000);
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

AdtRun adt(const QStringList &args, const Surroundings &around = {})
{
    return runTool(ADT_BINARY, args, around);
}

// A file that cannot be opened gives an empty array, so a comparison with expected contents then
// fails.
QByteArray readBytes(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// Replaces the file and writes the bytes as given. Line ends are not translated, which matters
// because the tests mix LF and CR LF on purpose.
void writeText(const QString &path, const QByteArray &text)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(text);
}

// Includes hidden entries and folders, so that a forgotten work file or work folder shows up. The
// fixed order, with upper case before lower case, allows comparing two listings.
QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

// Each test gets its own folder with the empty table KUNDEN.adt and the file in.csv, which is not
// imported yet. Tests that need records import it themselves and then have the records 1 Müller, 2
// Schmidt and 3 Weber.
class AdtTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        table = dir.file("KUNDEN.adt");
        ASSERT_EQ(adt({"create", table, kFields}).status, 0);
        csv = dir.file("in.csv");
        // The rows cover an umlaut, a quoted field with line break, comma and doubled quotes, a
        // negative number and empty fields. The header ends with CR LF and the rows with LF. NR is
        // left out, so the table's counter numbers the records.
        writeText(csv, "NAME,BETRAG,DATUM,NOTIZ,AKTIV\r\n"
                       "Müller,12.50,01.07.2008,\"Zeile 1\nZeile 2, mit \"\"Zitat\"\"\",J\n"
                       "Schmidt,-3,24.12.2024,,N\n"
                       "Weber,,,,\n");
    }

    // An empty table of the same fields.
    QString emptyCopy()
    {
        const QString copy = dir.file("KOPIE.adt");
        EXPECT_EQ(adt({"create", copy, kFields}).status, 0);
        return copy;
    }

    // Each field is given as name, type, length and decimals, closed by a semicolon. The tests
    // that patch the file derive their offsets from this list, so a change here means
    // recalculating them.
    static constexpr const char *kFields = "NR,AUTOINC,,0;NAME,CHARACTER,40,0;BETRAG,NUMERIC,10,2;DATUM,DATE,,0;"
                                           "NOTIZ,MEMO,,0;AKTIV,LOGICAL,,0;";
    SandboxDir dir;
    QString table;
    QString csv;
};

// Exports what was imported, imports that export into a second table and expects the same text
// again.
TEST_F(AdtTool, ImportExportRoundTrip)
{
    const AdtRun imported = adt({"import", table, csv});
    ASSERT_EQ(imported.status, 0) << imported.err.toStdString();
    const AdtRun exported = adt({"export", table});
    EXPECT_EQ(exported.status, 0);
    // The export writes values in one form: -3 becomes -3.00 for a field with two decimals, and
    // records end with CR LF. The line break inside the memo stays a plain LF.
    EXPECT_EQ(exported.out, "NR,NAME,BETRAG,DATUM,NOTIZ,AKTIV\r\n"
                            "1,Müller,12.50,01.07.2008,\"Zeile 1\nZeile 2, mit \"\"Zitat\"\"\",J\r\n"
                            "2,Schmidt,-3.00,24.12.2024,,N\r\n"
                            "3,Weber,,,,\r\n");
    writeText(dir.file("again.csv"), exported.out.toUtf8());
    const QString copy = emptyCopy();
    ASSERT_EQ(adt({"import", copy, dir.file("again.csv")}).status, 0);
    EXPECT_EQ(adt({"export", copy}).out, exported.out);
    // This import brought its own numbers 1 to 3, and the counter has to move past them.
    EXPECT_TRUE(adt({"info", copy}).out.contains("Nächster AUTOINC:  4"));
}

// A rebuild leaves a record with the number 0 out, and a number names one
// record: such values never get in, and a row that leaves the field empty
// takes the counter's next number.
TEST_F(AdtTool, ImportRefusesAutoincValuesBelowOneOrHeldTwice)
{
    // The counter gives 1, the explicit 7 moves it on, and the last row gets 8. The next free
    // number is then 9, on which the cases below rely.
    writeText(csv, "NR,NAME\n,Erster\n7,Sieben\n,Acht\n");
    ASSERT_EQ(adt({"import", table, csv}).status, 0);
    const struct { const char *lines; const char *mentions; } cases[] = {
        {"NR,NAME\n9,A\n0,B\n", "Zeile 3 (2. Datensatz der CSV-Datei), Feld NR: der AUTOINC-Wert 0 ist kleiner als 1"},
        {"NR,NAME\n-4,A\n", "Zeile 2 (1. Datensatz der CSV-Datei), Feld NR: der AUTOINC-Wert -4 ist kleiner als 1"},
        {"NR,NAME\n9,A\n7,B\n", "Zeile 3 (2. Datensatz der CSV-Datei), Feld NR: den AUTOINC-Wert 7 hat schon Datensatz 2 "
                                 "der Tabelle."},
        {"NR,NAME\n20,A\n21,B\n20,C\n", "Zeile 4 (3. Datensatz der CSV-Datei), Feld NR: den AUTOINC-Wert 20 hat schon "
                                         "Zeile 2."},
        {"NR,NAME\n,A\n9,B\n", "Zeile 3 (2. Datensatz der CSV-Datei), Feld NR: den AUTOINC-Wert 9 erhält schon Zeile 2, "
                                "die das Feld leer lässt, vom Zähler der Tabelle."},
        {"NR,NAME\n30,A\n30,B\n0,C\n", "Zeile 3 (2. Datensatz der CSV-Datei), Feld NR: den AUTOINC-Wert 30"},
    };
    for (const auto &c : cases) {
        writeText(dir.file("a.csv"), c.lines);
        const AdtRun run = adt({"import", table, dir.file("a.csv")});
        EXPECT_EQ(run.status, 1) << c.lines;
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.mentions)) && run.err.contains("Nichts wurde importiert"))
            << run.err.toStdString();
    }
    // The refused files used up no numbers: the first row still gets 9. The explicit 12 moves the
    // counter, so the last row gets 13.
    writeText(csv, "NR,NAME\n,Neun\n12,Zwoelf\n,Dreizehn\n");
    ASSERT_EQ(adt({"import", table, csv}).status, 0);
    EXPECT_TRUE(adt({"export", table}).out.endsWith("1,Erster,,,,\r\n7,Sieben,,,,\r\n8,Acht,,,,\r\n9,Neun,,,,\r\n"
                                                    "12,Zwoelf,,,,\r\n13,Dreizehn,,,,\r\n"));
    EXPECT_EQ(adt({"verify", table}).status, 0);
}

// A table whose numbers a rebuild would lose (written by another program,
// or through an integer field the header then calls AUTOINC) is reported.
TEST(AdtVerify, ReportsAutoincValuesBelowOneHeldTwiceOrAheadOfTheCounter)
{
    SandboxDir dir;
    const QString table = dir.file("T.adt");
    ASSERT_EQ(adt({"create", table, "NR,INTEGER,,0;NAME,CHARACTER,10,0;"}).status, 0);
    // A plain integer field accepts 0, -1 and the repeated 3, which an AUTOINC field refuses on
    // import.
    writeText(dir.file("t.csv"), "NR,NAME\n0,A\n3,B\n3,C\n-1,D\n2,E\n");
    ASSERT_EQ(adt({"import", table, dir.file("t.csv")}).status, 0);
    {
        QFile file(table);
        // The first field's description starts after the 400 bytes of the file header, so the
        // patched bytes lie at 529. The inner block closes the file, and so writes the change out,
        // before verify reads it.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite) && file.seek(400 + 129));
        file.write("\x0f\x00", 2); // the first field becomes AUTOINC; the counter stays at 1
    }
    const AdtRun run = adt({"verify", table});
    EXPECT_EQ(run.status, 1);
    // Records 1 to 5 hold 0, 3, 3, -1 and 2. Values below 1 are listed first, then the repeated
    // number with the record that had it earlier, and last the counter, which stands at 1 although
    // 3 is in use.
    EXPECT_EQ(run.out, "T.adt: 4 Befunde:\n"
                       "- Datensatz 1, Feld NR: der AUTOINC-Wert ist 0; ein Neuaufbau lässt diesen Datensatz weg.\n"
                       "- Datensatz 4, Feld NR: der AUTOINC-Wert -1 ist kleiner als 1.\n"
                       "- Datensatz 3, Feld NR: den AUTOINC-Wert 3 hat schon Datensatz 2.\n"
                       "- Feld NR: der Zähler im Tabellenkopf steht auf 1, Datensatz 3 hat aber schon den AUTOINC-Wert 3; "
                       "die nächsten Sätze bekämen Werte, die es schon gibt.\n");
}

// The import is all or nothing: valid rows before a faulty one are not stored either.
TEST_F(AdtTool, AFailingLineIsNamedAndNothingStays)
{
    writeText(csv, "NAME,DATUM\nGut,01.01.2020\nAuch gut,02.01.2020\nSchlecht,31.02.2020\n");
    const AdtRun run = adt({"import", table, csv});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.contains("Zeile 4") && run.err.contains("DATUM")) << run.err.toStdString();
    EXPECT_TRUE(adt({"info", table}).out.contains("Datensätze:        0"));
    writeText(csv, "NAME,UNBEKANNT\nA,B\n");
    EXPECT_TRUE(adt({"import", table, csv}).err.contains("UNBEKANNT"));
}

// Checks a unique index against rows of the same file as well as records already stored, and which
// fault is named when there are several.
TEST_F(AdtTool, AUniqueViolationInTheFileOrAgainstTheTableStoresNothing)
{
    ASSERT_EQ(adt({"import", table, csv}).status, 0);
    // The index works on upper case text, so "neu" and "Neu" are the same key, and "weber"
    // collides with record 3.
    ASSERT_EQ(adt({"index", table, "NAMEN", "UPPER(NAME)", "--unique"}).status, 0);
    // The row named is the first that a check row by row would stop at.
    const struct { const char *lines; QStringList mentions; } cases[] = {
        {"NAME\nNeu\nNoch neu\nneu\n", {"Zeile 4 (3. Datensatz", "steht schon in Zeile 2."}},
        {"NAME\nNeu\nNoch neu\nweber\n", {"Zeile 4", "Datensatz 3"}}, // already in the table
        {"NAME\nA\nB\nb\na\nB\n", {"Zeile 4 (3. Datensatz", "\"B\"", "steht schon in Zeile 3."}},
        {"NAME,DATUM\nNeu,01.01.2020\nneu,01.01.2020\nX,31.02.2020\n", {"Zeile 3", "steht schon in Zeile 2."}},
        {"NAME,DATUM\nNeu,31.02.2020\nneu,01.01.2020\n", {"Zeile 2", "DATUM"}},
        {"NAME\nNeu\nneu\nWeber\n", {"Zeile 3", "steht schon in Zeile 2."}}, // before the row the table has
    };
    for (const auto &c : cases) {
        writeText(dir.file("u.csv"), c.lines);
        const AdtRun run = adt({"import", table, dir.file("u.csv")});
        EXPECT_EQ(run.status, 1);
        for (const QString &mention : c.mentions)
            EXPECT_TRUE(run.err.contains(mention)) << mention.toStdString() << " in " << run.err.toStdString();
        EXPECT_TRUE(run.err.contains("Nichts wurde importiert")) << run.err.toStdString();
        // Checked after each refused file, so rows stored by one case cannot go unnoticed until
        // the next.
        EXPECT_TRUE(adt({"info", table}).out.contains("Datensätze:        3"));
    }
    EXPECT_EQ(adt({"verify", table}).status, 0);
}

// The tool run as an ordinary user, for whom the folders' permissions count.
AdtRun runAsOrdinaryUser(const char *binary, const QStringList &args)
{
    QProcess process;
    process.setChildProcessModifier([] {
        // The group has to change first: once the user is no longer root, setgid would not be
        // permitted. The child leaves with _exit and status 99, which callers take as a sign that
        // the switch failed, and skip the test.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(99);
    });
    process.start(QString::fromUtf8(binary), args);
    process.waitForFinished(60000);
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

// Covers two reasons why a folder cannot be made: a file stands in the way, and the rights are
// missing.
TEST(MkdemoTool, NamesTheFolderItCannotCreateAndWhy)
{
    SandboxDir dir;
    writeText(dir.file("datei"), "x");
    // The path leads through the file "datei". The message has to name that part of the path, not
    // the demo folder below it.
    const AdtRun onFile = runTool(MKDEMO_BINARY, {dir.file("datei/demo")});
    EXPECT_EQ(onFile.status, 1);
    EXPECT_EQ(onFile.err, QStringLiteral("mkdemo: Der Ordner %1 kann nicht angelegt werden: dort liegt eine Datei "
                                         "dieses Namens.\n").arg(dir.file("datei")));
    // The part above has already run by now; only the part with another user needs root.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    QDir(dir.path()).mkdir("fremd");
    // A temporary folder is open to its owner only. The other user needs to read and enter it, so
    // that the refusal comes from "fremd", which belongs to root.
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                          | QFileDevice::ReadOther | QFileDevice::ExeOther);
    const AdtRun denied = runAsOrdinaryUser(MKDEMO_BINARY, {dir.file("fremd/demo")});
    if (denied.status == 99)
        GTEST_SKIP() << "cannot act as another user";
    EXPECT_EQ(denied.status, 1);
    EXPECT_EQ(denied.err, QStringLiteral("mkdemo: Der Ordner %1 kann nicht angelegt werden: keine Berechtigung.\n")
                              .arg(dir.file("fremd/demo"))) << denied.err.toStdString();
}

// A replacement that fails halfway must leave the existing installation usable, and lost output
// must not look like success.
TEST(MkdemoTool, AFullDiskLeavesTheOldInstallationAndFailedOutputIsAFailure)
{
    SandboxDir dir;
    const QString root = dir.file("demo");
    ASSERT_EQ(runTool(MKDEMO_BINARY, {root}).status, 0);
    const QString table = root + "/daten/Mustermann Bau/KUNDEN.adt";
    const QByteArray before = readBytes(table);
    // Allows 16384 bytes per file, which is too little for at least one file of the demo, so the
    // forced rebuild has to stop.
    const AdtRun full = runTool(MKDEMO_BINARY, {"--force", root}, Surroundings{{}, 16 * 1024});
    EXPECT_EQ(full.status, 1);
    EXPECT_TRUE(full.err.contains("die Datei wäre größer, als das System erlaubt")) << full.err.toStdString();
    // The old table is compared byte for byte, and the listing after it shows that no work files
    // were left beside it.
    EXPECT_EQ(readBytes(table), before);
    EXPECT_EQ(filesIn(root + "/daten/Mustermann Bau"),
              QStringList({"ARTIKEL.adi", "ARTIKEL.adm", "ARTIKEL.adt", "KUNDEN.adi", "KUNDEN.adm", "KUNDEN.adt",
                           "RECHNUNG.adi", "RECHNUNG.adm", "RECHNUNG.adt", "db.md5"}));
    // Writing to /dev/full fails as on a full disk. Even --help has to report that with status 1.
    for (const QStringList &args : {QStringList{"--force", root}, QStringList{"--help"}}) {
        const AdtRun run = runTool(MKDEMO_BINARY, args, Surroundings{QStringLiteral("/dev/full")});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "mkdemo: Die Ausgabe kann nicht geschrieben werden: kein Platz mehr auf dem Datenträger.\n");
    }
    // Wrong calls give status 2 and a pointer to --help, which tells them apart from the failures
    // with status 1 above.
    const struct { QStringList args; const char *err; } usage[] = {
        {{}, "mkdemo: kein Zielordner angegeben; siehe mkdemo --help\n"},
        {{"a", "b"}, "mkdemo: nur ein Zielordner, nicht 2; siehe mkdemo --help\n"},
        {{"--bogus", "a"}, "mkdemo: unbekannte Option \"--bogus\"; siehe mkdemo --help\n"},
    };
    for (const auto &c : usage) {
        const AdtRun run = runTool(MKDEMO_BINARY, c.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, QString::fromUtf8(c.err));
    }
}

// Deleting only marks a record: the ordinary export leaves it out, while --deleted still shows it
// with its values.
TEST_F(AdtTool, DeleteAndExportWithDeleted)
{
    ASSERT_EQ(adt({"import", table, csv}).status, 0);
    ASSERT_EQ(adt({"delete", table, "2"}).status, 0);
    // Three line ends are the header and the records 1 and 3. The line break inside Müller's memo
    // is a plain LF and is not counted.
    EXPECT_EQ(adt({"export", table}).out.count("\r\n"), 3);
    // The extra first column holds 1 for a deleted record and 0 for the others, so Schmidt's line
    // starts with "1,2," and Weber's with "0,3,".
    const AdtRun all = adt({"export", table, "--deleted"});
    EXPECT_TRUE(all.out.startsWith("_deleted,NR,")) << all.out.toStdString();
    EXPECT_TRUE(all.out.contains("\r\n1,2,Schmidt,"));
    EXPECT_TRUE(all.out.contains("\r\n0,3,Weber,"));
    const AdtRun info = adt({"info", table});
    EXPECT_TRUE(info.out.contains("Gelöschte Sätze:   1"));
    // The number of a deleted record is not given out again.
    EXPECT_TRUE(info.out.contains("Nächster AUTOINC:  4"));
    EXPECT_TRUE(info.out.contains("AUTOINC") && info.out.contains("NUMERIC"));
    EXPECT_EQ(adt({"delete", table, "9"}).status, 1);
}

// Damages three places in the file at once and expects a finding for each, so verify must not stop
// at the first.
TEST_F(AdtTool, VerifyListsFindings)
{
    ASSERT_EQ(adt({"import", table, csv}).status, 0);
    EXPECT_EQ(adt({"verify", table}).status, 0);
    QFile file(table);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // The records start behind the file header of 400 bytes and 200 bytes for each of the six
    // fields, at 1600.
    const int data = 400 + 6 * 200;
    // Five leading bytes, the first of them the status, then NR 4, NAME 40, BETRAG 10, DATUM 4,
    // NOTIZ 8 and AKTIV 1 make 72 bytes. Record 2 therefore starts at 1672 and record 3 at 1744.
    const int record = 5 + 4 + 40 + 10 + 4 + 8 + 1;
    file.seek(data + record * 1);
    file.write("\x07", 1);                   // status byte of record 2
    // The memo reference lies behind the first four fields, 63 bytes into the record, so record 1
    // has it at 1663.
    file.seek(data + record * 0 + 5 + 4 + 40 + 10 + 4);
    // Read with the low byte first this is 2147483647, a block far beyond the end of the small
    // memo file.
    file.write("\xff\xff\xff\x7f", 4);       // memo block of record 1
    file.resize(file.size() - 10);           // record 3 cut short
    file.close();
    const AdtRun run = adt({"verify", table});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.out.startsWith("KUNDEN.adt: 3 Befunde:\n")) << run.out.toStdString();
    EXPECT_EQ(run.out.count("KUNDEN.adt"), 1) << run.out.toStdString(); // the table is named once
    EXPECT_TRUE(run.out.contains("NOTIZ") && run.out.contains("Status 7") && run.out.contains("3 Datensätze"));
    // The number of records is kept at byte 24 of the file header.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite) && file.seek(24));
    file.write("\0\0\0\0", 4);              // the header counts none of the complete records
    file.close();
    const AdtRun behind = adt({"verify", table});
    EXPECT_TRUE(behind.out.contains("Hinter den 0 gezählten Datensätzen steht 1 weiterer")) << behind.out.toStdString();
    // Six bytes cannot hold even the file header; verify has to report that instead of reading on.
    writeText(table, "kaputt");
    EXPECT_EQ(adt({"verify", table}).status, 1);
}

// Two records that refer to one memo value are a finding even when one of them is deleted.
TEST_F(AdtTool, VerifyNamesAMemoValueThatADeletedRecordSharesWithAnother)
{
    ASSERT_EQ(adt({"import", table, csv}).status, 0);
    ASSERT_EQ(adt({"delete", table, "2"}).status, 0);
    QFile file(table);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const int data = 400 + 6 * 200;
    const int record = 5 + 4 + 40 + 10 + 4 + 8 + 1;
    // The same distance of 63 bytes from the record's start as in the test above.
    const int memo = 5 + 4 + 40 + 10 + 4;
    ASSERT_TRUE(file.seek(data + memo));
    const QByteArray reference = file.read(8);   // memo block and length of record 1
    // Record 2 has its reference at 1600 + 72 + 63 = 1735. A new seek is needed because the read
    // has moved the position.
    ASSERT_TRUE(file.seek(data + record + memo));
    file.write(reference);                       // the deleted record 2 points at the same value
    file.close();
    const AdtRun run = adt({"verify", table});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.out.contains("Datensatz 2, Feld NOTIZ: der Memoverweis") &&
                run.out.contains("zeigt auf denselben Wert wie Datensatz 1.")) << run.out.toStdString();
}

// Holds the rules for error texts: one line on standard error, nothing on standard output, and the
// pointer to --help exactly when the status is 2.
TEST_F(AdtTool, ErrorsGoToStandardErrorAndUsageErrorsTakeOneLine)
{
    // Unknown field types and missing files are failures of the job and give 1. Unknown commands,
    // options and counts of arguments that do not fit give 2, as does a record number that is not
    // a number.
    const struct { QStringList args; int status; const char *mentions; } cases[] = {
        {{"info", dir.file("FEHLT.adt")}, 1, "FEHLT.adt"},
        {{"create", dir.file("X.adt"), "A,BOGUS,1,0;"}, 1, "BOGUS"},
        {{"create", dir.file("R.adt"), "A,RAW,4,0;"}, 1, "Typ RAW belegt im Satz immer 8 Bytes"},
        {{"import", table, dir.file("fehlt.csv")}, 1, "fehlt.csv kann nicht gelesen werden"},
        {{"frobnicate"}, 2, "unbekannter Befehl \"frobnicate\"; siehe adt --help"},
        {{}, 2, "kein Befehl"},
        {{"info"}, 2, "adt: zu wenige Argumente (Aufruf: adt info TABELLE); siehe adt --help"},
        {{"verify", table, "mehr"}, 2, "adt: überzähliges Argument \"mehr\" (Aufruf: adt verify TABELLE); siehe adt --help"},
        {{"info", table, "--bogus"}, 2, "adt: unbekannte Option \"--bogus\"; siehe adt --help"},
        {{"delete", table}, 2, "adt: zu wenige Argumente (Aufruf: adt delete TABELLE SATZNR...)"},
        {{"export", table, "--force"}, 2, "adt: --force gilt nur mit --output; siehe adt --help"},
        {{"export", table, "--bogus"}, 2, "unbekannte Option \"--bogus\""},
        {{"import", table, csv, "--encoding", "latin9"}, 2, "latin9"},
        {{"import", table, csv, "--separator"}, 2, "--separator"},
        {{"delete", table, "zwei"}, 2, "\"zwei\" ist keine Satznummer"},
    };
    for (const auto &c : cases) {
        const AdtRun run = adt(c.args);
        EXPECT_EQ(run.status, c.status) << c.args.join(' ').toStdString();
        EXPECT_TRUE(run.err.contains(c.mentions)) << run.err.toStdString();
        // Counting line breaks catches both a missing line end and a second message for the same
        // fault.
        EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
        EXPECT_EQ(run.err.contains("siehe adt --help"), c.status == 2) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty());
    }
    // The refused field list must not leave a started table behind.
    EXPECT_FALSE(QFile::exists(dir.file("R.adt")));
    const AdtRun help = adt({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.contains("adt verify TABELLE"));
    const AdtRun version = adt({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_TRUE(version.out.startsWith("adt ")) << version.out.toStdString();
}

// An existing table is replaced only with --force, and then together with its index, memo and
// leftover work files, so that nothing old is paired with the new table.
TEST_F(AdtTool, CreateKeepsAnExistingTableUnlessForcedAndThenReplacesAllItsFiles)
{
    ASSERT_EQ(adt({"import", table, csv}).status, 0);
    ASSERT_EQ(adt({"index", table, "NAMEN", "NAME"}).status, 0);
    // Files as an interrupted earlier run could leave them. They have to survive each refusal
    // below and go with the forced replacement.
    for (const char *leftover : {"KUNDEN.adj", "KUNDEN.adt.wechsel", "KUNDEN.adi.neu", "KUNDEN.adm.neu"})
        writeText(dir.file(leftover), "alt");
    const QStringList before = filesIn(dir.path());
    const QString newFields = QStringLiteral("ID,INTEGER,,0;");
    // The second case names the table without its extension and must still find KUNDEN.adt. The
    // third has --force but a faulty field list, which has to be noticed before any old file is
    // touched.
    const struct { QStringList args; const char *mentions; } refused[] = {
        {{"create", table, newFields}, "existiert bereits"},
        {{"create", dir.file("KUNDEN"), newFields}, "existiert bereits"},
        {{"create", table, "ID,BOGUS,,0;", "--force"}, "BOGUS"},
    };
    for (const auto &c : refused) {
        const AdtRun run = adt(c.args);
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(run.err.contains(c.mentions)) << run.err.toStdString();
        EXPECT_EQ(filesIn(dir.path()), before);
    }
    {
        // This process holds the table open as another program would. The block ends before the
        // forced create below, which needs the lock released.
        ads::MappedFile lock;
        ASSERT_EQ(lock.open(table, false), 0);
        ASSERT_TRUE(lock.tryOpenLock(ads::MappedFile::LockKind::Shared));
        const AdtRun run = adt({"create", table, newFields, "--force"});
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(run.err.contains("anderes Programm")) << run.err.toStdString();
        EXPECT_EQ(filesIn(dir.path()), before);
    }

    const AdtRun forced = adt({"create", table, newFields, "--force"});
    EXPECT_EQ(forced.status, 0) << forced.err.toStdString();
    EXPECT_TRUE(forced.out.contains("ersetzt")) << forced.out.toStdString();
    // The new table has neither a memo field nor an index, so just the .adt file and the CSV file
    // remain.
    EXPECT_EQ(filesIn(dir.path()), QStringList({"KUNDEN.adt", "in.csv"}));
    const AdtRun info = adt({"info", table});
    EXPECT_TRUE(info.out.contains("Datensätze:        0") && info.out.contains("ID")) << info.out.toStdString();
    EXPECT_EQ(adt({"verify", table}).status, 0);
}

// Output that got lost must not pass for success, whichever command wrote it.
TEST_F(AdtTool, OutputThatCannotBeWrittenIsAFailureWithItsReason)
{
    ASSERT_EQ(adt({"import", table, csv}).status, 0);
    const Surroundings full{QStringLiteral("/dev/full")};
    const QStringList commands[] = {{"export", table}, {"info", table}, {"verify", table}, {"seek", table, "NR", "1"},
                                    {"--help"}, {"--version"}};
    // The seek in the list above needs this index. It is made before the loop, with ordinary
    // output.
    ASSERT_EQ(adt({"index", table, "NR", "NR"}).status, 0);
    for (const QStringList &args : commands) {
        const AdtRun run = adt(args, full);
        EXPECT_EQ(run.status, 1) << args.join(' ').toStdString();
        EXPECT_EQ(run.err, "adt: Die Ausgabe kann nicht geschrieben werden: kein Platz mehr auf dem Datenträger.\n")
            << args.join(' ').toStdString();
    }
    // The file export's first piece goes out before the limit is met.
    QByteArray rows = "NAME,NOTIZ\n";
    // 3000 rows with 400 characters of memo text each make over 1.2 million bytes, far more than
    // the limit of 65536 below.
    for (int i = 0; i < 3000; ++i)
        rows += "Kunde" + QByteArray::number(i) + "," + QByteArray(400, 'x') + "\n";
    writeText(csv, rows);
    ASSERT_EQ(adt({"import", table, csv}).status, 0);
    const Surroundings small{dir.file("klein.csv"), 64 * 1024};
    // Here part of the output has already been written, so the failure comes in the middle of the
    // export and not at its end.
    const AdtRun cut = adt({"export", table}, small);
    EXPECT_EQ(cut.status, 1);
    EXPECT_TRUE(cut.err.contains("die Datei wäre größer, als das System erlaubt")) << cut.err.toStdString();
}

// A file the tool writes itself takes its name only when complete: a full
// disk leaves the old file and no half-written one beside it.
TEST_F(AdtTool, WrittenFilesAppearWholeOrNotAtAll)
{
    ASSERT_EQ(adt({"import", table, csv}).status, 0);
    const QString out = dir.file("aus.csv");
    // Keeps this first complete export as the reference for what must still be in the file after
    // the failed attempts.
    const AdtRun first = adt({"export", table, "--output", out});
    ASSERT_EQ(first.status, 0) << first.err.toStdString();
    const QByteArray exported = readBytes(out);
    EXPECT_TRUE(exported.startsWith("NR,NAME,")) << exported.toStdString();
    const AdtRun again = adt({"export", table, "--output", out});
    EXPECT_EQ(again.status, 1);
    EXPECT_TRUE(again.err.contains("gibt es schon. Mit --force")) << again.err.toStdString();
    QByteArray rows = "NAME,NOTIZ\n";
    // 500 memo texts of 400 characters are 200000 bytes, so the next export cannot stay below the
    // limit of 1024.
    for (int i = 0; i < 500; ++i)
        rows += "Kunde" + QByteArray::number(i) + "," + QByteArray(400, 'x') + "\n";
    writeText(csv, rows);
    ASSERT_EQ(adt({"import", table, csv}).status, 0);
    const QStringList before = filesIn(dir.path());
    // The new table fails although it is empty: its header alone takes 400 + 5 * 200 = 1400 bytes.
    const struct { QStringList args; const char *mentions; } failing[] = {
        {{"export", table, "--output", out, "--force"}, "aus.csv kann nicht geschrieben werden: die Datei wäre größer"},
        {{"create", dir.file("NEU.adt"), "A,CHARACTER,200,0;B,MEMO,,0;C,INTEGER,,0;D,DATE,,0;E,LOGICAL,,0;"},
         "die Datei wäre größer"},
    };
    for (const auto &c : failing) {
        const AdtRun run = adt(c.args, Surroundings{{}, 1024});
        EXPECT_EQ(run.status, 1) << c.args.join(' ').toStdString();
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.mentions))) << run.err.toStdString();
        // The listing equals the earlier one only if the unfinished work files were removed as
        // well.
        EXPECT_EQ(filesIn(dir.path()), before);
    }
    EXPECT_EQ(readBytes(out), exported);
    // A plain file in the place of a folder gives another reason, which the message must name.
    writeText(dir.file("datei"), "x");
    const AdtRun nowhere = adt({"export", table, "--output", dir.file("datei/aus.csv")});
    EXPECT_EQ(nowhere.status, 1);
    EXPECT_TRUE(nowhere.err.contains("aus.csv kann nicht angelegt werden: ein Teil des Pfades ist kein Verzeichnis"))
        << nowhere.err.toStdString();
    const AdtRun replaced = adt({"export", table, "--output", out, "--force"});
    EXPECT_EQ(replaced.status, 0) << replaced.err.toStdString();
    EXPECT_GT(readBytes(out).size(), 500 * 400);
}

// A folder the user may not write into: nothing is made, and the reason is named.
TEST_F(AdtTool, AFolderWithoutWriteRightsIsNamedWithTheReason)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    ASSERT_EQ(adt({"import", table, csv}).status, 0);
    // Others may list and enter the folder but not create anything in it.
    const auto readable = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                          | QFileDevice::ReadOther | QFileDevice::ExeOther;
    QFile::setPermissions(dir.path(), readable);
    // The table and its memo file have to be readable for the other user. Otherwise the export
    // would fail at its input, not at the output file this test is about.
    QFile::setPermissions(table, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    QFile::setPermissions(dir.file("KUNDEN.adm"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    const QStringList before = filesIn(dir.path());
    // The two commands name different things: export the file it could not create, create the
    // folder in which its work folder could not be made.
    const struct { QStringList args; QString err; } cases[] = {
        {{"export", table, "--output", dir.file("aus.csv")},
         QStringLiteral("adt: Die Datei %1 kann nicht angelegt werden: keine Berechtigung.\n").arg(dir.file("aus.csv"))},
        {{"create", dir.file("NEU.adt"), "A,CHARACTER,5,0;"},
         QStringLiteral("adt: Die Tabelle NEU.adt kann nicht angelegt werden: im Ordner %1 kann kein Arbeitsordner "
                        "angelegt werden (keine Berechtigung).\n").arg(dir.path())},
    };
    for (const auto &c : cases) {
        const AdtRun run = runAsOrdinaryUser(ADT_BINARY, c.args);
        if (run.status == 99)
            GTEST_SKIP() << "cannot act as another user";
        EXPECT_EQ(run.status, 1) << c.args.join(' ').toStdString();
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(filesIn(dir.path()), before);
    }
}

// A memo or index file without its table still belongs to somebody, so create treats it like an
// existing table.
TEST_F(AdtTool, CreateRefusesFilesLeftOfATableOfThatName)
{
    writeText(dir.file("ALT.adm"), "memo");
    const AdtRun run = adt({"create", dir.file("ALT"), "A,CHARACTER,5,0;"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.contains("ALT.adm") && run.err.contains("--force")) << run.err.toStdString();
    // The refusal must leave the old file as it was.
    EXPECT_EQ(readBytes(dir.file("ALT.adm")), "memo");
    // A table copied from Windows: its files' extensions are upper case.
    writeText(dir.file("KOPIE.ADI"), "index");
    const AdtRun upper = adt({"create", dir.file("KOPIE.ADT"), "A,CHARACTER,5,0;"});
    EXPECT_EQ(upper.status, 1);
    EXPECT_TRUE(upper.err.contains("KOPIE.ADI")) << upper.err.toStdString();
    ASSERT_EQ(adt({"create", dir.file("KOPIE.ADT"), "A,CHARACTER,5,0;", "--force"}).status, 0);
    // The upper case index has to go with --force; left there, it would stand beside a table it
    // was not made for.
    EXPECT_FALSE(QFile::exists(dir.file("KOPIE.ADI")));
    EXPECT_EQ(adt({"verify", dir.file("KOPIE.ADT")}).status, 0);
}

// mkdemo replaces only its own installation and only with --force. A folder with other contents is
// refused.
TEST(MkdemoTool, KeepsAnExistingInstallationUnlessForced)
{
    SandboxDir dir;
    const QString root = dir.file("demo");
    const QString marker = root + "/programm/SERVER.INI";
    const AdtRun help = runTool(MKDEMO_BINARY, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.contains("Aufruf: mkdemo")) << help.out.toStdString();
    EXPECT_EQ(runTool(MKDEMO_BINARY, {}).status, 2);
    ASSERT_EQ(runTool(MKDEMO_BINARY, {root}).status, 0);
    // The changed text serves as a mark: it stays as long as nothing is written over it and shows
    // at the end that --force did replace the file.
    writeText(marker, "geändert");
    const AdtRun again = runTool(MKDEMO_BINARY, {root});
    EXPECT_EQ(again.status, 1);
    EXPECT_TRUE(again.err.contains("schon eine Demo-Installation") && again.err.contains("--force"))
        << again.err.toStdString();
    EXPECT_EQ(readBytes(marker), "geändert");
    // A folder with a foreign file in it is not taken for a demo, so the message has to differ
    // from the one above.
    QDir(dir.path()).mkdir("fremd");
    writeText(dir.file("fremd/notiz.txt"), "x");
    const AdtRun foreign = runTool(MKDEMO_BINARY, {dir.file("fremd")});
    EXPECT_EQ(foreign.status, 1);
    EXPECT_TRUE(foreign.err.contains("nicht leer")) << foreign.err.toStdString();
    ASSERT_EQ(runTool(MKDEMO_BINARY, {"--force", root}).status, 0);
    EXPECT_EQ(readBytes(marker), "1\r\n");
}

// Checks the whole list of record numbers before the first record is marked, and the messages for
// one and for several records.
TEST_F(AdtTool, DeleteSaysWhatItDidAndRefusesDeletedOrMissingRecords)
{
    ASSERT_EQ(adt({"import", table, csv}).status, 0);
    // All or nothing: a record that cannot be deleted keeps every other one.
    const struct { QStringList numbers; int status; const char *out; const char *err; } cases[] = {
        {{"2"}, 0, "1 Datensatz gelöscht: Nr. 2.", ""},
        {{"2"}, 1, "", "adt: KUNDEN.adt: Datensatz 2 ist bereits gelöscht. Kein Datensatz wurde gelöscht.\n"},
        {{"1", "2", "9", "1"}, 1, "", "adt: KUNDEN.adt: Datensatz 2 ist bereits gelöscht. Es gibt keinen Datensatz 9 (die "
                                      "Tabelle hat 3). Kein Datensatz wurde gelöscht.\n"},
        {{"1", "99999"}, 1, "", "adt: KUNDEN.adt: Es gibt keinen Datensatz 99999 (die Tabelle hat 3). Kein Datensatz wurde "
                                "gelöscht.\n"},
        {{"3", "1", "3"}, 0, "2 Datensätze gelöscht: Nr. 3, 1.", ""},
    };
    // The cases build on each other in this order. The first deletes record 2, so the next two
    // meet it as already deleted. Their refusals must leave record 1 alone, as the last case still
    // deletes it. There the 3 is given twice but counted and named once, which makes two records.
    for (const auto &c : cases) {
        const AdtRun run = adt(QStringList{"delete", table} + c.numbers);
        EXPECT_EQ(run.status, c.status) << c.numbers.join(' ').toStdString();
        EXPECT_EQ(run.out.trimmed(), QString::fromUtf8(c.out));
        EXPECT_EQ(run.err, QString::fromUtf8(c.err));
    }
    EXPECT_TRUE(adt({"info", table}).out.contains("Gelöschte Sätze:   3"));
}

// Covers finding the separator, the hints about it in messages, and how lines and records are
// counted.
TEST_F(AdtTool, ImportFindsTheSeparatorAndNamesLineAndRecordOfAFault)
{
    const struct { QByteArray text; QStringList options; int status; const char *mentions; } cases[] = {
        {"NAME;BETRAG\nA;1.50\nB;2\n", {}, 0, "2 Datensätze importiert."},
        {"NAME\tBETRAG\nA\t1.50\n", {}, 0, "1 Datensatz importiert."},
        {"NAME|BETRAG\nA|1.50\n", {"--separator", "|"}, 0, "1 Datensatz importiert."},
        {"NAME;BETRAG\nA;1.50\n", {"--separator", ","}, 1, "--separator"},
        {"NAME,BETRAG\nA;1.50\n", {}, 1, "Zeile 2: 1 Wert, die Kopfzeile hat 2 Spalten. Als Trennzeichen wurde \",\" erkannt"},
        {"NAME;BETRAG\nA;1;2\n", {"--separator", ";"}, 1, "Das Trennzeichen ist \";\" (--separator)"},
        {"NAME,name\nA,B\n", {}, 1, "nennt das Feld NAME zweimal"},
        {"NAME,NOTIZ,BETRAG\nA,\"eins\nzwei\",1\nB,,2\nC,,99999999\n", {}, 1,
         "Zeile 5 (3. Datensatz der CSV-Datei), Feld BETRAG:"},
    };
    for (const auto &c : cases) {
        writeText(csv, c.text);
        const AdtRun run = adt(QStringList{"import", table, csv} + c.options);
        EXPECT_EQ(run.status, c.status) << c.text.toStdString();
        EXPECT_TRUE((c.status == 0 ? run.out : run.err).contains(QString::fromUtf8(c.mentions)))
            << run.out.toStdString() << run.err.toStdString();
    }
    // The accepted cases added 2 + 1 + 1 records to the same table; the refused ones added none.
    EXPECT_TRUE(adt({"info", table}).out.contains("Datensätze:        4"));
}

// A byte or character that has no exact counterpart stops the import; it is not replaced by a
// question mark or the like.
TEST_F(AdtTool, ImportReadsTheChosenEncodingAndNeverReplacesACharacter)
{
    // The refusals have different causes: bytes that are not UTF-8, valid characters such as ł
    // that Windows-1252 lacks, a byte that Windows-1252 leaves undefined, and a UTF-8 mark in a
    // file declared as cp1252. Where the fault lies in a known column, its number and name are
    // given.
    const struct { QByteArray text; const char *encoding; const char *mentions; } refused[] = {
        {"NAME\nM\xfcller\n", "utf-8", "Zeile 2, Spalte 1 (NAME): das Byte 0xFC"},
        {"NAME\nM\xfcller\n", "utf-8", "--encoding cp1252"},
        {"NAME,NOTIZ\nA,\"eins\nzwei\xc3\"\n", "utf-8", "Zeile 3, Spalte 2 (NOTIZ): das Byte 0xC3"},
        {"NAME,NOTIZ\nA\xfc,1,2\n", "utf-8", "Zeile 2, Zeichen 2: das Byte 0xFC"},
        {"NAME\nA\nPawe\xc5\x82\n", "utf-8", "Zeile 3, Spalte 1 (NAME): das Zeichen „ł“ (U+0142)"},
        {"NAME,NOTIZ\nA,\"eins\nzwei \xe2\x86\x92\"\n", "utf-8", "Zeile 3, Spalte 2 (NOTIZ)"},
        {"NAME\nA\x81\n", "cp1252", "Zeile 2, Spalte 1 (NAME): das Byte 0x81 ist in Windows-1252 kein Zeichen"},
        {"\xef\xbb\xbfNAME\nA\n", "cp1252", "Kennung einer UTF-8-Datei"},
    };
    for (const auto &c : refused) {
        writeText(csv, c.text);
        const AdtRun run = adt({"import", table, csv, "--encoding", c.encoding});
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.mentions)) && run.err.contains("Nichts wurde importiert"))
            << run.err.toStdString();
    }
    EXPECT_TRUE(adt({"info", table}).out.contains("Datensätze:        0"));
    // The same text in both encodings: the euro sign is the byte 0x80 in Windows-1252 and three
    // bytes in UTF-8. The mark at the start of the second file must not become part of the first
    // field's name.
    const struct { QByteArray text; const char *encoding; } accepted[] = {
        {"NAME,NOTIZ\nM\xfcller,\x80 5\n", "cp1252"},
        {"\xef\xbb\xbfNAME,NOTIZ\nM\xc3\xbcller,\xe2\x82\xac 5\n", "utf-8"},
    };
    for (const auto &c : accepted) {
        writeText(csv, c.text);
        const AdtRun run = adt({"import", table, csv, "--encoding", c.encoding});
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
    }
    EXPECT_EQ(adt({"export", table}).out.count("Müller,,,€ 5,"), 2);
    // The literal is split because "f" is a hexadecimal digit and would otherwise be read as part
    // of the escape before it.
    writeText(csv, "NAME\nSchmidt\nSch\xc3\xa4" "fer\n");
    // Read as cp1252 the two bytes of the "ä" would become two valid but wrong characters. The
    // tool has to suspect UTF-8 and ask for the right option.
    const AdtRun doubtful = adt({"import", table, csv, "--encoding", "cp1252"});
    EXPECT_EQ(doubtful.status, 1);
    EXPECT_TRUE(doubtful.err.contains("in UTF-8 geschrieben (Zeile 3") && doubtful.err.contains("--encoding utf-8")
                && doubtful.err.contains("Nichts wurde importiert")) << doubtful.err.toStdString();
    // The header and the two rows accepted above; the doubtful file added nothing.
    EXPECT_EQ(adt({"export", table}).out.count("\r\n"), 3);
}

// Several spellings of yes and no are accepted but one is written back, and an empty field stays
// empty instead of becoming no.
TEST_F(AdtTool, LogicalValuesAndCountsReadAsAUserWritesThem)
{
    // Ja and T are stored as J, nein and 0 as N. The last row gives no value.
    writeText(csv, "NAME,AKTIV\nA,Ja\nB,nein\nC,T\nD,0\nE,\n");
    ASSERT_EQ(adt({"import", table, csv}).status, 0);
    const AdtRun exported = adt({"export", table});
    EXPECT_TRUE(exported.out.endsWith("1,A,,,,J\r\n2,B,,,,N\r\n3,C,,,,J\r\n4,D,,,,N\r\n5,E,,,,\r\n"))
        << exported.out.toStdString();
    // The export has to be readable again with the same result, so its J and N must be among the
    // accepted spellings.
    writeText(csv, exported.out.toUtf8());
    const QString copy = emptyCopy();
    const AdtRun again = adt({"import", copy, csv});
    EXPECT_EQ(again.out, "5 Datensätze importiert.\n");
    EXPECT_EQ(adt({"export", copy}).out, exported.out);
    writeText(csv, "NAME,AKTIV\nF,N\n");
    // Together with the five records above this checks the singular and the plural of the message.
    EXPECT_EQ(adt({"import", table, csv}).out, "1 Datensatz importiert.\n");
    writeText(table, "kaputt");
    EXPECT_TRUE(adt({"verify", table}).out.startsWith("KUNDEN.adt: 1 Befund:\n"));
}

// The rows go into indexed tables in one pass per index: the indexes answer
// for every row afterwards, and a unique index on the automatic number does
// not take the rows for duplicates of each other.
TEST_F(AdtTool, ImportIntoIndexedTablesKeepsEveryIndexComplete)
{
    ASSERT_EQ(adt({"index", table, "NR", "NR", "--unique"}).status, 0);
    ASSERT_EQ(adt({"index", table, "NAME", "UPPER(NAME)"}).status, 0);
    ASSERT_EQ(adt({"fts", table, "WORTE", "NOTIZ"}).status, 0);
    QByteArray rows = "NAME,NOTIZ\n";
    // 37 and 5000 have no common factor, so i * 37 % 5000 takes each value from 0 to 4999 once, in
    // mixed order. The index on the name therefore cannot rely on rows that arrive sorted.
    for (int i = 0; i < 5000; ++i)
        rows += "Kunde" + QByteArray::number((i * 37) % 5000) + ",Notiz" + QByteArray::number(i) + "\n";
    writeText(csv, rows);
    // The first round fills empty indexes, the second adds the same rows to filled ones.
    for (int round = 1; round <= 2; ++round) {
        const AdtRun imported = adt({"import", table, csv});
        ASSERT_EQ(imported.status, 0) << imported.err.toStdString();
        EXPECT_EQ(adt({"verify", table}).status, 0);
        // Looks up the last row of the round, number 5000 and then 10000.
        EXPECT_TRUE(adt({"seek", table, "NR", QString::number(5000 * round)}).out.contains(",Kunde"));
        // The word occurs once in each round, so with the header line the answer has two lines and
        // then three.
        EXPECT_EQ(adt({"search", table, "WORTE", "Notiz4999"}).out.count(QLatin1Char('\n')), 1 + round);
    }
}

// A text key may be just the beginning of the value. For numbers and dates a part is refused with
// an explanation, since "12" is not the start of 12.50 but another number.
TEST_F(AdtTool, SeekFindsTextByItsStartAndNumbersAndDatesByTheirWholeValue)
{
    ASSERT_EQ(adt({"import", table, csv}).status, 0);
    for (const char *tag : {"NAME", "BETRAG", "DATUM"})
        ASSERT_EQ(adt({"index", table, tag, tag}).out, QStringLiteral("Der Index %1 wurde angelegt.\n").arg(tag));
    // The date that is no date matters because Weber's date is empty: a key that cannot be read
    // must not be taken for an empty one and find that record.
    const struct { const char *tag, *key; int status; const char *mentions; } cases[] = {
        {"NAME", "Schm", 0, "2,Schmidt,"},
        {"BETRAG", "12.50", 0, "1,Müller,"},
        {"DATUM", "24.12.2024", 0, "2,Schmidt,"},
        {"BETRAG", "12", 1, "nur mit dem ganzen Wert"},
        {"DATUM", "24.12", 1, "nur mit dem ganzen Wert"},
        {"DATUM", "kein Datum", 1, "nur mit dem ganzen Wert"}, // Weber has no date
        {"BETRAG", "abc", 1, "nur mit dem ganzen Wert"},
    };
    for (const auto &c : cases) {
        const AdtRun run = adt({"seek", table, c.tag, c.key});
        EXPECT_EQ(run.status, c.status) << c.key;
        EXPECT_TRUE((c.status == 0 ? run.out : run.err).contains(QString::fromUtf8(c.mentions)))
            << run.out.toStdString() << run.err.toStdString();
    }
    // For a text field the hint about the whole value would mislead, so a plain miss has to do
    // without it.
    const AdtRun text = adt({"seek", table, "NAME", "Zorro"});
    EXPECT_EQ(text.status, 1);
    EXPECT_FALSE(text.err.contains("ganzen Wert")) << text.err.toStdString();
}

// Runs adt with stderr on a pseudo terminal and answers what it wrote there;
// nothing when the machine offers no pseudo terminal.
std::optional<QByteArray> terminalErrorOutput(const QStringList &args)
{
    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        return std::nullopt;
    QProcess process;
    // Only standard error goes to the terminal side; standard output stays a pipe as in the other
    // runs.
    process.setChildProcessModifier([slave] { ::dup2(slave, STDERR_FILENO); });
    process.start(QStringLiteral(ADT_BINARY), args);
    process.waitForFinished(60000);
    ::close(slave);
    QByteArray written;
    char buffer[4096];
    pollfd poll{master, POLLIN, 0};
    // Collects what the terminal still holds. It ends when nothing arrives for 100 ms, or when the
    // read fails because the last writer has closed its side.
    while (::poll(&poll, 1, 100) > 0) {
        const ssize_t got = ::read(master, buffer, sizeof buffer);
        if (got <= 0)
            break;
        written.append(buffer, got);
    }
    ::close(master);
    return written;
}

// Progress lines would clutter logs and scripts, so they must appear only when standard error is a
// terminal.
TEST_F(AdtTool, ImportShowsProgressOnlyOnATerminal)
{
    const AdtRun piped = adt({"import", table, csv});
    ASSERT_EQ(piped.status, 0);
    EXPECT_TRUE(piped.err.isEmpty()) << piped.err.toStdString();
    const std::optional<QByteArray> terminal = terminalErrorOutput({"import", table, csv});
    if (!terminal)
        GTEST_SKIP() << "no pseudo terminal on this machine";
    EXPECT_TRUE(terminal->contains("Datensätze geschrieben: 3 von 3 (100 %)")) << terminal->toStdString();
    // Both runs really imported: three records from the one with a pipe and three from the one on
    // the terminal.
    EXPECT_TRUE(adt({"info", table}).out.contains("Datensätze:        6"));
}

// Nothing changes on the way in: a value that does not say exactly what is
// stored is refused, with the reason.
TEST(AdtValues, RefusesWhatWouldChangeAndReadsGermanNumbersInSemicolonFiles)
{
    using adt::NumberStyle;
    using ads::FieldType;
    // An empty refusal means that the value is accepted and has to come out as stored. With two
    // decimals 1.500 loses nothing and passes, while 1.999 would have to be rounded. In the comma
    // style 1.234 could mean 1234 or a little over 1, so it is refused; a second point as in
    // 1.234.567, or a comma behind it, settles the question.
    const struct { FieldType type; int decimals; const char *text; NumberStyle style; const char *stored; const char *refusal; } cases[] = {
        {FieldType::Date, 0, "01.02.2020", NumberStyle::Point, "01.02.2020", ""},
        {FieldType::Date, 0, "1.2.2020", NumberStyle::Point, "1.2.2020", ""},
        {FieldType::Date, 0, "1.2.20", NumberStyle::Point, "", "„1.2.20“ ist kein Datum im Format TT.MM.JJJJ: das Jahr hat vier Stellen"},
        {FieldType::CompactDate, 0, "1.2.020", NumberStyle::Point, "", "das Jahr hat vier Stellen"},
        {FieldType::Date, 0, "31.02.2020", NumberStyle::Point, "", "den Tag 31.02.2020 gibt es nicht."},
        {FieldType::Date, 0, "29.02.2024", NumberStyle::Point, "29.02.2024", ""},
        {FieldType::Date, 0, "2020-02-01", NumberStyle::Point, "", "„2020-02-01“ ist kein Datum im Format TT.MM.JJJJ."},
        {FieldType::TimeStamp, 0, "1.2.20 10:00:00", NumberStyle::Point, "", "das Jahr hat vier Stellen"},
        {FieldType::TimeStamp, 0, "01.02.2020 10:00:00", NumberStyle::Point, "01.02.2020 10:00:00", ""},
        {FieldType::Numeric, 2, "1.999", NumberStyle::Point, "", "„1.999“ hat 3 Nachkommastellen, das Feld nur 2; gerundet wird nicht."},
        {FieldType::Numeric, 2, "1.500", NumberStyle::Point, "1.500", ""},
        {FieldType::Numeric, 2, "-12.5", NumberStyle::Point, "-12.5", ""},
        {FieldType::Integer, 0, "1.5", NumberStyle::Point, "", "„1.5“ ist keine ganze Zahl"},
        {FieldType::Integer, 0, "2.00", NumberStyle::Point, "2.00", ""},
        {FieldType::Double, 0, "1.23456", NumberStyle::Point, "1.23456", ""},
        {FieldType::Numeric, 2, "1.234,50", NumberStyle::Comma, "1234.50", ""},
        {FieldType::Numeric, 2, "-1.234.567,5", NumberStyle::Comma, "-1234567.5", ""},
        {FieldType::Numeric, 2, "1234,5", NumberStyle::Comma, "1234.5", ""},
        {FieldType::Numeric, 2, "1.50", NumberStyle::Comma, "1.50", ""},
        {FieldType::Numeric, 2, "1.234.567", NumberStyle::Comma, "1234567", ""},
        {FieldType::Numeric, 3, "1.234", NumberStyle::Comma, "", "bei „1.234“ ist nicht klar, ob der Punkt Tausender trennt"},
        {FieldType::Numeric, 2, "1,999", NumberStyle::Comma, "", "„1,999“ hat 3 Nachkommastellen, das Feld nur 2"},
        {FieldType::Double, 0, "0,25", NumberStyle::Comma, "0.25", ""},
        {FieldType::Character, 0, "1.234", NumberStyle::Comma, "1.234", ""},
        {FieldType::Date, 0, "", NumberStyle::Point, "", ""},
    };
    for (const auto &c : cases) {
        const adt::CheckedValue checked = adt::checkedValue(c.type, c.decimals, QString::fromUtf8(c.text), c.style);
        EXPECT_TRUE(checked.refusal.contains(QString::fromUtf8(c.refusal))) << c.text << ": " << checked.refusal.toStdString();
        // The text check alone would pass any refusal in a case that expects none, as each string
        // contains the empty one. This line demands that both agree.
        EXPECT_EQ(checked.refusal.isEmpty(), !*c.refusal) << c.text;
        if (!*c.refusal) {
            EXPECT_EQ(checked.text, QString::fromUtf8(c.stored)) << c.text;
        }
    }
    // Files with semicolons or tabs are read with the decimal comma, those with commas with the
    // decimal point.
    EXPECT_EQ(adt::numberStyleFor(QLatin1Char(';')), NumberStyle::Comma);
    EXPECT_EQ(adt::numberStyleFor(QLatin1Char('\t')), NumberStyle::Comma);
    EXPECT_EQ(adt::numberStyleFor(QLatin1Char(',')), NumberStyle::Point);
}

// The same checks seen through the import, where line, record and field are added to the reason.
TEST_F(AdtTool, ValuesAreRefusedWithTheirLineAndFieldAsTheUserWroteThem)
{
    // The row with 1.234 uses semicolons, which selects the comma style and makes the value
    // ambiguous. In a file with commas the same text would be refused for its third decimal
    // instead.
    const struct { const char *lines; const char *mentions; } refused[] = {
        {"NAME,DATUM\nA,01.01.2020\nB,1.2.20\n", "Zeile 3 (2. Datensatz der CSV-Datei), Feld DATUM: „1.2.20“ ist kein Datum"},
        {"NAME,DATUM\nA,31.02.2020\n", "Zeile 2 (1. Datensatz der CSV-Datei), Feld DATUM: den Tag 31.02.2020 gibt es nicht."},
        {"NAME,BETRAG\nA,1.999\n", "Feld BETRAG: „1.999“ hat 3 Nachkommastellen, das Feld nur 2"},
        {"NAME;BETRAG\nA;1.234\n", "Feld BETRAG: bei „1.234“ ist nicht klar"},
        {"NAME,AKTIV\nA,vielleicht\n", "Feld AKTIV: \"vielleicht\" ist kein Wahrheitswert"},
    };
    for (const auto &c : refused) {
        writeText(csv, c.lines);
        const AdtRun run = adt({"import", table, csv});
        EXPECT_EQ(run.status, 1) << c.lines;
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.mentions))) << run.err.toStdString();
    }
    // Thousands point and decimal comma are both understood here; the export then writes 1234.50
    // and -0.50 with a point.
    writeText(csv, "NAME;BETRAG;DATUM\nA;1.234,50;01.02.2020\nB;-0,5;\n");
    const AdtRun german = adt({"import", table, csv});
    ASSERT_EQ(german.status, 0) << german.err.toStdString();
    EXPECT_EQ(adt({"export", table}).out, "NR,NAME,BETRAG,DATUM,NOTIZ,AKTIV\r\n1,A,1234.50,01.02.2020,,\r\n2,B,-0.50,,,\r\n");
}

// adt export A | adt import B -
AdtRun pipedImport(const QStringList &exportArgs, const QStringList &importArgs)
{
    QProcess exporter;
    QProcess importer;
    // The connection has to be made before either process starts. Only the importer's status and
    // texts are returned.
    exporter.setStandardOutputProcess(&importer);
    exporter.start(QStringLiteral(ADT_BINARY), exportArgs);
    importer.start(QStringLiteral(ADT_BINARY), importArgs);
    exporter.waitForFinished(60000);
    importer.waitForFinished(60000);
    return {importer.exitCode(), QString::fromUtf8(importer.readAllStandardOutput()),
            QString::fromUtf8(importer.readAllStandardError())};
}

// A dash as the file name means standard input. A pipe cannot be read a second time from its
// start, so this checks that the import copes without that.
TEST_F(AdtTool, ImportReadsStandardInputAndPipes)
{
    ASSERT_EQ(adt({"import", table, csv}).status, 0);
    const QString copy = emptyCopy();
    const AdtRun piped = pipedImport({"export", table}, {"import", copy, "-"});
    EXPECT_EQ(piped.status, 0) << piped.err.toStdString();
    EXPECT_EQ(piped.out, "3 Datensätze importiert.\n");
    EXPECT_EQ(adt({"export", copy}).out, adt({"export", table}).out);
    // An empty input is a failure, not an import of zero records, and the message tells a named
    // file from standard input.
    const AdtRun fromDevice = adt({"import", copy, "/dev/null"});
    EXPECT_EQ(fromDevice.status, 1);
    EXPECT_TRUE(fromDevice.err.contains("Die CSV-Datei ist leer.")) << fromDevice.err.toStdString();
    QProcess empty;
    empty.setStandardInputFile(QProcess::nullDevice());
    empty.start(QStringLiteral(ADT_BINARY), {"import", copy, "-"});
    empty.waitForFinished(60000);
    EXPECT_EQ(empty.exitCode(), 1);
    EXPECT_EQ(QString::fromUtf8(empty.readAllStandardError()), "adt: Die Standardeingabe ist leer. Nichts wurde importiert.\n");
}

// Standard input is copied aside while it is read: SIGTERM then leaves no copy behind.
TEST_F(AdtTool, AnInterruptedImportLeavesNoCopyOfStandardInput)
{
    // With a temporary folder of its own for the child, any file that appears there must be the
    // copy.
    QDir(dir.path()).mkdir("tmp");
    QProcess importer;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TMPDIR", dir.file("tmp"));
    importer.setProcessEnvironment(environment);
    importer.start(QStringLiteral(ADT_BINARY), {"import", table, "-"});
    ASSERT_TRUE(importer.waitForStarted());
    // The channel is left open after this line, so the importer keeps waiting for more input and
    // is still copying when the signal arrives.
    importer.write("NAME\nA\n");
    // Waits up to 500 * 10 ms, five seconds, for the copy to appear. Terminating earlier would
    // prove nothing, as there would be no copy to clean up.
    for (int i = 0; i < 500 && filesIn(dir.file("tmp")).isEmpty(); ++i)
        QThread::msleep(10);
    EXPECT_EQ(filesIn(dir.file("tmp")).size(), 1);
    importer.terminate();
    importer.waitForFinished(60000);
    // Qt reports the death by a signal as CrashExit. The tool therefore has to clean up and still
    // end by the signal, not with an ordinary exit code.
    EXPECT_EQ(importer.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(filesIn(dir.file("tmp")), QStringList());
    EXPECT_TRUE(adt({"info", table}).out.contains("Datensätze:        0"));
}

// Feeds the reader text directly, without the tool, to check the rules for quotes and the line
// numbers it reports.
TEST(AdtCsv, ReadsQuotedFieldsAndCountsLines)
{
    adt::CsvReader reader("a,\"b\r\nc\",d\r\n\"x\"\"y\",,\n");
    int line = 0;
    EXPECT_EQ(reader.next(line).value(), QStringList({"a", "b\r\nc", "d"}));
    EXPECT_EQ(line, 1);
    EXPECT_EQ(reader.next(line).value(), QStringList({"x\"y", "", ""}));
    EXPECT_EQ(line, 3);
    EXPECT_FALSE(reader.next(line));
    // A quote that is never closed gives no record, just as the end of the text does; failed()
    // tells the two apart.
    adt::CsvReader broken("\"offen\n");
    EXPECT_FALSE(broken.next(line));
    EXPECT_TRUE(broken.failed());
}

// A file of several pieces reads as the same records as its whole text:
// quoted line breaks, CR LF and characters of several bytes on the borders.
TEST(AdtCsv, AFileReadInPiecesGivesTheRecordsOfItsWholeText)
{
    SandboxDir dir;
    const QString path = dir.file("gross.csv");
    QByteArray bytes = "\xEF\xBB\xBFNAME;NOTIZ\r\n";
    // Writes at least 3145728 bytes. The changing length of the filler, 0 to 96 characters, shifts
    // the records, so that the borders between pieces fall on different parts of them.
    for (int i = 0; bytes.size() < 3 * (1 << 20); ++i)
        bytes += "M\xC3\xBCller " + QByteArray::number(i) + ";\"Zeile\n\xE2\x82\xAC " + QByteArray(i % 97, 'x') + "\"\r\n";
    writeText(path, bytes);
    for (const adt::Encoding encoding : {adt::Encoding::Utf8, adt::Encoding::Windows1252}) {
        // The mark at the start belongs to UTF-8 only; a cp1252 file with it would be refused. The
        // remaining bytes are valid in both encodings, if with other characters.
        if (encoding == adt::Encoding::Windows1252)
            bytes.remove(0, 3);
        writeText(path, bytes);
        adt::CsvFile file(path, encoding);
        adt::CsvReader pieces(file, QLatin1Char(';'));
        adt::CsvReader whole(adt::decodeCsv(bytes, encoding), QLatin1Char(';'));
        int records = 0;
        // Both readers advance together. The comparison demands that they end at the same record,
        // so testing one of them for the end is enough.
        for (int line = 0, wholeLine = 0;; ++records) {
            const auto record = pieces.next(line);
            const auto expected = whole.next(wholeLine);
            ASSERT_EQ(record, expected) << "record " << records;
            ASSERT_EQ(line, wholeLine);
            if (!record)
                break;
        }
        // Shows that the loop did not stop after a few records: at roughly 76 bytes each the file
        // holds about 41000.
        EXPECT_GT(records, 30000);
        EXPECT_FALSE(pieces.failed());
    }
}

// A byte that cannot be read far behind the first piece is named by its line.
TEST(AdtCsv, AnUndecodableByteIsNamedByItsLineInALargeFile)
{
    SandboxDir dir;
    const QString table = dir.file("T.adt");
    ASSERT_EQ(adt({"create", table, "NAME,CHARACTER,20,0;"}).status, 0);
    const QString csv = dir.file("in.csv");
    QByteArray bytes = "NAME\n";
    for (int i = 0; i < 200000; ++i)
        bytes += "Name" + QByteArray::number(i) + "\n";
    bytes += "Kaputt\xFF,zwei\n";
    writeText(csv, bytes);
    const AdtRun run = adt({"import", table, csv});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.contains("Zeile 200002, Zeichen 7: das Byte 0xFF")) << run.err.toStdString();
}

TEST(AdtCsv, FindsTheSeparatorOfTheHeaderOutsideQuotes)
{
    // Only the header decides: in the first case the semicolons of the next line do not count. In
    // the fourth the quoted separators are skipped, leaving one semicolon. A header of one column
    // falls back to the comma.
    const struct { const char *text; char separator; } cases[] = {
        {"A,B,C\n1;2;3;4\n", ','},
        {"A;B;C\n", ';'},
        {"A\tB\n", '\t'},
        {"\"A;B\";\"C,D\",E;F\n", ';'},
        {"NAME\n", ','},
    };
    for (const auto &c : cases)
        EXPECT_EQ(adt::detectSeparator(QString::fromUtf8(c.text)), QLatin1Char(c.separator)) << c.text;
}

TEST(AdtCsv, MarksEveryByteThatIsNoUtf8Character)
{
    // The expected number is the position of the first bad byte, with -1 for none: in "ab"
    // followed by an overlong form it is 2. A sequence cut short is marked at its first byte, not
    // at the end of the text.
    const struct { QByteArray bytes; qsizetype undecodableAt; } cases[] = {
        {"gr\xc3\xbc\xc3\x9f", -1},
        {"\xf0\x90\x82\x80", -1},       // U+10080: its low surrogate is no mark
        {"ab\xc0\xaf", 2},                // overlong '/'
        {"\xed\xa0\x80", 0},             // an encoded surrogate
        {"\xf4\x90\x80\x80", 0},         // beyond U+10FFFF
        {"x\xe2\x82", 1},                 // cut short at the end
    };
    for (const auto &c : cases) {
        const QString text = adt::decodeCsv(c.bytes, adt::Encoding::Utf8);
        EXPECT_EQ(adt::firstUndecodableByte(text), c.undecodableAt) << c.bytes.toHex().constData();
    }
    // Three answers are possible, because pure ASCII says nothing about the encoding, while valid
    // characters beyond it point to UTF-8.
    EXPECT_EQ(adt::utf8Kind("gr\xc3\xbc\xc3\x9f"), adt::Utf8Kind::BeyondAscii);
    EXPECT_EQ(adt::utf8Kind("plain"), adt::Utf8Kind::Ascii);
    EXPECT_EQ(adt::utf8Kind("gr\xfc\xdf"), adt::Utf8Kind::Invalid);
}

} // namespace
