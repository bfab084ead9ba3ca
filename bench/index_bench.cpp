// Index benchmark: the KUNDEN table of N records (default 1,000,000; NOTIZ
// filled in 30 % of them, every 50th record deleted) and the same rows in
// SQLite, in one run:
//   tags      - a tag on UPPER(NAME) and one on DATUM, against CREATE INDEX on
//               upper(name) and on the date column
//   full-text - a full-text index on NOTIZ, against an FTS5 table filled by
//               INSERT ... SELECT over the same column
//   seeks     - 100,000 random seeks on the NAME tag, against as many indexed
//               point queries
// Each index build of the engine runs in a child process of its own, forked
// before SQLite is loaded, so its peak memory is its own.
//   index_bench [records] [work-folder]
#include "ads/ace.h"
#include "ads/index.h"
#include "ads/table.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include "kundendata.h"

#include <sqlite3.h>

#include <cstdio>
#include <random>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace bench;

// Fills a table through the engine, times three index builds on it in forked children, then loads
// SQLite in the parent process and times the matching statements there. Afterwards both sides look
// up the same list of names. That list comes from running the row generator a second time, so each
// name belongs to a record and the exit code can demand a hit for every seek. The steps in main
// depend on their order: the engine's tags must exist before its seeks, and SQLite's name index
// before its point queries.
constexpr int kSeeks = 100000;

void makeTable(const QString &path, int count)
{
    // The handle from the creation is closed at once; the table is then opened again by path,
    // exclusively, for filling.
    ads::AdsCloseTable(ads::AdsCreateTable(nullptr, path, "new", ads::ADS_ADT, ads::ADS_ANSI,
                                           ads::ADS_PROPRIETARY_LOCKING, ads::ADS_IGNORERIGHTS, 8,
                                           "NR,AUTOINC,,0;NAME,CHARACTER,40,0;ORT,CHARACTER,30,0;BETRAG,NUMERIC,10,2;"
                                           "DATUM,DATE,,0;NOTIZ,MEMO,,0;AKTIV,LOGICAL,,0;"));
    ads::TAdsTable table;
    table.SetTableName(path);
    table.SetExclusive(true);
    table.Open();
    // seekKeys walks through the same numbers with a RowMaker of its own. The two loops must stay
    // alike, or the keys would name records that are not in the table.
    RowMaker maker;
    for (int i = 0; i < count; ++i) {
        // Delete works on the current record, so it has to follow the append of the row it is
        // meant for.
        appendRow(table, maker.make(i));
        if (RowMaker::deleted(i))
            table.Delete();
    }
}

sqlite3 *makeSqlite(const QString &path, int count)
{
    sqlite3 *db = nullptr;
    check(sqlite3_open(path.toUtf8().constData(), &db), db);
    // SQLite at its fastest: no journal, no syncs, the file locked once for the whole run.
    check(sqlite3_exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA locking_mode=EXCLUSIVE; "
                           "CREATE TABLE kunden(nr INTEGER PRIMARY KEY, name TEXT, ort TEXT, betrag NUMERIC, "
                           "datum TEXT, notiz TEXT, aktiv INTEGER, geloescht INTEGER); BEGIN;",
                       nullptr, nullptr, nullptr), db);
    // The rows go into the transaction that the BEGIN at the end of the setup string opened.
    // Without it each insert would be a transaction of its own.
    insertSqliteRows(db, count);
    check(sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr), db);
    return db;
}

// sqlite3_exec runs all statements of the string, so the full-text figure covers both creating the
// virtual table and filling it. No transaction is open here, so the commits count too.
double timeSql(sqlite3 *db, const char *sql)
{
    const auto start = Clock::now();
    check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db);
    return secondsSince(start);
}

// What the parent learns of one build: the time arrives from the child through a pipe, the peak
// comes from the kernel when the child is reaped.
struct Build {
    double seconds = 0;
    double peakMiB = 0;
};

