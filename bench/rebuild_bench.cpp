// Rebuild benchmark: a KUNDEN table of N records (default 1,000,000; NOTIZ filled
// in 30 % of them, every 50th record deleted) rebuilt through ReconstructTable
// with a scripted user that notes when each phase begins. Peers in the same run:
// cp of the table's files, and sqlite3 VACUUM INTO of the same rows with two
// indexes (NAME, ORT) and an FTS5 table over NOTIZ.
//   rebuild_bench [records] [work-folder]
#include "ads/ace.h"
#include "ads/adsindex.h"
#include "ads/adstable.h"
#include "dbmend/core/reconstruct.h"
#include "dbmend/core/runstate.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "kundendata.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>
#include <sys/resource.h>

namespace {

using namespace bench;

void makeTable(const QString &folder, int count)
{
    ads::AdsCloseTable(ads::AdsCreateTable(nullptr, QDir(folder).filePath("KUNDEN.adt"), "new", ads::ADS_ADT,
                                           ads::ADS_ANSI, ads::ADS_PROPRIETARY_LOCKING, ads::ADS_IGNORERIGHTS, 8,
                                           "NR,AUTOINC,,0;NAME,CHARACTER,40,0;ORT,CHARACTER,30,0;BETRAG,NUMERIC,10,2;"
                                           "DATUM,DATE,,0;NOTIZ,MEMO,,0;AKTIV,LOGICAL,,0;"));
    ads::TAdsTable table;
    table.SetDatabaseName(folder);
    table.SetTableName("KUNDEN.adt");
    table.SetExclusive(true);
    table.Open();
    RowMaker maker;
    for (int i = 0; i < count; ++i) {
        appendRow(table, maker.make(i));
        if (RowMaker::deleted(i))
            table.Delete();
    }
    const ads::ADSHANDLE handle = table.AdsHandle();
    ads::AdsCreateIndex(handle, "", "NAME", "UPPER(NAME)", "", "", ads::ADS_DEFAULT, 0);
    ads::AdsCreateIndex(handle, "", "ORT", "ORT+NAME", "", "", ads::ADS_DEFAULT, 0);
    ads::AdsFtsSettings fts;
    fts.field = "NOTIZ";
    ads::AdsCreateFTSIndex(handle, "", "NOTIZ_FTS", fts);
}

// A user who answers every question with yes and notes the start of each phase:
// the rebuild processes paint messages once before the copy and once when the
// indexes begin (the full-text words start being taken beside the tags), and
// opens the progress window for each index (the full-text index last), for the
// backup and for the transfer. At each of these calls and each progress step
// it reads the resident memory (every 10 ms at most), for the highest figure
// of each phase.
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
    void StepProgress(const QString &, int) override { sampleMemory(); }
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
};

struct VacuumTimes {
    double plain;   // VACUUM INTO as it is: the copy may still be in the page cache only
    double durable; // VACUUM INTO and the copy forced onto the disk
    double writtenMiB; // what the plain VACUUM INTO dirtied in the page cache
};

