// Rebuild benchmark: a KUNDEN table of N records (default 1,000,000; NOTIZ filled
// in 30 % of them, every 50th record deleted) rebuilt through ReconstructTable
// with a scripted user that notes when each phase begins. Peers in the same run:
// cp of the table's files, and sqlite3 VACUUM INTO of the same rows with two
// indexes (NAME, ORT) and an FTS5 table over NOTIZ.
//   rebuild_bench [records] [work-folder] [--rounds N]
#include "ads/ace.h"
#include "ads/index.h"
#include "ads/table.h"
#include "dbmend/core/reconstruct.h"
#include "dbmend/core/runstate.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "kundendata.h"
#include "median.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>
#include <malloc.h>
#include <sys/resource.h>

namespace {

using namespace bench;

// A user who answers every question with yes and notes the start of each phase:
// the rebuild processes paint messages once before the copy and once when the
// indexes begin (the full-text words start being taken beside the tags), and
// opens the progress window for each index (the full-text index last), for the
// backup and for the transfer. At each of these calls and every 1024th
// progress step it reads the resident memory (every 10 ms at most), for the
// highest figure of each phase.
class TimingUi : public dbmend::TRunUi {
public:
    void ShowMessage(const QString &) override {}
    bool AskQuestion(const QString &) override { return true; }
    bool AskInput(QString &, const QString &) override { return false; }
    void BusyCursorOn() override {}
    void BusyCursorOff() override {}
    void ProcessPaintMessages() override
    {
        sampleMemory();
        if (paints.size() < 2)
            paints.push_back(Clock::now());
    }
    void ShowProgress(const QString &html, int, int, int) override
    {
        sampleMemory();
        if (html.contains("Volltextindex") && fullTextStart == Clock::time_point())
            fullTextStart = Clock::now();
        else if (html.startsWith("Backup"))
            backupStart = Clock::now();
        else if (html.contains("übertragen"))
            transferStart = Clock::now();
    }
    // The copy steps once per record: only every 1024th step reads the clock,
    // so that the benchmark's own sampling costs the rebuild next to nothing.
    void StepProgress(const QString &, int) override
    {
        if (++steps % 1024 == 0)
            sampleMemory();
    }
    void CloseProgress() override {}

    std::vector<Clock::time_point> paints;
    Clock::time_point fullTextStart, backupStart, transferStart;
    // Highest resident MiB seen in the copy, the indexes, the full-text index, backup and transfer.
    std::array<double, 5> phaseMiB{};

private:
    int phase() const
    {
        if (transferStart != Clock::time_point())
            return 4;
        if (backupStart != Clock::time_point())
            return 3;
        if (fullTextStart != Clock::time_point())
            return 2;
        return paints.size() < 2 ? 0 : 1;
    }
    // At most every 10 ms: the copy reports each record.
    void sampleMemory()
    {
        const auto now = Clock::now();
        const std::size_t current = std::size_t(phase());
        if (current == sampledPhase && now - sampled < std::chrono::milliseconds(10))
            return;
        sampled = now;
        sampledPhase = current;
        phaseMiB[current] = std::max(phaseMiB[current], residentMiB());
    }
    Clock::time_point sampled;
    std::size_t sampledPhase = 0;
    std::uint64_t steps = 0;
};

sqlite3 *openSqliteDatabase(const QString &folder)
{
    sqlite3 *db = nullptr;
    const QByteArray file = QDir(folder).filePath("kunden.db").toUtf8();
    check(sqlite3_open(file.constData(), &db), db);
    return db;
}

// The SQLite peer: the same rows with two equivalent indexes and an FTS5
// table, filled (not timed) in "kunden.db" of the folder.
void makeSqliteDatabase(const QString &folder, int count)
{
    sqlite3 *db = openSqliteDatabase(folder);
    check(sqlite3_exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; "
                           "CREATE TABLE kunden(nr INTEGER PRIMARY KEY, name TEXT, ort TEXT, betrag NUMERIC, "
                           "datum TEXT, notiz TEXT, aktiv INTEGER, geloescht INTEGER);"
                           "CREATE VIRTUAL TABLE kunden_fts USING fts5(notiz, content='kunden', content_rowid='nr');"
                           "BEGIN;",
                       nullptr, nullptr, nullptr), db);
    insertSqliteRows(db, count);
    check(sqlite3_exec(db, "COMMIT; CREATE INDEX kunden_name ON kunden(upper(name)); CREATE INDEX kunden_ort "
                           "ON kunden(ort, name); INSERT INTO kunden_fts(kunden_fts) VALUES('rebuild');",
                       nullptr, nullptr, nullptr), db);
    sqlite3_close(db);
}

// Times VACUUM INTO "kopie.db" (made anew) with the database opened for it
// alone; `written` takes what it dirtied.
double vacuumOnce(const QString &folder, double &written)
{
    QFile::remove(folder + "/kopie.db");
    settleDisk();
    warmUp({folder + "/kunden.db"});
    sqlite3 *db = openSqliteDatabase(folder);
    const double seconds = timeVacuumIntoFile(db, folder, "kopie.db", false, &written);
    sqlite3_close(db);
    return seconds;
}

