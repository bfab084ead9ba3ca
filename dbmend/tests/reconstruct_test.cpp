/*
 * Rebuilds real tables with ReconstructTable and checks what ends up in the database folder, in
 * the backup, in the error lines and in front of the user. Most tests build KUNDEN with the
 * fixture, damage its files byte by byte or put something in their way, rebuild, and open the
 * result again. Two outcomes are kept apart: a rebuild that returns false leaves the old files as
 * they were, while one that returns true may still have lost something and then says so in errors.
 * The fixture's folder and error list last for a whole test, so loops over cases clear them.
 */
#include "dbmend/core/reconstruct.h"

#include "ads/error.h"
#include "ads/index.h"
#include "ads/index/indexfile.h"
#include "ads/record/format.h"
#include "qtprinters.h"
#include "rebuildfixture.h"

#include <QDirIterator>
#include <QFileInfo>

#include <csignal>
#include <random>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

using namespace dbmend;

namespace {

class Reconstruct : public RebuildFixture {
protected:
    void damage(int number, int offset, const QByteArray &with) { damageRecord(db.path(), "KUNDEN", number, offset, with); }
};

TEST_F(Reconstruct, RebuildsTheTableKeepingDeletedRecordsAndTheNumbers)
{
    makeKunden({{-1, "Anna"}, {-1, "Bert*"}, {-1, "Cora"}, {-1, "Dora*"}});
    // Read before the rebuild, because afterwards the old contents exist only in the backup.
    const QByteArray oldTable = bytes("KUNDEN.adt");
    const QByteArray oldMemo = bytes("KUNDEN.adm");

    EXPECT_TRUE(rebuild("KUNDEN.adt"));
    EXPECT_EQ(errors, QStringList());
    auto table = open(db.path(), "KUNDEN");
    EXPECT_EQ(names(*table), QStringList({"Anna", "Bert*", "Cora", "Dora*"}));
    EXPECT_EQ(names(*table, "NR"), QStringList({"1", "2*", "3", "4*"}));
    // Deleted records are copied too and keep their places, so Cora is still record 3.
    table->GoTo(3);
    EXPECT_EQ(table->FieldByName("NOTIZ").AsString(), "Notiz zu Cora");
    EXPECT_EQ(table->Fields(0).NativeType(), ads::FieldType::AutoInc);
    // The four records took the numbers 1 to 4, and the counter must go on after the highest, also
    // when that record is deleted.
    EXPECT_EQ(table->NextAutoIncValue(), 5);

    EXPECT_EQ(bytes(backupFolder() + "KUNDEN.adt"), oldTable);
    EXPECT_EQ(bytes(backupFolder() + "KUNDEN.adm"), oldMemo);
    // The table had no index, so there was no index file to back up.
    EXPECT_FALSE(QFileInfo::exists(backupFolder() + "KUNDEN.adi"));
    EXPECT_EQ(backupReport, "Das Sicherungsverzeichnis lautet<br><b>" + backupFolder()
                                + "</b><br>Wenn Sie mit dem Ergebnis zufrieden sind, kann das "
                                  "Sicherungsverzeichnis entfernt werden.");
    // The texts also fix the order of the work: the copy comes first, then the backup, and the
    // database folder is touched last.
    EXPECT_EQ(ui.progress, QStringList({"<b>Tabelle </b> KUNDEN.adt", "Backup für KUNDEN.adt erzeugen..",
                                        "Geänderte Dateien [KUNDEN.adt] übertragen.."}));
    EXPECT_EQ(ui.questions, QStringList());
    EXPECT_EQ(leftoverTempFolders(), QStringList());
    // New files arrive under names ending in ".neu" before they take the place of the old ones;
    // none may be left behind.
    EXPECT_EQ(QDir(db.path()).entryList({"*.neu"}), QStringList());
}

// Tables copied from another system carry upper-case or mixed-case
// extensions; the rebuild finds their memo and index files and keeps the
// names, in the database folder and in the backup.
TEST_F(Reconstruct, MemoAndIndexFilesAreFoundAndKeptWhateverTheCaseOfTheirExtensions)
{
    const struct {
        const char *table, *memo, *index;
    } cases[] = {
        {"KUNDEN.ADT", "KUNDEN.ADM", "KUNDEN.ADI"},
        {"KUNDEN.ADT", "KUNDEN.adm", "KUNDEN.Adi"},
        {"KUNDEN.adt", "KUNDEN.ADM", "KUNDEN.ADI"},
    };
    // The loop variable hides the fixture's function of the same name, so the calls further down
    // are qualified.
    for (const auto &names : cases) {
        SCOPED_TRACE(names.memo);
        // Also removes the backup of the previous case. The run stamp is fixed, so a second backup
        // would otherwise get numbered names.
        QDir(db.path()).removeRecursively();
        QDir().mkpath(db.path());
        makeKunden({{-1, "Anna"}, {-1, "Bert*"}, {-1, "Cora"}});
        {
            auto table = open(db.path(), "KUNDEN");
            ads::AdsCreateIndex(table->AdsHandle(), "", "NAME", "UPPER(NAME)", "", "", ads::ADS_DEFAULT, 0);
        }
        const QMap<QString, QByteArray> old = tableFiles();
        // Deletes the files under the engine's own names; the loop below writes the same bytes
        // back under the names of the case.
        putTableFiles({});
        const QString copied[] = {names.table, names.memo, names.index};
        for (int i = 0; i < 3; ++i) {
            QFile out(db.file(copied[i]));
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(old.value(QStringList({"KUNDEN.adt", "KUNDEN.adm", "KUNDEN.adi"})[i]));
        }

        EXPECT_TRUE(rebuild(names.table));
        EXPECT_EQ(errors, QStringList());
        errors.clear();
        QStringList expected(std::begin(copied), std::end(copied));
        expected << "Backup-Rekonstrukt";
        std::sort(expected.begin(), expected.end());
        // The complete listing is compared, so a second file that differs only in the case of its
        // extension would show, as would a leftover of the transfer. Both sides are sorted by
        // character code, where capitals come before small letters.
        EXPECT_EQ(QDir(db.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name), expected);
        QStringList backup(std::begin(copied), std::end(copied));
        std::sort(backup.begin(), backup.end());
        EXPECT_EQ(QDir(backupFolder()).entryList(QDir::Files, QDir::Name), backup);
        EXPECT_EQ(bytes(backupFolder() + names.memo), old.value("KUNDEN.adm"));

        auto table = open(db.path(), names.table);
        EXPECT_EQ(QFileInfo(table->MemoFileName()).fileName(), names.memo);
        EXPECT_EQ(RebuildFixture::names(*table, "NOTIZ"), QStringList({"Notiz zu Anna", "Notiz zu Bert*", "Notiz zu Cora"}));
        // Reading through the index shows that the index file with the kept name is found and fits
        // the new table.
        table->SetIndexName("NAME");
        EXPECT_EQ(RebuildFixture::names(*table), QStringList({"Anna", "Bert*", "Cora"}));
    }
}

TEST_F(Reconstruct, AMemoFileThatCannotBeOpenedLeavesTheTableUnchanged)
{
    makeKunden({{-1, "Anna"}});
    const QByteArray memo = bytes("KUNDEN.adm");
    const QByteArray oldTable = bytes("KUNDEN.adt");
    QFile::remove(db.file("KUNDEN.adm"));
    QDir().mkdir(db.file("KUNDEN.adm")); // there, but no file to open

    // A memo file that cannot be opened at all stops the rebuild. That differs from a memo file
    // with a damaged header, where the records still come over and only the memo values are lost.
    EXPECT_FALSE(rebuild("KUNDEN.adt"));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith("KUNDEN.adt: Die Memowerte können nicht gelesen werden")) << errors[0].toStdString();
    EXPECT_TRUE(errors[0].endsWith("Die Tabelle bleibt unverändert.")) << errors[0].toStdString();
    EXPECT_EQ(bytes("KUNDEN.adt"), oldTable);
    EXPECT_TRUE(QFileInfo(db.file("KUNDEN.adm")).isDir());
    EXPECT_EQ(leftoverTempFolders(), QStringList());
}