VacuumTimes sqliteVacuumInto(const QString &folder, int count)
{
    sqlite3 *db = nullptr;
    const QByteArray file = QDir(folder).filePath("kunden.db").toUtf8();
    check(sqlite3_open(file.constData(), &db), db);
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
    double written = 0;
    const double plain = timeVacuumIntoFile(db, folder, "kopie.db", false, &written);
    const double durable = timeVacuumIntoFile(db, folder, "kopie-dauerhaft.db", true);
    sqlite3_close(db);
    return {plain, durable, written};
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
    if (argc > 1 && std::strcmp(argv[1], "--help") == 0) {
        std::printf("Aufruf: rebuild_bench [DATENSÄTZE] [ARBEITSORDNER]\n"
                    "Baut eine KUNDEN-Tabelle mit DATENSÄTZE Sätzen (Vorgabe 1000000), zwei Indexen und einem\n"
                    "Volltextindex im ARBEITSORDNER (Vorgabe: ein temporärer Ordner) neu auf und misst gegen cp und\n"
                    "sqlite3 VACUUM INTO derselben Daten.\n");
        return 0;
    }
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000000;
    if (count <= 0) {
        std::fprintf(stderr, "rebuild_bench: Aufruf: rebuild_bench [DATENSÄTZE] [ARBEITSORDNER]\n");
        return 2;
    }
    // A folder of its own, also inside a given work folder, so that no earlier run's files are taken.
    QTemporaryDir scratch((argc > 2 ? QString::fromLocal8Bit(argv[2]) : QDir::tempPath()) + "/rebuild-bench-XXXXXX");
    if (!scratch.isValid()) {
        std::fprintf(stderr, "rebuild_bench: %s\n", qPrintable(scratch.errorString()));
        return 1;
    }
    const QString folder = scratch.path();
    const QString database = folder + "/db";
    QDir().mkpath(database);
    QDir().mkpath(folder + "/cp");
    makeTable(database, count);
    const double mib = double(QFileInfo(database + "/KUNDEN.adt").size() + QFileInfo(database + "/KUNDEN.adm").size()
                              + QFileInfo(database + "/KUNDEN.adi").size()) / (1024.0 * 1024.0);

    settleDisk();
    auto start = Clock::now();
    QProcess::execute("cp", {database + "/KUNDEN.adt", database + "/KUNDEN.adm", database + "/KUNDEN.adi", folder + "/cp"});
    const double cpSeconds = secondsSince(start);

    ads::TAdsSettings settings;
    settings.SetShowDeleted(true);
    ads::TAdsConnection connection;
    connection.SetConnectPath(database);
    connection.Connect();
    dbmend::RunStamp() = "15.12.2026-12.00.00";
    TimingUi ui;
    QString backupReport;
    QString errors;
    settleDisk();
    const bool ownPeak = resetPeak();
    const double writtenBefore = ioMiB("write_bytes");
    const double cancelledBefore = ioMiB("cancelled_write_bytes");
    start = Clock::now();
    const bool rebuilt = dbmend::ReconstructTable(settings, "KUNDEN.adt", connection, backupReport,
                                                  [&errors](const QString &line) { errors += line; }, [] {}, ui);
    const auto end = Clock::now();
    const double written = ioMiB("write_bytes") - writtenBefore;
    const double cancelled = ioMiB("cancelled_write_bytes") - cancelledBefore;
    const double peak = peakMiB();
    const double rebuildPeak = ownPeak ? peakSinceResetMiB() : peak;
    if (!rebuilt) {
        std::fprintf(stderr, "rebuild failed: %s\n", qPrintable(errors));
        return 1;
    }
    const double total = std::chrono::duration<double>(end - start).count();
    const auto seconds = [](Clock::time_point from, Clock::time_point to) {
        return std::chrono::duration<double>(to - from).count();
    };
    const double copy = seconds(start, ui.paints[1]);
    const double indexes = seconds(ui.paints[1], ui.fullTextStart);
    const double fullText = seconds(ui.fullTextStart, ui.backupStart);
    const double backup = std::chrono::duration<double>(ui.transferStart - ui.backupStart).count();
    const double transfer = std::chrono::duration<double>(end - ui.transferStart).count();
    const QStringList problems = indexProblems(database);
    if (!problems.isEmpty()) {
        std::fprintf(stderr, "the rebuilt indexes do not check out: %s\n", qPrintable(problems.join("; ")));
        return 1;
    }
    const VacuumTimes vacuum = sqliteVacuumInto(folder, count);

    std::printf("table: %d records, %.1f MiB (.adt + .adm + .adi)\n", count, mib);
    std::printf("rebuild: %.3f s, %.0f records/s\n", total, count / total);
    std::printf("  copy %.3f s (%.0f %%), indexes %.3f s (%.0f %%), full-text %.3f s (%.0f %%), backup %.3f s (%.0f %%), "
                "transfer %.3f s (%.0f %%)\n", copy, 100 * copy / total, indexes, 100 * indexes / total, fullText,
                100 * fullText / total, backup, 100 * backup / total, transfer, 100 * transfer / total);
    std::printf("cp: %.3f s;  sqlite3 VACUUM INTO with two indexes and FTS5: %.3f s, with fsync of the copy %.3f s\n",
                cpSeconds, vacuum.plain, vacuum.durable);
    std::printf("written into the page cache: rebuild %.0f MiB (%.0f MiB of it in files removed before they reached "
                "the disk), VACUUM INTO %.0f MiB\n", written, cancelled, vacuum.writtenMiB);
    std::printf("peak memory: rebuild %.1f MiB, with the table generation %.1f MiB\n", rebuildPeak, peak);
    std::printf("  resident at progress steps: copy %.1f MiB, indexes %.1f MiB, full-text %.1f MiB, backup %.1f MiB, "
                "transfer %.1f MiB\n", ui.phaseMiB[0], ui.phaseMiB[1], ui.phaseMiB[2], ui.phaseMiB[3], ui.phaseMiB[4]);
    std::printf("RESULT rebuild_s=%.3f records_per_s=%.0f copy_s=%.3f indexes_s=%.3f fulltext_s=%.3f backup_s=%.3f "
                "transfer_s=%.3f copy_share=%.2f indexes_share=%.2f fulltext_share=%.2f backup_share=%.2f "
                "transfer_share=%.2f cp_s=%.3f sqlite_vacuum_into_s=%.3f sqlite_vacuum_into_fsync_s=%.3f copy_ratio_vs_cp=%.2f "
                "ratio_vs_sqlite=%.2f ratio_vs_sqlite_fsync=%.2f rebuild_peak_mib=%.1f peak_mib=%.1f "
                "rebuild_written_mib=%.0f sqlite_written_mib=%.0f\n",
                total, count / total, copy, indexes, fullText, backup, transfer, copy / total, indexes / total,
                fullText / total, backup / total, transfer / total, cpSeconds, vacuum.plain, vacuum.durable,
                copy / cpSeconds, total / vacuum.plain, total / vacuum.durable, rebuildPeak, peak, written, vacuum.writtenMiB);
    return 0;
}