// One timed rebuild of the table and what it took.
struct RebuildRound {
    double total = 0, copy = 0, indexes = 0, fullText = 0, backup = 0, transfer = 0;
    double peakMiB = 0;      // of the rebuild alone where the system can say, else of the process
    double writtenMiB = 0;   // dirtied in the page cache
    double cancelledMiB = 0; // of that, in files removed before they reached the disk
    std::array<double, 5> phaseMiB{};
};

RebuildRound rebuildOnce(const QString &database, int round)
{
    ads::TAdsSettings settings;
    settings.SetShowDeleted(true);
    ads::TAdsConnection connection;
    connection.SetConnectPath(database);
    connection.Connect();
    dbmend::RunStamp() = QStringLiteral("15.12.2026-12.00.%1").arg(round, 2, 10, QLatin1Char('0'));
    TimingUi ui;
    QString backupReport;
    QString errors;
    settleDisk();
    warmUp({database + "/KUNDEN.adt", database + "/KUNDEN.adm", database + "/KUNDEN.adi"});
    ::malloc_trim(0); // what earlier work freed is not counted as the rebuild's
    const bool ownPeak = resetPeak();
    const double writtenBefore = ioMiB("write_bytes");
    const double cancelledBefore = ioMiB("cancelled_write_bytes");
    const auto start = Clock::now();
    const bool rebuilt = dbmend::ReconstructTable(settings, "KUNDEN.adt", connection, backupReport,
                                                  [&errors](const QString &line) { errors += line; }, [] {}, ui);
    const auto end = Clock::now();
    if (!rebuilt) {
        std::fprintf(stderr, "rebuild failed: %s\n", qPrintable(errors));
        std::exit(1);
    }
    const auto seconds = [](Clock::time_point from, Clock::time_point to) {
        return std::chrono::duration<double>(to - from).count();
    };
    RebuildRound taken;
    taken.total = seconds(start, end);
    taken.copy = seconds(start, ui.paints[1]);
    taken.indexes = seconds(ui.paints[1], ui.fullTextStart);
    taken.fullText = seconds(ui.fullTextStart, ui.backupStart);
    taken.backup = seconds(ui.backupStart, ui.transferStart);
    taken.transfer = seconds(ui.transferStart, end);
    taken.peakMiB = ownPeak ? peakSinceResetMiB() : peakMiB();
    taken.writtenMiB = ioMiB("write_bytes") - writtenBefore;
    taken.cancelledMiB = ioMiB("cancelled_write_bytes") - cancelledBefore;
    taken.phaseMiB = ui.phaseMiB;
    // The next round's backup is made anew; the old files kept here would only fill the page cache.
    QDir(database + "/Backup-Rekonstrukt").removeRecursively();
    return taken;
}