TEST_F(Reconstruct, TheNewFilesKeepTheAccessModeOfTheOldOnes)
{
    makeKunden({{-1, "Anna"}});
    // The two files get different modes, so giving both the same one or mixing them up would be
    // noticed.
    const QFileDevice::Permissions shared = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                          | QFileDevice::WriteGroup;
    const QFileDevice::Permissions owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    ASSERT_TRUE(QFile::setPermissions(db.file("KUNDEN.adt"), shared) && QFile::setPermissions(db.file("KUNDEN.adm"), owner));
    EXPECT_TRUE(rebuild("KUNDEN.adt"));
    // The mask leaves out the bits for the current user, which Qt reports in addition to those for
    // owner, group and others.
    EXPECT_EQ(QFile::permissions(db.file("KUNDEN.adt")) & 0x7077, shared);
    EXPECT_EQ(QFile::permissions(db.file("KUNDEN.adm")) & 0x7077, owner);
    EXPECT_EQ(errors, QStringList());
}

// Checks the three parts of the rule: a record with the value 0 is dropped and counted, a deleted
// one counts like the others, and the next value is the highest plus one. For 7, 0 and 3 two
// records stay and the next value is 8. When nothing is left, counting starts at 1.
TEST_F(Reconstruct, AutoincZeroIsLeftOutAndTheNextValueFollowsTheHighest)
{
    struct Case {
        QList<QPair<int, QString>> records;
        QStringList kept;
        std::int64_t next;
        QStringList errors; // a record left out is a loss the run must not call a success
    };
    const Case cases[] = {
        {{{7, "Anna"}, {0, "Null"}, {3, "Cora*"}}, {"Anna", "Cora*"}, 8,
         {"KUNDEN.adt: 1 Datensatz mit dem AUTOINC-Wert 0 wurde nicht übernommen"}},
        {{{0, "Null"}, {0, "Auch null"}}, {}, 1,
         {"KUNDEN.adt: 2 Datensätze mit dem AUTOINC-Wert 0 wurden nicht übernommen"}},
        {{}, {}, 1, {}},
    };
    for (const Case &c : cases) {
        for (const char *file : {"KUNDEN.adt", "KUNDEN.adm"})
            QFile::remove(db.file(file));
        errors.clear();
        makeKunden(c.records);
        // Leaving out records does not make the rebuild fail: it returns true, and the loss shows
        // in the error line.
        EXPECT_TRUE(rebuild("KUNDEN.adt"));
        auto table = open(db.path(), "KUNDEN");
        EXPECT_EQ(names(*table), c.kept);
        EXPECT_EQ(table->NextAutoIncValue(), c.next);
        EXPECT_EQ(table->Fields(0).NativeType(), ads::FieldType::AutoInc);
        EXPECT_EQ(errors, c.errors);
    }
}

