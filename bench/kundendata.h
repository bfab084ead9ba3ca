#pragma once

// What the table benchmarks share: timing figures (memory: procfigures.h), and the
// deterministic KUNDEN-shaped records written both into the engine's tables
// and into the SQLite peer.

#include "ads/ace.h"
#include "ads/index.h"
#include "ads/table.h"

#include "procfigures.h"

#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Row {
    QString name, ort, betrag, datum, notiz;
    bool aktiv = false;
};

// Record i of the benchmark table; NOTIZ is filled in about 30 % of the
// records with 50 to 300 characters. Every 50th record is deleted.
class RowMaker {
public:
    Row make(int i)
    {
        static const QStringList names = {"Müller", "Schmidt", "Schneider", "Fischer", "Weber", "Meyer", "Wagner",
                                          "Becker", "Schulz", "Hoffmann"};
        static const QStringList towns = {"München", "Köln", "Düsseldorf", "Nürnberg", "Regensburg", "Würzburg"};
        Row row;
        row.name = names[next() % 10] + QStringLiteral(" Kunde %1").arg(i);
        row.ort = towns[next() % 6];
        row.betrag = QStringLiteral("%1.%2").arg(next() % 100000).arg(next() % 100, 2, 10, QLatin1Char('0'));
        row.datum = QStringLiteral("%1.%2.%3").arg(next() % 28 + 1, 2, 10, QLatin1Char('0'))
                        .arg(next() % 12 + 1, 2, 10, QLatin1Char('0')).arg(1990 + next() % 35);
        if (next() % 10 < 3)
            row.notiz = QStringLiteral("Notiz zu Kunde %1: ").arg(i).leftJustified(int(50 + next() % 251), QLatin1Char('x'));
        row.aktiv = next() % 5 != 0;
        return row;
    }

    static bool deleted(int i) { return i % 50 == 0; }

private:
    std::uint32_t next()
    {
        state_ = state_ * 1664525u + 1013904223u;
        return state_ >> 8;
    }
    std::uint32_t state_ = 12345;
};

// Appends `row` to the KUNDEN table (NR is the autoincrement field).
inline void appendRow(ads::TAdsTable &table, const Row &row)
{
    table.Append();
    table.Fields(1).SetAsString(row.name);
    table.Fields(2).SetAsString(row.ort);
    table.Fields(3).SetAsString(row.betrag);
    table.Fields(4).SetAsString(row.datum);
    if (!row.notiz.isEmpty())
        table.Fields(5).SetAsString(row.notiz);
    table.Fields(6).SetValue(ads::AdsValue::boolean(row.aktiv));
    table.Post();
}

// The benchmark table KUNDEN.adt of `count` records in `folder`, with the
// tags NAME and ORT and a full-text index over NOTIZ.
inline void makeKundenTable(const QString &folder, int count)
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

inline void check(int rc, sqlite3 *db)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
}

// Inserts the benchmark records into the table "kunden" of eight columns
// (nr, name, ort, betrag, datum, notiz, aktiv, geloescht), inside an open
// transaction.
inline void insertSqliteRows(sqlite3 *db, int count)
{
    sqlite3_stmt *insert = nullptr;
    check(sqlite3_prepare_v2(db, "INSERT INTO kunden VALUES(?,?,?,?,?,?,?,?)", -1, &insert, nullptr), db);
    RowMaker maker;
    for (int i = 0; i < count; ++i) {
        const Row row = maker.make(i);
        const QByteArray name = row.name.toUtf8(), ort = row.ort.toUtf8(), datum = row.datum.toUtf8(),
                         notiz = row.notiz.toUtf8();
        sqlite3_bind_int(insert, 1, i + 1);
        sqlite3_bind_text(insert, 2, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, ort.constData(), int(ort.size()), SQLITE_TRANSIENT);
        sqlite3_bind_double(insert, 4, row.betrag.toDouble());
        sqlite3_bind_text(insert, 5, datum.constData(), int(datum.size()), SQLITE_TRANSIENT);
        if (notiz.isEmpty())
            sqlite3_bind_null(insert, 6);
        else
            sqlite3_bind_text(insert, 6, notiz.constData(), int(notiz.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(insert, 7, row.aktiv);
        sqlite3_bind_int(insert, 8, RowMaker::deleted(i));
        check(sqlite3_step(insert), db);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
}

// Times `VACUUM INTO` of the database into the named file of the folder; with
// `durable`, the copy is forced onto the disk too, as a rebuild does with its files.
// Forces every changed page of the machine onto the disk, so that a timed step
// starts from files at rest, as the copy or repair of a database in use does,
// and does not wait for the writing back of what the set-up wrote.
inline void settleDisk()
{
    ::sync();
}

// Times `VACUUM INTO` of the database into the file `name` of the folder
// (forced onto the disk when `durable`); `written` takes the MiB it dirtied.
// Reads the files once, so that a timed step finds its input in the page
// cache: this machine pages out what was not touched for a few seconds, and a
// step would otherwise measure the disk as much as itself.
inline void warmUp(const QStringList &files)
{
    std::vector<char> piece(std::size_t(1) << 20);
    for (const QString &name : files) {
        std::FILE *file = std::fopen(name.toLocal8Bit().constData(), "rb");
        if (!file)
            continue;
        while (std::fread(piece.data(), 1, piece.size(), file) == piece.size()) {
        }
        std::fclose(file);
    }
}

inline double timeVacuumIntoFile(sqlite3 *db, const QString &folder, const char *name, bool durable,
                                 double *written = nullptr)
{
    const QByteArray target = (folder + QLatin1Char('/') + QLatin1String(name)).toUtf8();
    const QByteArray vacuum = "VACUUM INTO '" + target + "'";
    settleDisk();
    const auto start = Clock::now();
    const double writtenBefore = ioMiB("write_bytes");
    check(sqlite3_exec(db, vacuum.constData(), nullptr, nullptr, nullptr), db);
    if (written)
        *written = ioMiB("write_bytes") - writtenBefore;
    if (durable) {
        const int fd = ::open(target.constData(), O_RDONLY);
        if (fd < 0 || ::fsync(fd) != 0) {
            std::fprintf(stderr, "fsync of %s failed\n", target.constData());
            std::exit(1);
        }
        ::close(fd);
    }
    return secondsSince(start);
}

// Times `VACUUM INTO` of the database into "kopie.db" of the folder, then
// closes the database.
inline double timeVacuumInto(sqlite3 *db, const QString &folder)
{
    const double seconds = timeVacuumIntoFile(db, folder, "kopie.db", false);
    sqlite3_close(db);
    return seconds;
}

} // namespace bench