// The problems `adt verify` would list for the indexes of the rebuilt table:
// a fast path that builds a wrong index must not pass for a fast rebuild.
QStringList indexProblems(const QString &folder)
{
    ads::TAdsTable table;
    table.SetDatabaseName(folder);
    table.SetTableName("KUNDEN.adt");
    table.Open();
    return table.VerifyIndexes();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    constexpr const char *usage = "Aufruf: rebuild_bench [DATENSÄTZE] [ARBEITSORDNER] [--rounds N]";
    if (argc > 1 && std::strcmp(argv[1], "--help") == 0) {
        std::printf("%s\n"
                    "Baut eine KUNDEN-Tabelle mit DATENSÄTZE Sätzen (Vorgabe 1000000), zwei Indexen und einem\n"
                    "Volltextindex im ARBEITSORDNER (Vorgabe: ein temporärer Ordner) neu auf und misst gegen cp und\n"
                    "sqlite3 VACUUM INTO derselben Daten; mit --rounds N (Vorgabe 1) N-mal abwechselnd, gemeldet\n"
                    "wird jeweils der Median.\n", usage);
        return 0;
    }
    QStringList positional;
    int rounds = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
            rounds = std::atoi(argv[++i]);
        else
            positional << QString::fromLocal8Bit(argv[i]);
    }
    const int count = positional.size() > 0 ? positional[0].toInt() : 1000000;
    if (count <= 0 || rounds <= 0 || positional.size() > 2) {
        std::fprintf(stderr, "rebuild_bench: %s\n", usage);
        return 2;
    }
    // A folder of its own, also inside a given work folder, so that no earlier run's files are taken.
    QTemporaryDir scratch((positional.size() > 1 ? positional[1] : QDir::tempPath()) + "/rebuild-bench-XXXXXX");
    if (!scratch.isValid()) {
        std::fprintf(stderr, "rebuild_bench: %s\n", qPrintable(scratch.errorString()));
        return 1;
    }
    const QString folder = scratch.path();
    const QString database = folder + "/db";
    QDir().mkpath(database);
    QDir().mkpath(folder + "/cp");
    makeKundenTable(database, count);
    const double mib = double(QFileInfo(database + "/KUNDEN.adt").size() + QFileInfo(database + "/KUNDEN.adm").size()
                              + QFileInfo(database + "/KUNDEN.adi").size()) / (1024.0 * 1024.0);
    makeSqliteDatabase(folder, count);

    settleDisk();
    warmUp({database + "/KUNDEN.adt", database + "/KUNDEN.adm", database + "/KUNDEN.adi"});
    const auto start = Clock::now();
    QProcess::execute("cp", {database + "/KUNDEN.adt", database + "/KUNDEN.adm", database + "/KUNDEN.adi", folder + "/cp"});
    const double cpSeconds = secondsSince(start);

    // The rebuild and VACUUM INTO take turns, so that both meet the machine in the same moods.
    std::vector<RebuildRound> rebuilds;
    std::vector<double> vacuums;
    double vacuumWritten = 0;
    for (int round = 0; round < rounds; ++round) {
        rebuilds.push_back(rebuildOnce(database, round));
        vacuums.push_back(vacuumOnce(folder, vacuumWritten));
    }
    warmUp({folder + "/kunden.db"});
    sqlite3 *db = openSqliteDatabase(folder);
    const double durableVacuum = timeVacuumIntoFile(db, folder, "kopie-dauerhaft.db", true);
    sqlite3_close(db);
    const QStringList problems = indexProblems(database);
    if (!problems.isEmpty()) {
        std::fprintf(stderr, "the rebuilt indexes do not check out: %s\n", qPrintable(problems.join("; ")));
        return 1;
    }

    std::vector<double> totals;
    double rebuildPeak = 0;
    for (const RebuildRound &r : rebuilds) {
        totals.push_back(r.total);
        rebuildPeak = std::max(rebuildPeak, r.peakMiB);
    }
    const double total = median(totals);
    const RebuildRound &m = *std::find_if(rebuilds.begin(), rebuilds.end(), [total](const RebuildRound &r) { return r.total == total; });
    const double vacuum = median(vacuums);
    const double peak = peakMiB();
    std::printf("table: %d records, %.1f MiB (.adt + .adm + .adi); %d round(s), medians\n", count, mib, rounds);
    std::printf("rebuild: %.3f s, %.0f records/s (rounds, with copy/indexes/full-text:", total, count / total);
    for (const RebuildRound &r : rebuilds)
        std::printf(" %.3f (%.2f/%.2f/%.2f)", r.total, r.copy, r.indexes, r.fullText);
    std::printf(")\n  copy %.3f s (%.0f %%), indexes %.3f s (%.0f %%), full-text %.3f s (%.0f %%), backup %.3f s (%.0f %%), "
                "transfer %.3f s (%.0f %%)\n", m.copy, 100 * m.copy / total, m.indexes, 100 * m.indexes / total, m.fullText,
                100 * m.fullText / total, m.backup, 100 * m.backup / total, m.transfer, 100 * m.transfer / total);
    std::printf("cp: %.3f s;  sqlite3 VACUUM INTO with two indexes and FTS5: %.3f s (rounds:", cpSeconds, vacuum);
    for (const double t : vacuums)
        std::printf(" %.3f", t);
    std::printf("), with fsync of the copy %.3f s\n", durableVacuum);
    std::printf("written into the page cache: rebuild %.0f MiB (%.0f MiB of it in files removed before they reached "
                "the disk), VACUUM INTO %.0f MiB\n", m.writtenMiB, m.cancelledMiB, vacuumWritten);
    std::printf("peak memory: rebuild %.1f MiB, with the table generation %.1f MiB\n", rebuildPeak, peak);
    std::printf("  resident at progress steps: copy %.1f MiB, indexes %.1f MiB, full-text %.1f MiB, backup %.1f MiB, "
                "transfer %.1f MiB\n", m.phaseMiB[0], m.phaseMiB[1], m.phaseMiB[2], m.phaseMiB[3], m.phaseMiB[4]);
    std::printf("RESULT rebuild_s=%.3f records_per_s=%.0f copy_s=%.3f indexes_s=%.3f fulltext_s=%.3f backup_s=%.3f "
                "transfer_s=%.3f copy_share=%.2f indexes_share=%.2f fulltext_share=%.2f backup_share=%.2f "
                "transfer_share=%.2f cp_s=%.3f sqlite_vacuum_into_s=%.3f sqlite_vacuum_into_fsync_s=%.3f copy_ratio_vs_cp=%.2f "
                "ratio_vs_sqlite=%.2f ratio_vs_sqlite_fsync=%.2f rebuild_peak_mib=%.1f peak_mib=%.1f "
                "rebuild_written_mib=%.0f sqlite_written_mib=%.0f rounds=%d\n",
                total, count / total, m.copy, m.indexes, m.fullText, m.backup, m.transfer, m.copy / total, m.indexes / total,
                m.fullText / total, m.backup / total, m.transfer / total, cpSeconds, vacuum, durableVacuum,
                m.copy / cpSeconds, total / vacuum, total / durableVacuum, rebuildPeak, peak, m.writtenMiB, vacuumWritten,
                rounds);
    return 0;
}