TEST_F(Reconstruct, ASecondRunInTheSameSecondNumbersTheBackups)
{
    makeKunden({{-1, "Anna"}});
    EXPECT_TRUE(rebuild("KUNDEN.adt"));
    const QByteArray afterFirst = bytes("KUNDEN.adt");
    EXPECT_TRUE(rebuild("KUNDEN.adt"));
    EXPECT_TRUE(rebuild("KUNDEN.adt"));
    const QStringList backups = QDir(backupFolder()).entryList(QDir::Files, QDir::Name);
    // The first backup of a second has plain names, later ones get 1, 2 and so on after the
    // extension, so no earlier backup is overwritten.
    EXPECT_EQ(backups, QStringList({"KUNDEN.adm", "KUNDEN.adm1", "KUNDEN.adm2", "KUNDEN.adt", "KUNDEN.adt1",
                                    "KUNDEN.adt2"}));
    // The second run backed up the table as it found it, which is the result of the first run.
    EXPECT_EQ(bytes(backupFolder() + "KUNDEN.adt1"), afterFirst);
}

TEST_F(Reconstruct, ADamagedRecordIsLeftOutAndCounted)
{
    // The offset counts from the start of the record. From the layout below, NAME starts at 5 + 4
    // = 9, NOTIZ at 29 and DATUM at 37, and a record ends at 41 bytes.
    struct Case {
        const char *what;
        int offset;
        QByteArray bytes;
    };
    // Record layout: 5 bytes record header, NR (4), NAME (20), NOTIZ reference (8), DATUM (4).
    const Case cases[] = {
        {"status byte", 0, QByteArray(1, '\x09')},
        {"date outside the calendar", 37, QByteArray("\x7f\x7f\x7f\x7f", 4)},
        {"memo reference past the memo file", 29, QByteArray("\x00\x00\x01\x00\x10\x00\x00\x00", 8)},
    };
    for (const Case &c : cases) {
        for (const char *file : {"KUNDEN.adt", "KUNDEN.adm", "KUNDEN.adi"})
            QFile::remove(db.file(file));
        errors.clear();
        makeKunden({{-1, "Anna"}, {-1, "Bert"}, {-1, "Cora*"}, {-1, "Dora"}});
        // The table object is a temporary that lives to the end of this statement. Its handle is
        // valid during the call, and the table is closed again before damage() writes to the file.
        ads::AdsCreateIndex(open(db.path(), "KUNDEN")->AdsHandle(), "", "NAME", "UPPER(NAME)", "", "",
                            ads::ADS_DESCENDING, 0);
        damage(2, c.offset, c.bytes);
        EXPECT_TRUE(rebuild("KUNDEN.adt")) << c.what;
        auto table = open(db.path(), "KUNDEN");
        EXPECT_EQ(names(*table), QStringList({"Anna", "Cora*", "Dora"})) << c.what;
        EXPECT_EQ(errors, QStringList({"KUNDEN.adt: 1 beschädigter Datensatz wurde nicht übernommen"})) << c.what;
        // Dora keeps number 4 although record 2 is gone. The copy must not number the records
        // anew, as other tables may refer to them.
        EXPECT_EQ(table->NextAutoIncValue(), 5) << c.what;
        // The index follows the records that came over (the old one still names the damaged record).
        table->SetIndexName("NAME");
        // The index was made descending and has to stay so.
        EXPECT_EQ(names(*table), QStringList({"Dora", "Cora*", "Anna"})) << c.what;
        EXPECT_TRUE(table->VerifyIndexes().isEmpty()) << c.what;
    }
    // The wording changes with the count: one record above, several here.
    EXPECT_EQ(DamagedRecordsLine("KUNDEN.ADT", 2), "KUNDEN.ADT: 2 beschädigte Datensätze wurden nicht übernommen");
}

// Indexes whose entries do not fit the sort memory take the old orders in
// pieces (kept in files, renumbered after the copy): they come out right,
// also when a damaged record drops out of the orders.
TEST_F(Reconstruct, IndexesBeyondTheSortMemoryFollowTheOldOrdersInPieces)
{
    struct SmallSortMemory { // runs of about a thousand entries, for this test only
        // The setting belongs to the engine and is shared by the whole program. The destructor
        // restores it also when an ASSERT leaves the test early.
        std::size_t before = ads::engineSettings().sortMemory;
        SmallSortMemory() { ads::engineSettings().sortMemory = 32 * 1024; }
        ~SmallSortMemory() { ads::engineSettings().sortMemory = before; }
    } const smallSortMemory;
    QList<QPair<int, QString>> records;
    // A fixed start value gives the same names in each run of the test; the unsigned arithmetic
    // wraps around by definition.
    std::uint32_t state = 3;
    for (int i = 0; i < 6000; ++i) {
        state = state * 1664525u + 1013904223u;
        // The first number lies between 0 and 4095, so among 6000 records some must repeat. The
        // running number after it keeps the names distinct, which leaves one possible order. Every
        // fiftieth record is deleted.
        records.append({-1, QStringLiteral("K%1-%2").arg(state >> 20).arg(i) + (i % 50 == 0 ? "*" : "")});
    }
    for (const bool damaged : {false, true}) {
        for (const char *file : {"KUNDEN.adt", "KUNDEN.adm", "KUNDEN.adi"})
            QFile::remove(db.file(file));
        makeKunden(records);
        ads::AdsCreateIndex(open(db.path(), "KUNDEN")->AdsHandle(), "", "NAME", "UPPER(NAME)", "", "",
                            ads::ADS_DEFAULT, 512);
        if (damaged)
            damage(2500, 0, QByteArray(1, '\x09'));
        QStringList expected;
        // damage() counts from 1 and the list from 0, so record 2500 is entry 2499.
        for (int i = 0; i < records.size(); ++i)
            if (!(damaged && i == 2499))
                expected << records[i].second;
        // The mark is not part of the stored name and must not affect the order. endsWith gives 1
        // or 0, which is the number of characters cut off. The names hold no small letters, so
        // their order is also that of UPPER(NAME).
        std::sort(expected.begin(), expected.end(), [](const QString &a, const QString &b) {
            return a.chopped(a.endsWith('*')) < b.chopped(b.endsWith('*'));
        });
        EXPECT_TRUE(rebuild("KUNDEN.adt")) << damaged;
        auto table = open(db.path(), "KUNDEN");
        EXPECT_EQ(table->VerifyIndexes(), QStringList()) << damaged;
        table->SetIndexName("NAME");
        EXPECT_EQ(names(*table), expected) << damaged;
        // The damaged case adds a line about its lost record, which this test does not look at.
        errors.clear();
    }
}