// Creates one index in a child process: its time and the child's peak memory.
template <typename Create>
Build buildInChild(const QString &path, Create create)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        std::exit(1);
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        // The table is opened after the fork, so the child shares no table handle with its parent.
        // Opening and closing lie outside the measured span.
        ads::TAdsTable table;
        table.SetTableName(path);
        table.SetExclusive(true);
        table.Open();
        const auto start = Clock::now();
        create(table.AdsHandle());
        const double seconds = secondsSince(start);
        table.Close();
        // Eight bytes are far below the size up to which a pipe write is atomic, so one write and
        // one read are enough.
        if (write(pipeEnds[1], &seconds, sizeof seconds) != sizeof seconds)
            _exit(1);
        // _exit skips exit handlers and does not flush stdio buffers copied from the parent, which
        // would otherwise print pending text twice.
        _exit(0);
    }
    // The parent must give up its write end before reading. If the child dies without writing,
    // read then returns 0 and the size check ends the program instead of waiting forever.
    close(pipeEnds[1]);
    Build build;
    if (read(pipeEnds[0], &build.seconds, sizeof build.seconds) != sizeof build.seconds)
        std::exit(1);
    close(pipeEnds[0]);
    int status = 0;
    rusage usage {};
    // Waiting here also means that this child is gone before the next one opens the table
    // exclusively.
    wait4(child, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::exit(1);
    build.peakMiB = double(usage.ru_maxrss) / 1024.0;
    return build;
}

// The names of `kSeeks` random records.
std::vector<QString> seekKeys(int count)
{
    std::vector<QString> names;
    names.reserve(std::size_t(count));
    RowMaker maker;
    for (int i = 0; i < count; ++i)
        names.push_back(maker.make(i).name);
    // A fixed seed gives both engines the same keys in the same order, run after run. Records are
    // drawn with replacement, so a name may come up more than once.
    std::mt19937 random(42);
    std::vector<QString> keys;
    for (int i = 0; i < kSeeks; ++i)
        keys.push_back(names[std::size_t(random() % std::uint32_t(count))]);
    return keys;
}

// SQLite's upper() changes ASCII letters only: the key it holds for a name.
QString sqliteUpper(const QString &name)
{
    // For example, "Müller" becomes "MüLLER", as in SQLite's index; QString::toUpper would give
    // "MÜLLER" and the query would find nothing.
    QString key = name;
    for (QChar &c : key)
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - 32);
    return key;
}

double engineSeeks(const QString &path, const std::vector<QString> &keys, int &found)
{
    ads::TAdsSettings settings;
    // Some keys come from records that makeTable deleted. They must be visible here, or the hits
    // would fall short of kSeeks.
    settings.SetShowDeleted(true);
    ads::TAdsTable table;
    table.SetTableName(path);
    table.Open();
    table.SetIndexName("NAME");
    found = 0;
    const auto start = Clock::now();
    // Each name adds 0 or 1. RecNo is asked only after a successful seek, so a hit counts only
    // with a valid record number.
    for (const QString &name : keys)
        found += table.Seek(name) && table.RecNo() > 0;
    return secondsSince(start);
}

