// Table engine benchmark: a KUNDEN-shaped table of N records (default 1,000,000;
// NOTIZ filled in 30 % of them with 50 to 300 characters).
//   append  - N appends through TAdsTable
//   scan    - every record, every field read as text
//   copy    - record by record, field by field into a new table created from
//             the field list (the work of a rebuild without indexes)
// Peers in the same run: cp of the table's files, and sqlite3 VACUUM INTO of a
// database holding the same data in one table without index.
//   ads_bench [records] [work-folder]
#include "ads/ace.h"
#include "ads/record/fieldlist.h"
#include "ads/table.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "kundendata.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <sys/resource.h>

namespace {

using namespace bench;

// A missing file counts as 0 here, because QFileInfo::size() returns 0 for it. 1,572,864 bytes
// give 1.5.
double fileMiB(const QString &path)
{
    return double(QFileInfo(path).size()) / (1024.0 * 1024.0);
}

// Each entry holds name, type, length and decimals and ends with a semicolon. The length stays
// empty for NR, DATUM, NOTIZ and AKTIV.
const QString kFields = QStringLiteral("NR,AUTOINC,,0;NAME,CHARACTER,40,0;ORT,CHARACTER,30,0;BETRAG,NUMERIC,10,2;"
                                       "DATUM,DATE,,0;NOTIZ,MEMO,,0;AKTIV,LOGICAL,,0;");

ads::ADSHANDLE create(const QString &path, const QString &fields)
{
    return ads::AdsCreateTable(nullptr, path, QStringLiteral("new"), ads::ADS_ADT, ads::ADS_ANSI,
                               ads::ADS_PROPRIETARY_LOCKING, ads::ADS_IGNORERIGHTS, 8, fields);
}

std::unique_ptr<ads::TAdsTable> open(const QString &path)
{
    auto table = std::make_unique<ads::TAdsTable>();
    table->SetTableName(path);
    table->SetExclusive(true);
    table->Open();
    return table;
}

// Rows are made in batches outside the clock, so the result covers the appends, the deletions and
// the final Close, but not the work of RowMaker. Batching also keeps at most 1024 prepared rows in
// memory, whatever count is.
double appendRecords(const QString &path, int count)
{
    // The handle from the creation is closed at once, since open() then asks for the table
    // exclusively.
    ads::AdsCloseTable(create(path, kFields));
    auto table = open(path);
    RowMaker maker;
    std::vector<Row> rows(1024);
    double seconds = 0;
    for (int done = 0; done < count;) {
        // The last batch may be short: 1,000,000 records make 976 full batches and one of 576.
        const int batch = std::min<int>(1024, count - done);
        for (int k = 0; k < batch; ++k)
            rows[std::size_t(k)] = maker.make(done + k);
        const auto start = Clock::now();
        for (int k = 0; k < batch; ++k) {
            appendRow(*table, rows[std::size_t(k)]);
            // The index runs on across batches, so records 0, 50, 100 and so on are deleted right
            // after their append: 20,000 of 1,000,000.
            if ((done + k) % 50 == 0)
                table->Delete();
        }
        seconds += secondsSince(start);
        done += batch;
    }
    // Closing is timed as well, so that work put off until then still counts as append time.
    const auto start = Clock::now();
    table->Close();
    return seconds + secondsSince(start);
}

// Adds the length of each field's text to checksum without resetting it; the caller passes 0.
// Opening the table is part of the time, while its release is not: the return value is computed
// before the local table is destroyed.
double scan(const QString &path, std::size_t &checksum)
{
    const auto start = Clock::now();
    auto table = open(path);
    QString text;
    for (table->First(); !table->Eof(); table->Next()) {
        for (int i = 0; i < table->FieldCount(); ++i) {
            table->Fields(i).ReadText(text);
            checksum += std::size_t(text.size());
        }
    }
    return secondsSince(start);
}

double copy(const QString &from, const QString &to)
{
    const auto start = Clock::now();
    auto source = open(from);
    // The target's field list comes from the source's descriptors, so the loop below can pair
    // fields by position alone.
    ads::AdsCloseTable(create(to, ads::formatFieldList(source->FieldDescriptors())));
    auto target = open(to);
    const int fields = source->FieldCount();
    for (source->First(); !source->Eof(); source->Next()) {
        target->Append();
        for (int i = 0; i < fields; ++i)
            target->Fields(i).Assign(source->Fields(i));
        target->Post();
        // The deletion mark is no field and has to be carried over separately, once the record has
        // been posted.
        if (source->IsDeleted())
            target->Delete();
    }
    target->Close();
    return secondsSince(start);
}

// Runs cp and waits for it, so the time includes starting the process. The folder must exist
// already, because cp takes two sources only with a directory as its target.
double copyFiles(const QString &from, const QString &folder)
{
    const auto start = Clock::now();
    QProcess::execute(QStringLiteral("cp"), {from, QString(from).replace(".adt", ".adm"), folder});
    return secondsSince(start);
}

// Filling the database is preparation; only the figure from timeVacuumInto is returned. The COMMIT
// has to come first, as SQLite refuses VACUUM inside an open transaction.
double sqliteVacuumInto(const QString &folder, int count)
{
    sqlite3 *db = nullptr;
    const QByteArray file = QDir(folder).filePath("kunden.db").toUtf8();
    check(sqlite3_open(file.constData(), &db), db);
    check(sqlite3_exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; "
                           "CREATE TABLE kunden(nr INTEGER, name TEXT, ort TEXT, betrag NUMERIC, datum TEXT, "
                           "notiz TEXT, aktiv INTEGER, geloescht INTEGER); BEGIN;",
                       nullptr, nullptr, nullptr), db);
    insertSqliteRows(db, count);
    check(sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr), db);
    return timeVacuumInto(db, folder);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000000;
    QTemporaryDir scratch(QDir::tempPath() + "/ads-bench-XXXXXX");
    // Without a second argument the files live in the scratch folder, which QTemporaryDir removes
    // at the end of main. Nothing here clears a folder named by the user.
    const QString folder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : scratch.path();
    QDir().mkpath(folder + "/cp");
    const QString source = QDir(folder).filePath("KUNDEN.adt");
    const QString target = QDir(folder).filePath("KOPIE.adt");
    // Must precede the phases: scan and copy should also visit the records appendRecords deleted,
    // since their rates divide by the full count.
    ads::TAdsSettings().SetShowDeleted(true);

    const double append = appendRecords(source, count);
    const double mib = fileMiB(source) + fileMiB(QString(source).replace(".adt", ".adm"));
    std::size_t checksum = 0;
    const double scanSeconds = scan(source, checksum);
    const double copySeconds = copy(source, target);
    // Read before cp and SQLite run, so that the SQLite work in this process cannot raise the
    // figure.
    const double peak = peakMiB();
    const double cpSeconds = copyFiles(source, folder + "/cp");
    const double vacuum = sqliteVacuumInto(folder, count);

    std::printf("table: %d records, %.1f MiB (.adt + .adm), text checksum %zu\n", count, mib, checksum);
    std::printf("append: %.3f s, %.0f records/s\n", append, count / append);
    std::printf("scan:   %.3f s, %.0f records/s, %.1f MB/s\n", scanSeconds, count / scanSeconds, mib / scanSeconds);
    std::printf("copy:   %.3f s, %.0f records/s, %.1f MB/s\n", copySeconds, count / copySeconds, mib / copySeconds);
    std::printf("cp:     %.3f s;  sqlite3 VACUUM INTO: %.3f s\n", cpSeconds, vacuum);
    std::printf("peak memory of the engine phases: %.1f MiB\n", peak);
    std::printf("RESULT ads_append_s=%.3f ads_scan_s=%.3f ads_scan_mb_s=%.1f ads_copy_s=%.3f ads_copy_mb_s=%.1f "
                "cp_s=%.3f sqlite_vacuum_into_s=%.3f ratio_vs_cp=%.2f ratio_vs_sqlite=%.2f peak_mib=%.1f\n",
                append, scanSeconds, mib / scanSeconds, copySeconds, mib / copySeconds, cpSeconds, vacuum,
                copySeconds / cpSeconds, copySeconds / vacuum, peak);
    return 0;
}