// A journal of appends that belongs to files replaced since (a killed writer,
// then a restore) is not part of the table: the rebuild says so and keeps it.
TEST_F(Reconstruct, AnAppendJournalThatDoesNotFitTheTableIsReported)
{
    makeKunden({{-1, "Anna"}, {-1, "Bert"}});
    // A second table of the same name and structure supplies a journal that describes an append to
    // a different file.
    SandboxDir other;
    create(other.path(), "KUNDEN.adt", kKunden);
    {
        ads::TAdsTable writer;
        writer.SetDatabaseName(other.path());
        writer.SetTableName("KUNDEN");
        writer.SetExclusive(true);
        writer.Open();
        fill(writer, {{-1, "Cora"}});
        // Copied while the writer is still open, with its append not yet closed off, as after a
        // writer that was killed.
        ASSERT_TRUE(QFile::copy(other.file("KUNDEN.adj"), db.file("KUNDEN.adj")));
    }
    // The journal does not stop the rebuild. It costs one error line, and the two records of the
    // table itself come over.
    EXPECT_TRUE(rebuild("KUNDEN.adt"));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith("KUNDEN.adt: das Journal ")) << errors[0].toStdString();
    EXPECT_TRUE(errors[0].contains("mit 1 angefügten Datensätzen passt nicht")) << errors[0].toStdString();
    EXPECT_TRUE(QFileInfo::exists(db.file("KUNDEN.adj")));
    auto table = open(db.path(), "KUNDEN");
    EXPECT_EQ(names(*table), QStringList({"Anna", "Bert"}));
}

TEST_F(Reconstruct, RecordsTheHeaderCountDoesNotMatchAreReportedAndTheCountedOnesKept)
{
    // Four records of 41 bytes are 164 bytes. Cutting 20 leaves three whole records, so 1 is
    // missing; cutting 102 leaves 62 bytes, one whole record and a part, so 3 are missing. With a
    // count of 2 in the header, the other two records lie behind the counted end.
    struct Case {
        const char *what;
        int cutBytes;    // taken off the end of the table file of four records (41 bytes each)
        int headerCount; // written into the header's record count, or -1
        QStringList kept;
        std::uint64_t missing, behind;
        QString error;
    };
    const Case cases[] = {
        {"half a record cut off", 20, -1, {"Anna", "Bert", "Cora*"}, 1, 0,
         "KUNDEN.adt: 1 Datensatz fehlt (die Tabellendatei ist kürzer, als ihr Kopf angibt)"},
        {"two and a half records cut off", 2 * 41 + 20, -1, {"Anna"}, 3, 0,
         "KUNDEN.adt: 3 Datensätze fehlen (die Tabellendatei ist kürzer, als ihr Kopf angibt)"},
        {"count too low", 0, 2, {"Anna", "Bert"}, 0, 2,
         "KUNDEN.adt: 2 Datensätze hinter dem im Kopf gezählten Ende der Tabellendatei wurden nicht übernommen"},
        {"count zero", 0, 0, {}, 0, 4,
         "KUNDEN.adt: 4 Datensätze hinter dem im Kopf gezählten Ende der Tabellendatei wurden nicht übernommen"},
    };
    for (const Case &c : cases) {
        for (const char *file : {"KUNDEN.adt", "KUNDEN.adm"})
            QFile::remove(db.file(file));
        errors.clear();
        makeKunden({{-1, "Anna"}, {-1, "Bert"}, {-1, "Cora*"}, {-1, "Dora"}});
        QFile file(db.file("KUNDEN.adt"));
        ASSERT_TRUE(file.resize(file.size() - c.cutBytes)) << c.what;
        if (c.headerCount >= 0) {
            // The record count is a 32-bit number at byte 24 of the header, lowest byte first, so
            // the small counts used here fit into the first byte.
            ASSERT_TRUE(file.open(QIODevice::ReadWrite) && file.seek(24));
            const char count[4] = {char(c.headerCount), 0, 0, 0};
            file.write(count, 4);
            file.close();
        }
        TTableReport report;
        // Called directly and not through rebuild(), because the numbers in the report are checked
        // as well.
        EXPECT_TRUE(ReconstructTable(settings, "KUNDEN.adt", connection, backupReport,
                                     [this](const QString &line) { errors << line; }, [] {}, ui, &report))
            << c.what;
        auto table = open(db.path(), "KUNDEN");
        EXPECT_EQ(names(*table), c.kept) << c.what;
        EXPECT_EQ(errors, QStringList({c.error})) << c.what;
        EXPECT_EQ(report.missingRecords, c.missing) << c.what;
        EXPECT_EQ(report.recordsBehindCount, c.behind) << c.what;
    }
}