double sqliteSeeks(sqlite3 *db, const std::vector<QString> &keys, int &found)
{
    sqlite3_stmt *query = nullptr;
    // The condition repeats the indexed expression upper(name) exactly; SQLite uses an index on an
    // expression only for a matching one and would otherwise scan the table for each name.
    // Preparing once keeps parsing out of the timed loop.
    check(sqlite3_prepare_v2(db, "SELECT nr FROM kunden WHERE upper(name) = ?", -1, &query, nullptr), db);
    found = 0;
    const auto start = Clock::now();
    for (const QString &name : keys) {
        const QByteArray utf8 = sqliteUpper(name).toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the key, since utf8 ends with the iteration while the
        // binding stays.
        sqlite3_bind_text(query, 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        // One step fetches the first match only, so further records with the same name cost
        // nothing, as with a seek.
        found += sqlite3_step(query) == SQLITE_ROW;
        // A statement that has been stepped must be reset before it takes a new binding.
        sqlite3_reset(query);
    }
    const double seconds = secondsSince(start);
    sqlite3_finalize(query);
    return seconds;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000000;
    // The scratch folder is removed at the end together with its content; files in a folder given
    // as argument stay.
    QTemporaryDir scratch(QDir::tempPath() + "/index-bench-XXXXXX");
    const QString folder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : scratch.path();
    QDir().mkpath(folder);
    const QString table = QDir(folder).filePath("KUNDEN.adt");
    makeTable(table, count);

    const Build name = buildInChild(table, [](ads::ADSHANDLE h) {
        ads::AdsCreateIndex(h, "", "NAME", "UPPER(NAME)", "", "", ads::ADS_DEFAULT, 0);
    });
    const Build datum = buildInChild(table, [](ads::ADSHANDLE h) {
        ads::AdsCreateIndex(h, "", "DATUM", "DATUM", "", "", ads::ADS_DEFAULT, 0);
    });
    const Build fullText = buildInChild(table, [](ads::ADSHANDLE h) {
        ads::AdsFtsSettings fts;
        fts.field = "NOTIZ";
        ads::AdsCreateFTSIndex(h, "", "NOTIZ_FTS", fts);
    });
    sqlite3 *db = makeSqlite(QDir(folder).filePath("kunden.db"), count);
    const double sqliteName = timeSql(db, "CREATE INDEX kunden_name ON kunden(upper(name));");
    const double sqliteDatum = timeSql(db, "CREATE INDEX kunden_datum ON kunden(datum);");
    const double sqliteFts = timeSql(db, "CREATE VIRTUAL TABLE kunden_fts USING fts5(notiz); "
                                         "INSERT INTO kunden_fts(rowid, notiz) SELECT nr, notiz FROM kunden;");

    const std::vector<QString> keys = seekKeys(count);
    int engineFound = 0, sqliteFound = 0;
    const double seeks = engineSeeks(table, keys, engineFound);
    const double sqlSeeks = sqliteSeeks(db, keys, sqliteFound);
    sqlite3_close(db);

    // The children run one after the other, so the largest peak counts, not the sum.
    const double peak = std::max({name.peakMiB, datum.peakMiB, fullText.peakMiB});
    std::printf("table: %d records\n", count);
    std::printf("tag UPPER(NAME): %.3f s (peak %.1f MiB); sqlite CREATE INDEX upper(name): %.3f s; ratio %.2f\n",
                name.seconds, name.peakMiB, sqliteName, name.seconds / sqliteName);
    std::printf("tag DATUM:       %.3f s (peak %.1f MiB); sqlite CREATE INDEX datum:       %.3f s; ratio %.2f\n",
                datum.seconds, datum.peakMiB, sqliteDatum, datum.seconds / sqliteDatum);
    std::printf("full-text NOTIZ: %.3f s (peak %.1f MiB); sqlite FTS5 INSERT ... SELECT:  %.3f s; ratio %.2f\n",
                fullText.seconds, fullText.peakMiB, sqliteFts, fullText.seconds / sqliteFts);
    std::printf("%d seeks on NAME: %.3f s (%.2f us each, %d found); sqlite point queries: %.3f s (%d found); ratio %.2f\n",
                kSeeks, seeks, seeks * 1e6 / kSeeks, engineFound, sqlSeeks, sqliteFound, seeks / sqlSeeks);
    std::printf("RESULT name_build_s=%.3f datum_build_s=%.3f fts_build_s=%.3f seeks_s=%.3f sqlite_name_s=%.3f "
                "sqlite_datum_s=%.3f sqlite_fts_s=%.3f sqlite_seeks_s=%.3f name_ratio_vs_sqlite=%.2f "
                "datum_ratio_vs_sqlite=%.2f fts_ratio_vs_sqlite=%.2f seek_ratio_vs_sqlite=%.2f build_peak_mib=%.1f\n",
                name.seconds, datum.seconds, fullText.seconds, seeks, sqliteName, sqliteDatum, sqliteFts, sqlSeeks,
                name.seconds / sqliteName, datum.seconds / sqliteDatum, fullText.seconds / sqliteFts, seeks / sqlSeeks,
                peak);
    // A missed key makes the run fail, so a fast but wrong lookup cannot pass as a good time.
    return engineFound == kSeeks && sqliteFound == kSeeks ? 0 : 1;
}
