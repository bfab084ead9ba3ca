/*
 * Fills a database folder with three tables of invented records. The tables are built in a staging
 * folder inside the target folder, closed, flushed to disk and only then renamed over the old
 * files, so an error while building leaves the old tables untouched. Each writer seeds its own
 * Dice, creates its table, appends and posts the records, deletes a few of them and adds the
 * indexes before it closes the handle. Customers and invoices share one count, which keeps the
 * invoices' customer numbers in range. File system errors raise an OrtivoError through
 * cannotWrite.
 */
#include "demotables.h"

#include "ads/ace.h"
#include "ads/index.h"
#include "ads/table.h"
#include "common/core/errors.h"
#include "common/core/systemerror.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace mkdemo {

namespace {

// The same "random" data on every run, so demo installations are comparable.
class Dice {
public:
    explicit Dice(std::uint32_t seed) : state_(seed) {}
    // Yields 0 to n - 1 and advances the state, so a call that is added, removed or moved changes
    // the values drawn after it. n must be positive, as zero would divide by zero.
    int below(int n)
    {
        // The unsigned arithmetic wraps at 32 bits, which is part of the generator.
        state_ = state_ * 1664525u + 1013904223u;
        // The low bits of such a sequence repeat after short cycles, so the lowest eight are
        // dropped; the 24 that remain fit an int.
        return int((state_ >> 8) % std::uint32_t(n));
    }
    // The reference points into the list, which must outlive it and must not be empty.
    const QString &pick(const QStringList &list) { return list[below(int(list.size()))]; }

private:
    std::uint32_t state_;
};

const QStringList kLastNames = {"Müller", "Schmidt", "Schneider", "Fischer", "Weber", "Meyer", "Wagner",
                                "Becker", "Schulz", "Hoffmann", "Schäfer", "Koch", "Bauer", "Richter",
                                "Klein", "Wolf", "Schröder", "Neumann", "Schwarz", "Zimmermann", "Braun",
                                "Krüger", "Hofmann", "Hartmann", "Lange", "Schmitt", "Werner", "Krause"};
const QStringList kFirstNames = {"Anna", "Jürgen", "Petra", "Klaus", "Sabine", "Thomas", "Monika", "Stefan",
                                 "Ursula", "Andreas", "Birgit", "Michael", "Gabriele", "Frank", "Jörg", "Käthe"};
const QStringList kCompanies = {"GmbH", "KG", "GmbH & Co. KG", "e.K.", "AG"};
const QStringList kTrades = {"Bau", "Haustechnik", "Elektro", "Dachdeckerei", "Malerbetrieb", "Schreinerei",
                             "Gartenbau", "Sanitär", "Metallbau", "Fliesen"};
const QStringList kTowns = {"München", "Köln", "Düsseldorf", "Nürnberg", "Regensburg", "Würzburg", "Göttingen",
                            "Lübeck", "Saarbrücken", "Osnabrück", "Fürth", "Tübingen", "Mülheim an der Ruhr",
                            "Bad Tölz", "Straubing", "Passau"};
const QStringList kNotes = {"Zahlt zuverlässig, bevorzugt Rechnung per Post.",
                            "Ansprechpartner im Büro nur vormittags erreichbar.",
                            "Rabatt von 3 % bei Zahlung innerhalb von 10 Tagen vereinbart.",
                            "Lieferung immer an das Lager in der Industriestraße, nicht an die Verwaltung.",
                            "Mahnung vom März erledigt; Ratenzahlung abgeschlossen.",
                            "Großkunde – Jahresgespräch im Oktober. Wünscht Angebote als PDF."};
const QStringList kArticles = {"Zement CEM II 25 kg", "Gipskartonplatte 12,5 mm", "Dämmwolle 100 mm",
                               "Kupferrohr 15 mm", "Schraube 4x40 verzinkt", "Fliesenkleber flexibel",
                               "Dachlatte 30x50", "Silikon sanitär weiß", "Kabel NYM-J 3x1,5", "Steckdose Unterputz",
                               "Abflussrohr HT DN 50", "Holzleim wasserfest", "Spachtelmasse 5 kg",
                               "Türdrücker Edelstahl", "Fensterbank Granit", "Estrichmatte"};
const QStringList kUnits = {"Stück", "Sack", "Meter", "Rolle", "Packung", "Eimer"};

// Takes the table name without its extension; the ".adt" added here is what moveTablesInto later
// tells table files by. The caller closes the returned handle.
ads::ADSHANDLE createTable(const QString &folder, const QString &name, const QString &fields)
{
    return ads::AdsCreateTable(nullptr, QDir(folder).filePath(name + QStringLiteral(".adt")), QStringLiteral("new"),
                               ads::ADS_ADT, ads::ADS_ANSI, ads::ADS_PROPRIETARY_LOCKING, ads::ADS_IGNORERIGHTS,
                               ads::ADS_DEFAULT_MEMO_BLOCK_SIZE, fields);
}

// A tag in the table's own index file with the engine's default page size.
void addTag(ads::ADSHANDLE table, const QString &tag, const QString &expression, const QString &condition,
            std::uint32_t options)
{
    ads::AdsCreateIndex(table, QString(), tag, expression, condition, QString(), options, 0);
}

// Text in the form DD.MM.YYYY. Days stop at 28, so the date exists in any month, and the years run
// from fromYear to 2026: 2005 gives below(22), thus 2005 to 2026. fromYear must lie below 2027.
QString date(Dice &dice, int fromYear)
{
    return QStringLiteral("%1.%2.%3")
        .arg(dice.below(28) + 1, 2, 10, QLatin1Char('0'))
        .arg(dice.below(12) + 1, 2, 10, QLatin1Char('0'))
        .arg(fromYear + dice.below(2027 - fromYear));
}

// Text with a decimal point, from 0.00 to just under maxEuro. The cents are padded to two digits,
// because 7 euros and 5 cents must read 7.05 and not 7.5.
QString money(Dice &dice, int maxEuro)
{
    return QStringLiteral("%1.%2").arg(dice.below(maxEuro)).arg(dice.below(100), 2, 10, QLatin1Char('0'));
}

// NR is left to the AUTOINC field, so no value is set for it. The memo is filled in about two of
// five records and otherwise not set, which gives the table both empty and filled memos.
void writeCustomers(const QString &folder, int count)
{
    Dice dice(1);
    const ads::ADSHANDLE handle = createTable(folder, QStringLiteral("KUNDEN"),
        QStringLiteral("NR,AUTOINC,,0;NAME,CHARACTER,40,0;ORT,CHARACTER,30,0;BETRAG,NUMERIC,10,2;"
                       "DATUM,DATE,,0;NOTIZ,MEMO,,0;AKTIV,LOGICAL,,0;"));
    ads::TAdsTable &table = ads::AdsTableForHandle(handle);
    for (int i = 0; i < count; ++i) {
        table.Append();
        // About one customer in three is a company made of surname, trade and legal form; the
        // others are persons.
        const QString name = dice.below(3) == 0
            ? dice.pick(kLastNames) + QLatin1Char(' ') + dice.pick(kTrades) + QLatin1Char(' ') + dice.pick(kCompanies)
            : dice.pick(kFirstNames) + QLatin1Char(' ') + dice.pick(kLastNames);
        table.FieldByName("NAME").SetAsString(name);
        table.FieldByName("ORT").SetAsString(dice.pick(kTowns));
        table.FieldByName("BETRAG").SetAsString(money(dice, 20000));
        table.FieldByName("DATUM").SetAsString(date(dice, 2005));
        if (dice.below(5) < 2)
            table.FieldByName("NOTIZ").SetAsString(dice.pick(kNotes));
        table.FieldByName("AKTIV").SetAsString(dice.below(6) ? "T" : "F");
        table.Post();
        // The record is posted first, so that a complete, stored record is the one deleted. About
        // one in fifteen goes this way.
        if (dice.below(15) == 0)
            table.Delete();
    }
    // The tags are added once the records are in, so each is built from the finished table.
    addTag(handle, QStringLiteral("NAME"), QStringLiteral("UPPER(NAME)"), QString(), ads::ADS_DEFAULT);
    addTag(handle, QStringLiteral("ORTNAME"), QStringLiteral("ORT+NAME"), QString(), ads::ADS_DEFAULT);
    // The full text index splits the notes at these delimiters and leaves the listed noise words
    // out.
    ads::AdsFtsSettings notes;
    notes.field = QStringLiteral("NOTIZ");
    notes.delimiters = QStringLiteral(" .,;:!?-");
    notes.noiseWords = QStringLiteral("und oder der die das");
    ads::AdsCreateFTSIndex(handle, QString(), QStringLiteral("NOTIZ_FTS"), notes);
    // The table has to be closed before moveTablesInto flushes and renames its files.
    ads::AdsCloseTable(handle);
}

void writeArticles(const QString &folder, int count)
{
    Dice dice(2);
    const ads::ADSHANDLE handle = createTable(folder, QStringLiteral("ARTIKEL"),
        QStringLiteral("ARTNR,CHARACTER,10,0;BEZEICHNUNG,CHARACTER,60,0;EINHEIT,CHARACTER,10,0;"
                       "PREIS,NUMERIC,10,2;MWST,SHORTINT,,0;BESTAND,INTEGER,,0;GEWICHT,DOUBLE,,0;"
                       "GEAENDERT,TIMESTAMP,,0;BESCHREIBUNG,MEMO,,0;"));
    ads::TAdsTable &table = ads::AdsTableForHandle(handle);
    for (int i = 0; i < count; ++i) {
        table.Append();
        // A reference into the constant list, so it stays valid for the description further down.
        const QString &article = dice.pick(kArticles);
        // Steps of 7 give A-10000, A-10007, A-10014 and so on. The numbers never repeat, which the
        // unique ARTNR tag below relies on.
        table.FieldByName("ARTNR").SetAsString(QStringLiteral("A-%1").arg(10000 + i * 7));
        table.FieldByName("BEZEICHNUNG").SetAsString(article + QStringLiteral(" (Sorte %1)").arg(dice.below(9) + 1));
        table.FieldByName("EINHEIT").SetAsString(dice.pick(kUnits));
        table.FieldByName("PREIS").SetAsString(money(dice, 400));
        table.FieldByName("MWST").SetAsString(dice.below(8) ? "19" : "7");
        // Ranges from -20 to 2479, so a few articles have negative stock.
        table.FieldByName("BESTAND").SetAsString(QString::number(dice.below(2500) - 20));
        table.FieldByName("GEWICHT").SetAsString(QString::number(dice.below(50000) / 1000.0));
        table.FieldByName("GEAENDERT").SetAsString(date(dice, 2015) + QStringLiteral(" %1:%2:00")
                                                       .arg(7 + dice.below(11), 2, 10, QLatin1Char('0'))
                                                       .arg(dice.below(60), 2, 10, QLatin1Char('0')));
        if (dice.below(2))
            table.FieldByName("BESCHREIBUNG").SetAsString(article + QStringLiteral(": Lieferzeit %1 Werktage.\r\n"
                                                                                  "Nur solange der Vorrat reicht.")
                                                                        .arg(dice.below(10) + 1));
        table.Post();
        if (dice.below(20) == 0)
            table.Delete();
    }
    addTag(handle, QStringLiteral("ARTNR"), QStringLiteral("ARTNR"), QString(), ads::ADS_UNIQUE);
    addTag(handle, QStringLiteral("PREIS"), QStringLiteral("PREIS"), QString(), ads::ADS_DESCENDING);
    ads::AdsCloseTable(handle);
}

// customers must be positive and should be the count given to writeCustomers. Numbers are drawn
// from 1 to customers without looking at KUNDEN, so an invoice may belong to a deleted customer.
void writeInvoices(const QString &folder, int count, int customers)
{
    Dice dice(3);
    const ads::ADSHANDLE handle = createTable(folder, QStringLiteral("RECHNUNG"),
        QStringLiteral("RECHNR,AUTOINC,,0;KUNDENNR,INTEGER,,0;DATUM,DATE,,0;FAELLIG,DATE,,0;"
                       "SUMME,NUMERIC,12,2;BEZAHLT,LOGICAL,,0;UHRZEIT,TIME,,0;TEXT,MEMO,,0;"));
    ads::TAdsTable &table = ads::AdsTableForHandle(handle);
    for (int i = 0; i < count; ++i) {
        table.Append();
        const QString day = date(dice, 2018);
        table.FieldByName("KUNDENNR").SetAsString(QString::number(dice.below(customers) + 1));
        table.FieldByName("DATUM").SetAsString(day);
        // Reading the date back from the field gives its Julian day number, so the due date is a
        // plain addition that crosses month and year ends correctly. The term is 14 or 14 + 16 =
        // 30 days.
        const ads::AdsValue issued = table.FieldByName("DATUM").Value();
        table.FieldByName("FAELLIG").SetValue(ads::AdsValue::date(issued.julian() + 14 + 16 * dice.below(2)));
        table.FieldByName("SUMME").SetAsString(money(dice, 9000));
        table.FieldByName("BEZAHLT").SetAsString(dice.below(4) ? "T" : "F");
        table.FieldByName("UHRZEIT").SetAsString(QStringLiteral("%1:%2:%3")
                                                     .arg(8 + dice.below(10), 2, 10, QLatin1Char('0'))
                                                     .arg(dice.below(60), 2, 10, QLatin1Char('0'))
                                                     .arg(dice.below(60), 2, 10, QLatin1Char('0')));
        // day.mid(3) cuts off the day and its dot: 05.03.2021 becomes 03.2021, the month of the
        // invoice.
        if (dice.below(3) == 0)
            table.FieldByName("TEXT").SetAsString(QStringLiteral("Leistungszeitraum %1.\r\nVielen Dank für Ihren Auftrag!")
                                                      .arg(day.mid(3)));
        table.Post();
        if (dice.below(25) == 0)
            table.Delete();
    }
    // STR pads the number to ten places and DTOS puts the year first, so the joined text sorts by
    // customer number and then by date.
    addTag(handle, QStringLiteral("KUNDE"), QStringLiteral("STR(KUNDENNR,10)+DTOS(DATUM)"), QString(), ads::ADS_DEFAULT);
    // The condition keeps paid invoices out of this tag, which orders the open ones by due date.
    addTag(handle, QStringLiteral("OFFEN"), QStringLiteral("DTOS(FAELLIG)"), QStringLiteral(".NOT. BEZAHLT"),
           ads::ADS_DEFAULT);
    ads::AdsCloseTable(handle);
}

// Callers save errno before they build the message, since building it may change errno.
[[noreturn]] void cannotWrite(const QString &what, int error)
{
    throw common::OrtivoError(QStringLiteral("%1: %2.").arg(what, common::SystemErrorText(error)), error);
}

// A private folder in the database folder in which the tables are made; it
// goes with whatever is left in it.
class StagingFolder {
public:
    // The database folder must exist already, as mkdtemp creates just the last part of the path.
    // Staging inside it keeps both on one file system, which rename needs.
    explicit StagingFolder(const QString &folder)
    {
        // mkdtemp replaces the six X in this buffer, so the final name is read back from it
        // afterwards.
        QByteArray name = QFile::encodeName(QDir(folder).filePath(QStringLiteral(".mkdemo-neu-XXXXXX")));
        if (!::mkdtemp(name.data())) {
            const int error = errno;
            cannotWrite(QStringLiteral("Im Ordner %1 kann kein Arbeitsordner angelegt werden").arg(folder), error);
        }
        path_ = QFile::decodeName(name);
    }
    ~StagingFolder() { QDir(path_).removeRecursively(); }
    // A copy would remove the same folder a second time, perhaps while the other object still uses
    // it.
    StagingFolder(const StagingFolder &) = delete;
    StagingFolder &operator=(const StagingFolder &) = delete;
    const QString &path() const { return path_; }

private:
    QString path_;
};

void syncFile(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    const bool synced = fd >= 0 && ::fsync(fd) == 0;
    // Taken before close, which could overwrite the reason. If open failed, fsync was not called
    // and this is the reason from open.
    const int error = errno;
    if (fd >= 0)
        ::close(fd);
    if (!synced)
        cannotWrite(QStringLiteral("Die Datei %1 kann nicht geschrieben werden").arg(path), error);
}

// Each table's files take the place of the old ones (memo and index files an
// old table of that name had and the new one lacks go), the table file last.
void moveTablesInto(const QString &staging, const QString &folder)
{
    QStringList files = QDir(staging).entryList(QDir::Files | QDir::Hidden);
    // The listing comes sorted by name, so ARTIKEL.adi, ARTIKEL.adt, KUNDEN.adi, KUNDEN.adt turns
    // into both .adi files followed by both .adt files.
    std::stable_partition(files.begin(), files.end(), [](const QString &f) { return !f.endsWith(QLatin1String(".adt")); });
    // All files are flushed before the first old one is touched, so a full disk shows up while the
    // old tables are still whole.
    for (const QString &file : files)
        syncFile(QDir(staging).filePath(file));
    for (const QString &table : files.filter(QStringLiteral(".adt"))) {
        // Cuts off the four characters of ".adt" to get the name shared with the memo and index
        // files.
        const QString base = table.chopped(4);
        for (const char *extension : {".adm", ".adi"}) {
            if (!files.contains(base + QLatin1String(extension)))
                QFile::remove(QDir(folder).filePath(base + QLatin1String(extension)));
        }
    }
    for (const QString &file : files) {
        const QString target = QDir(folder).filePath(file);
        // rename replaces an existing target in one step, so the name refers to either the old or
        // the new file.
        if (std::rename(QFile::encodeName(QDir(staging).filePath(file)).constData(), QFile::encodeName(target).constData())
            != 0) {
            const int error = errno;
            cannotWrite(QStringLiteral("Die Datei %1 kann nicht an ihren Platz").arg(target), error);
        }
    }
}

} // namespace

// The staging object comes first, so its folder is removed on return and also when a writer or the
// move raises.
void writeDemoTables(const QString &folder)
{
    const StagingFolder staging(folder);
    const int customers = 320;
    writeCustomers(staging.path(), customers);
    writeArticles(staging.path(), 240);
    writeInvoices(staging.path(), 450, customers);
    moveTablesInto(staging.path(), folder);
}

} // namespace mkdemo