TEST_F(Reconstruct, EveryCountedRecordOfADamagedTableIsCopiedOrReported)
{
    // Changed bytes in the table and memo files: whatever they hit, each record
    // the table counts ends up in the new table or in the report, and every
    // loss reaches the error text.
    QList<QPair<int, QString>> records;
    for (int i = 0; i < 20; ++i)
        records.append({-1, QStringLiteral("Kunde%1").arg(i) + (i % 7 == 3 ? "*" : "")});
    // With a fixed seed the generator gives the same sequence on every platform, so a failing
    // round can be repeated.
    std::mt19937 random(20261215);
    for (int round = 0; round < 60; ++round) {
        for (const char *file : {"KUNDEN.adt", "KUNDEN.adm", "KUNDEN.adi"})
            QFile::remove(db.file(file));
        errors.clear();
        makeKunden(records);
        // About seven rounds in ten change the table file, the others the memo file.
        const char *target = random() % 10 < 7 ? "KUNDEN.adt" : "KUNDEN.adm";
        QFile file(db.file(target));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // Where the records or memo blocks begin. Below, about one change in ten falls before this
        // point, so that most rounds damage contents and not the header.
        const qint64 headerEnd = QByteArray(target).endsWith("adt") ? 1200 : 64;
        QStringList changes;
        for (int n = 1 + int(random() % 3); n > 0; --n) {
            const qint64 at = random() % 10 == 0 ? qint64(random() % headerEnd)
                                                 : headerEnd + qint64(random() % (file.size() - headerEnd));
            const char value = char(random());
            file.seek(at);
            file.write(&value, 1);
            // Notes file, position and new value, so a failure message tells how to make the same
            // damage by hand.
            changes << QStringLiteral("%1@%2=%3").arg(target).arg(at).arg(int(std::uint8_t(value)));
        }
        file.close();
        // Read again after the changes, since one of them may have hit the record count itself.
        const QByteArray table = bytes("KUNDEN.adt");
        const std::uint32_t header = ads::readU32(reinterpret_cast<const std::uint8_t *>(table.constData()) + 24);
        // The table counts as many records as both the header claims and the file has room for.
        // Undamaged, both give 20: the header says so, and 820 bytes of records divided by 41 are
        // 20.
        const std::uint64_t counted = std::min<std::uint64_t>(header, (table.size() - 1200) / 41);

        TTableReport report;
        const bool rebuilt = ReconstructTable(settings, "KUNDEN.adt", connection, backupReport,
                                              [this](const QString &line) { errors << line; }, [] {}, ui, &report);
        const QString what = changes.join(' ');
        // Refusing a table is allowed for any damage, but not without an error line.
        if (!rebuilt) {
            EXPECT_FALSE(errors.isEmpty()) << what.toStdString();
            continue;
        }
        // Nothing may vanish silently: with 20 counted records, 19 copied and 1 damaged add up,
        // while 19 copied and none reported fail the test.
        EXPECT_EQ(report.copiedRecords + std::uint64_t(report.damagedRecords + report.autoincZeroRecords), counted)
            << what.toStdString();
        const bool lost = report.damagedRecords > 0 || report.missingRecords > 0 || report.recordsBehindCount > 0
                          || report.unreadableMemoValues > 0;
        // Checked in both directions: a loss must produce an error line, and an error line must
        // stand for a loss.
        EXPECT_EQ(!errors.isEmpty(), lost) << what.toStdString() << " " << errors.join('|').toStdString();
    }
}

TEST_F(Reconstruct, ABackupThatFailsAsksAndADeclineLeavesTheTableUntouched)
{
    makeKunden({{-1, "Anna"}, {-1, "Bert*"}});
    // A plain file with the name of the backup folder keeps that folder from being created.
    QFile blocker(db.file("Backup-Rekonstrukt"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QByteArray oldTable = bytes("KUNDEN.adt");
    const QByteArray oldMemo = bytes("KUNDEN.adm");

    // No answer is scripted for this first run, and the test expects that to act as a decline.
    EXPECT_FALSE(rebuild("KUNDEN.adt"));
    EXPECT_EQ(ui.questions, QStringList({"<B>Es konnte kein Backup der Tabelle KUNDEN.adt erzeugt werden.<br>"
                                         "Trotzdem fortsetzen?"}));
    // The user's own refusal is not reported as an error, although the rebuild returns false.
    EXPECT_EQ(errors, QStringList());
    EXPECT_EQ(backupReport, "");
    EXPECT_EQ(bytes("KUNDEN.adt"), oldTable);
    EXPECT_EQ(bytes("KUNDEN.adm"), oldMemo);
    EXPECT_EQ(leftoverTempFolders(), QStringList());

    // With a yes the table is rebuilt without a backup; the blocking file is still there.
    ui.answers = {true};
    EXPECT_TRUE(rebuild("KUNDEN.adt"));
    EXPECT_EQ(errors, QStringList());
    auto table = open(db.path(), "KUNDEN");
    EXPECT_EQ(names(*table), QStringList({"Anna", "Bert*"}));
}

TEST_F(Reconstruct, AFailedTransferKeepsTheOldFilesAndReportsTheTable)
{
    makeKunden({{-1, "Anna"}, {-1, "Bert"}});
    ASSERT_TRUE(QDir(db.path()).mkdir("KUNDEN.adm.neu")); // a folder in the way of the new memo file
    const QByteArray oldTable = bytes("KUNDEN.adt");
    const QByteArray oldMemo = bytes("KUNDEN.adm");

    EXPECT_FALSE(rebuild("KUNDEN.adt"));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith("KUNDEN.adt: Die geänderte Tabelle KUNDEN.adt kann nicht im "
                                     "Originalverzeichnis gespeichert werden: \r\n"))
        << errors[0].toStdString();
    // Both old files must stay, not just the memo file whose transfer failed. A new table next to
    // the old memo file would hold references that do not fit it.
    EXPECT_EQ(bytes("KUNDEN.adt"), oldTable);
    EXPECT_EQ(bytes("KUNDEN.adm"), oldMemo);
    // The table's new file may already have been brought over when the memo file fails, and it
    // must be cleared away again.
    EXPECT_FALSE(QFileInfo::exists(db.file("KUNDEN.adt.neu")));
    // The backup is made before the transfer, so it exists although nothing was replaced.
    EXPECT_EQ(bytes(backupFolder() + "KUNDEN.adt"), oldTable);
    EXPECT_EQ(leftoverTempFolders(), QStringList());
}

TEST_F(Reconstruct, FailuresBecomeOneErrorLineNamingTheTable)
{
    makeKunden({{-1, "Anna"}});
    // No table of this name exists; that too has to come back as an error line and not as an
    // exception.
    EXPECT_FALSE(rebuild("FEHLT.ADT"));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith("FEHLT.ADT: ")) << errors[0].toStdString();

    // An expert structure with fewer fields has no place for the old values.
    SandboxDir expert;
    // Two fields against the four of the old table: NOTIZ and DATUM would have nowhere to go.
    create(expert.path(), "KUNDEN.adt", "NR,AUTOINC,,0;NAME,CHARACTER,20,0;");
    ExpertPath() = expert.path();
    errors.clear();
    const QByteArray oldTable = bytes("KUNDEN.adt");
    EXPECT_FALSE(rebuild("KUNDEN.adt"));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith("KUNDEN.adt: ")) << errors[0].toStdString();
    EXPECT_EQ(bytes("KUNDEN.adt"), oldTable);
}

TEST_F(Reconstruct, ExpertModeMapsTheFieldsByPosition)
{
    makeKunden({{-1, "Anna"}, {-1, "Bert*"}});
    SandboxDir expert;
    // The names of the second and third field differ from the old table, so copying by name would
    // lose both. By position NAME goes to KUNDENNAME and NOTIZ to BEMERKUNG.
    create(expert.path(), "KUNDEN.adt", "NR,AUTOINC,,0;KUNDENNAME,CHARACTER,30,0;BEMERKUNG,MEMO,,0;DATUM,DATE,,0;");
    ExpertPath() = expert.path();

    EXPECT_TRUE(rebuild("KUNDEN.adt"));
    EXPECT_EQ(errors, QStringList());
    auto table = open(db.path(), "KUNDEN");
    // Fields count from 0, so this is KUNDENNAME with the 30 characters of the expert structure
    // and not the old 20.
    EXPECT_EQ(table->Fields(1).Length(), 30);
    EXPECT_EQ(names(*table, "KUNDENNAME"), QStringList({"Anna", "Bert*"}));
    table->GoTo(1);
    EXPECT_EQ(table->FieldByName("BEMERKUNG").AsString(), "Notiz zu Anna");
    EXPECT_EQ(table->NextAutoIncValue(), 3);
    // The expert table only lends its structure; the records must not be written into it.
    auto counterpart = open(expert.path(), "KUNDEN");
    EXPECT_EQ(counterpart->RecordCount(), 0u);
}

TEST_F(Reconstruct, IndexesComeBackWithTheirOptionsButWithoutConditions)
{
    makeKunden({{-1, "Anna"}, {-1, "Bert*"}, {-1, "Cora"}});
    // The settings are chosen one by one so that the comparison of the whole structure further
    // down covers each of them.
    ads::AdsFtsSettings fts;
    fts.field = "NOTIZ";
    fts.pageSize = 2048;
    fts.minWordLength = 2;
    fts.maxWordLength = 20;
    fts.delimiters = " ,;";
    fts.noiseWords = "der die das";
    fts.dropChars = "'";
    fts.conditionalDropChars = ".";
    fts.options = 0;
    {
        auto table = open(db.path(), "KUNDEN");
        const ads::ADSHANDLE h = table->AdsHandle();
        // Four kinds of index: a plain expression, a unique descending one with its own page size,
        // one with a condition, and a full-text index.
        ads::AdsCreateIndex(h, "", "NAME", "UPPER(NAME)", "", "", ads::ADS_DEFAULT, 0);
        ads::AdsCreateIndex(h, "", "NRAB", "NR", "", "", ads::ADS_UNIQUE | ads::ADS_DESCENDING, 4096);
        ads::AdsCreateIndex(h, "", "AB2", "NAME", "NR > 1", "", ads::ADS_DEFAULT, 0);
        ads::AdsCreateFTSIndex(h, "", "NOTIZ_FTS", fts);
    }
    EXPECT_TRUE(rebuild("KUNDEN.adt"));
    EXPECT_EQ(errors, QStringList());
    EXPECT_EQ(ui.questions, QStringList());
    EXPECT_TRUE(QFileInfo::exists(backupFolder() + "KUNDEN.adi"));

    auto table = open(db.path(), "KUNDEN");
    table->RefreshIndexDefs();
    QStringList defs;
    for (int i = 0; i < table->IndexDefCount(); ++i) {
        const ads::AdsIndexDef &d = table->IndexDefs(i);
        defs << QStringLiteral("%1 %2%3%4%5").arg(d.Name, d.Expression, d.Unique ? " U" : "", d.Descending ? " D" : "",
                                                  d.FullText ? " FT" : "");
    }
    // The indexes come back in the order they were made. The full-text index has no expression,
    // hence the two blanks before FT.
    EXPECT_EQ(defs, QStringList({"NAME UPPER(NAME)", "NRAB NR U D", "AB2 NAME", "NOTIZ_FTS  FT"}));
    const ads::ADSHANDLE h = table->AdsHandle();
    // The index AB2 itself is kept, but it now covers all records and not just those with NR > 1.
    EXPECT_EQ(ads::AdsGetIndexCondition(ads::AdsGetIndexHandle(h, "AB2")), "");
    EXPECT_EQ(ads::AdsGetIndexPageSize(ads::AdsGetIndexHandle(h, "NRAB")), 4096u);
    const std::vector<ads::ADSHANDLE> fullText = ads::AdsGetFTSIndexes(h);
    ASSERT_EQ(fullText.size(), 1u);
    ads::AdsFtsSettings recreated;
    std::uint32_t length = 100000;
    ASSERT_EQ(ads::AdsGetFTSIndexInfo(fullText[0], &recreated, &length), ads::AE_SUCCESS);
    // The page size is asked for separately and put in, so that the two structures can be compared
    // as a whole.
    recreated.pageSize = ads::AdsGetIndexPageSize(fullText[0]);
    EXPECT_EQ(recreated, fts);
    // The search gives record numbers, and Cora is record 3.
    EXPECT_EQ(table->Search("NOTIZ_FTS", "Cora"), std::vector<std::uint32_t>({3}));
    table->SetIndexName("NAME");
    EXPECT_EQ(names(*table), QStringList({"Anna", "Bert*", "Cora"}));
}

TEST_F(Reconstruct, AFailingIndexOffersARetryAndADeclineLeavesItOut)
{
    makeKunden({{-1, "Anna"}, {-1, "Anna"}, {-1, "Bert"}});
    {
        auto table = open(db.path(), "KUNDEN");
        // With its condition the index covers just record 3, so the two equal names do not
        // collide. The rebuild drops conditions, and then the second Anna breaks the uniqueness.
        ads::AdsCreateIndex(table->AdsHandle(), "", "EINDEUTIG", "NAME", "NR > 2", "", ads::ADS_UNIQUE, 0);
    }
    // Yes to the first question makes a second attempt, which fails in the same way; no to the
    // second gives the index up. Hence exactly two questions.
    ui.answers = {true, false};
    EXPECT_TRUE(rebuild("KUNDEN.adt"));
    // The user chose to go on without the index, so this is not counted as an error.
    EXPECT_EQ(errors, QStringList());
    ASSERT_EQ(ui.questions.size(), 2);
    EXPECT_TRUE(ui.questions[0].startsWith("KUNDEN.adt<B>:</B> ")) << ui.questions[0].toStdString();
    EXPECT_TRUE(ui.questions[0].endsWith("<BR><B>Es konnten Indexe nicht erneuert werden. Noch ein Versuch?"));
    auto table = open(db.path(), "KUNDEN");
    EXPECT_EQ(names(*table), QStringList({"Anna", "Anna", "Bert"}));
    table->RefreshIndexDefs();
    EXPECT_EQ(table->IndexDefCount(), 0);
    EXPECT_FALSE(QFileInfo::exists(db.file("KUNDEN.adi"))) << "the old index file would describe the old records";
    EXPECT_TRUE(QFileInfo::exists(backupFolder() + "KUNDEN.adi"));
}

TEST_F(Reconstruct, ADamagedIndexFileIsReportedAndTheRecordsAreStillCopied)
{
    makeKunden({{-1, "Anna"}, {-1, "Bert*"}});
    {
        auto table = open(db.path(), "KUNDEN");
        ads::AdsCreateIndex(table->AdsHandle(), "", "NAME", "NAME", "", "", ads::ADS_DEFAULT, 0);
    }
    // The table was closed by the end of the scope above, so the file holds the finished index.
    QByteArray index = bytes("KUNDEN.adi");
    index[30] = char(index[30] ^ 0x5a); // the checksum no longer fits
    {
        QFile file(db.file("KUNDEN.adi"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(index);
    }
    TTableReport report;
    int calls = 0;
    EXPECT_TRUE(ReconstructTable(settings, "KUNDEN.adt", connection, backupReport,
                                 [this](const QString &line) { errors << line; }, [&calls] { ++calls; }, ui, &report));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith("KUNDEN.adt: Die Indexe wurden nicht übernommen (die Indexdatei "))
        << errors[0].toStdString();
    EXPECT_TRUE(errors[0].contains("beschädigt")) << errors[0].toStdString();
    // The report carries the same lines that went to the callback.
    EXPECT_EQ(report.errors, errors);
    auto table = open(db.path(), "KUNDEN");
    EXPECT_EQ(names(*table), QStringList({"Anna", "Bert*"}));
    // The unusable index file must not stay beside the new table, whose records it was not made
    // for. The backup keeps it unchanged.
    EXPECT_FALSE(QFileInfo::exists(db.file("KUNDEN.adi")));
    EXPECT_EQ(bytes(backupFolder() + "KUNDEN.adi"), index);
}

TEST_F(Reconstruct, AFullTextIndexThatCannotBeRecreatedIsReportedByName)
{
    makeKunden({{-1, "Anna"}, {-1, "Bert"}});
    {
        auto table = open(db.path(), "KUNDEN");
        ads::AdsCreateIndex(table->AdsHandle(), "", "NAME", "NAME", "", "", ads::ADS_DEFAULT, 0);
        ads::AdsFtsSettings fts;
        fts.field = "NOTIZ";
        ads::AdsCreateFTSIndex(table->AdsHandle(), "", "NOTIZ_FTS", fts);
    }
    // A full-text index over a field the table does not have (left by another program).
    const QByteArray adi = bytes("KUNDEN.adi");
    // The span only refers to the bytes of adi, which therefore has to live as long as it is used.
    const std::span<const std::uint8_t> file(reinterpret_cast<const std::uint8_t *>(adi.constData()),
                                             std::size_t(adi.size()));
    const ads::index::Superblock block = ads::index::decodeSuperblock(file, file.size());
    std::vector<ads::index::TagDef> defs =
        ads::index::decode(file.subspan(block.definitionsOffset, block.definitionsLength));
    // The full-text index was made last, so the last definition is a valid one to start from; only
    // its name and field are changed.
    ads::index::TagDef broken = defs.back();
    broken.name = "ALT_FTS";
    broken.fts.field = "BEMERKUNG";
    // Placed between the two good indexes, so the test also shows that the rebuild goes on to
    // NOTIZ_FTS after the failure.
    defs.insert(defs.begin() + 1, broken);
    // Written as a definitions-only file, which the engine still reads.
    const std::vector<std::uint8_t> changed = ads::index::encode(defs);
    // The arguments are evaluated before the call, so the table and memo files are read before
    // putTableFiles deletes them.
    putTableFiles({{"KUNDEN.adt", bytes("KUNDEN.adt")},
                   {"KUNDEN.adm", bytes("KUNDEN.adm")},
                   {"KUNDEN.adi", QByteArray(reinterpret_cast<const char *>(changed.data()), qsizetype(changed.size()))}});

    EXPECT_TRUE(rebuild("KUNDEN.adt"));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith("KUNDEN.adt: Der Volltextindex ALT_FTS wurde nicht übernommen ("))
        << errors[0].toStdString();
    auto table = open(db.path(), "KUNDEN");
    EXPECT_EQ(names(*table), QStringList({"Anna", "Bert"}));
    table->RefreshIndexDefs();
    QStringList tags;
    for (int i = 0; i < table->IndexDefCount(); ++i)
        tags << table->IndexDefs(i).Name;
    EXPECT_EQ(tags, QStringList({"NAME", "NOTIZ_FTS"}));
}

TEST_F(Reconstruct, ADamagedMemoHeaderCostsTheMemoValuesButNotTheRecords)
{
    makeKunden({{-1, "Anna"}, {-1, "Bert*"}, {-1, "Cora"}});
    QByteArray memo = bytes("KUNDEN.adm");
    // Together with the three zero bytes below, the 32-bit number at byte 16 becomes 3.
    memo[16] = char(0x03); // a block size below the smallest allowed
    memo[17] = memo[18] = memo[19] = 0;
    putTableFiles({{"KUNDEN.adt", bytes("KUNDEN.adt")}, {"KUNDEN.adm", memo}});
    // A record whose own bytes are broken is still left out.
    damage(3, 0, QByteArray(1, '\x07'));

    TTableReport report;
    EXPECT_TRUE(ReconstructTable(settings, "KUNDEN.adt", connection, backupReport,
                                 [this](const QString &line) { errors << line; }, [] {}, ui, &report));
    // Record 3 is dropped as damaged and its memo value is not counted again, so two of the three
    // memo values are reported as unreadable.
    EXPECT_EQ(errors, QStringList({"KUNDEN.adt: 1 beschädigter Datensatz wurde nicht übernommen",
                                   "KUNDEN.adt: 2 Memowerte waren nicht lesbar"}));
    EXPECT_EQ(report.unreadableMemoValues, 2);
    auto table = open(db.path(), "KUNDEN");
    EXPECT_EQ(names(*table), QStringList({"Anna", "Bert*"}));
    // Both values are empty; the "*" is just the mark of the deleted record.
    EXPECT_EQ(names(*table, "NOTIZ"), QStringList({"", "*"}));
    EXPECT_EQ(bytes(backupFolder() + "KUNDEN.adm"), memo);
}

// A user who keeps every progress text and the positions shown under it.
class ProgressUi : public FakeRunUi {
public:
    // Starts a new phase with its first position. The range is not kept, as the test looks only at
    // texts and positions.
    void ShowProgress(const QString &html, int, int, int position) override
    {
        phases.append({html, {position}});
    }
    // Adds the position to the phase shown last; a step before any phase is dropped.
    void StepProgress(const QString &, int position) override
    {
        if (!phases.isEmpty())
            phases.last().second.append(position);
    }
    QList<QPair<QString, QList<int>>> phases;
};

TEST_F(Reconstruct, TheProgressWindowNamesEachIndexAndMovesWhileItIsBuilt)
{
    create(db.path(), "KUNDEN.adt", kKunden);
    {
        // The table stays open for all records. Names run from 39999 down to 0, so the index gets
        // its entries unsorted and has real work to do.
        auto table = open(db.path(), "KUNDEN");
        // Few enough records for the keys to be collected on this thread.
        for (int i = 0; i < 40000; ++i)
            fill(*table, {{-1, QStringLiteral("Kunde %1").arg(39999 - i)}});
        ads::AdsCreateIndex(table->AdsHandle(), "", "NAME", "NAME", "", "", ads::ADS_DEFAULT, 0);
        ads::AdsFtsSettings fts;
        fts.field = "NOTIZ";
        ads::AdsCreateFTSIndex(table->AdsHandle(), "", "NOTIZ_FTS", fts);
    }
    ProgressUi progress;
    ASSERT_TRUE(ReconstructTable(settings, "KUNDEN.adt", connection, backupReport, [](const QString &) {}, [] {},
                                 progress));
    QStringList texts;
    for (const auto &[text, positions] : progress.phases)
        texts << text;
    EXPECT_EQ(texts, QStringList({"<b>Tabelle </b> KUNDEN.adt", "<b>Tabelle </b> KUNDEN.adt: Index NAME wird erstellt",
                                  "<b>Tabelle </b> KUNDEN.adt: Volltextindex NOTIZ_FTS wird erstellt",
                                  "Backup für KUNDEN.adt erzeugen..", "Geänderte Dateien [KUNDEN.adt] übertragen.."}));
    // Phases 1 and 2 are the two index builds in the list above. Their positions may repeat but
    // not go back, there must be more than three of them, and they end at 1000, the full bar.
    for (int phase : {1, 2}) {
        const QList<int> &positions = progress.phases[phase].second;
        EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end())) << phase;
        EXPECT_GT(positions.size(), 3) << phase;
        EXPECT_EQ(positions.last(), 1000) << phase;
    }
}

} // namespace
