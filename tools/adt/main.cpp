// adt: the administrators' command-line tool for tables of the table engine.
#include "csv.h"

#include "ads/ace.h"
#include "ads/adserror.h"
#include "ads/adsindex.h"
#include "ads/adsindexfile.h"
#include "ads/adstable.h"
#include "common/core/win1252.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <cstdio>
#include <map>
#include <memory>

namespace {

const char kHelp[] =
    "Aufruf: adt BEFEHL TABELLE ...\n"
    "\n"
    "  adt create TABELLE FELDLISTE   legt eine leere Tabelle an, z. B.\n"
    "                                 \"NR,autoinc,,0;NAME,CHARACTER,40,0;BETRAG,NUMERIC,10,2;\"\n"
    "  adt info TABELLE               Kopf, Felder, Satzanzahl, gelöschte Sätze, nächster AUTOINC-Wert\n"
    "  adt import TABELLE CSV         hängt die Zeilen einer UTF-8-CSV-Datei mit Kopfzeile an;\n"
    "                                 eine fehlerhafte Zeile bricht ab, ohne etwas zu übernehmen\n"
    "  adt export TABELLE [--deleted] schreibt die Tabelle als UTF-8-CSV (RFC 4180) auf die Standardausgabe;\n"
    "                                 mit --deleted samt gelöschten Sätzen und erster Spalte _deleted\n"
    "  adt delete TABELLE SATZNR...   löscht die Sätze mit diesen Nummern (ab 1 gezählt)\n"
    "  adt verify TABELLE             prüft Kopf, Dateigröße, Satzköpfe, Werte, Memoverweise und Indexe;\n"
    "                                 Rückgabewert 0 wenn alles stimmt, sonst 1 mit einer Liste der Befunde\n"
    "  adt export TABELLE --order TAG schreibt die Sätze in der Reihenfolge des Index TAG\n"
    "  adt index TABELLE TAG AUSDRUCK [--unique] [--descending] [--for BEDINGUNG] [--while BEDINGUNG]\n"
    "                                 [--page-size N] [--file NAME]   legt einen Index an\n"
    "  adt fts TABELLE TAG FELD [--page-size N] [--min N] [--max N] [--delimiters TEXT]\n"
    "                                 [--noise \"WORT WORT\"] [--drop TEXT] [--conditional-drop TEXT]\n"
    "                                 [--options N]   legt einen Volltextindex an\n"
    "  adt seek TABELLE TAG SCHLÜSSEL zeigt den ersten Satz, dessen Schlüssel so beginnt\n"
    "  adt search TABELLE TAG ANFRAGE zeigt die Sätze zur Volltextanfrage (Wörter, AND, OR, NOT, Präfix*)\n"
    "\n"
    "TABELLE ist der Pfad der .adt-Datei (die Endung darf fehlen). Binärwerte stehen als\n"
    "Hexadezimaltext, Datumswerte als TT.MM.JJJJ. Fehler gehen auf die Standardfehlerausgabe\n"
    "mit dem Rückgabewert 1.\n";

class UsageError : public common::OrtivoError {
public:
    using common::OrtivoError::OrtivoError;
};

void print(FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream);
}

std::unique_ptr<ads::TAdsTable> openTable(const QString &path, bool exclusive, bool readOnly)
{
    auto table = std::make_unique<ads::TAdsTable>();
    table->SetTableName(QFileInfo(path).absoluteFilePath());
    table->SetExclusive(exclusive);
    table->SetReadOnly(readOnly);
    table->Open();
    return table;
}

int create(const QStringList &args)
{
    if (args.size() != 2)
        throw UsageError(QStringLiteral("Aufruf: adt create TABELLE FELDLISTE"));
    ads::AdsCloseTable(ads::AdsCreateTable(nullptr, args[0], QStringLiteral("new"), ads::ADS_ADT, ads::ADS_ANSI,
                                           ads::ADS_PROPRIETARY_LOCKING, ads::ADS_IGNORERIGHTS,
                                           ads::ADS_DEFAULT_MEMO_BLOCK_SIZE, args[1]));
    return 0;
}

int info(const QStringList &args)
{
    if (args.size() != 1)
        throw UsageError(QStringLiteral("Aufruf: adt info TABELLE"));
    auto table = openTable(args[0], false, true);
    const ads::TableLayout &layout = table->Layout();
    QString out;
    QTextStream s(&out);
    s << "Tabelle:           " << table->FileName() << "\n"
      << "Dateigröße:        " << table->FileSize() << "\n"
      << "Datenbeginn:       " << layout.dataOffset << "\n"
      << "Satzlänge:         " << layout.recordLength << "\n"
      << "Datensätze:        " << table->RecordCount() << "\n"
      << "Gelöschte Sätze:   " << table->DeletedCount() << "\n"
      << "Nächster AUTOINC:  " << table->NextAutoIncValue() << "\n"
      << "Flags:             " << layout.flags << "\n";
    if (layout.hasMemoFields)
        s << "Memodatei:         " << table->MemoFileName()
          << (table->MemoProblem().isEmpty() ? QString() : QStringLiteral(" (%1)").arg(table->MemoProblem())) << "\n";
    s << "Felder:            " << table->FieldCount() << "\n";
    s << "  Nr  Name                            Typ          Länge  Nachkommastellen\n";
    for (const ads::FieldDesc &field : layout.fields) {
        const int number = int(&field - layout.fields.data()) + 1;
        s << qSetFieldWidth(4) << Qt::right << number << qSetFieldWidth(0) << "  "
          << qSetFieldWidth(32) << Qt::left << field.qname << qSetFieldWidth(13)
          << ads::fieldTypeInfo(std::uint16_t(field.type))->keyword << qSetFieldWidth(7) << Qt::right
          << field.length << qSetFieldWidth(0) << "  " << field.decimals << "\n";
    }
    if (!table->IndexProblem().isEmpty())
        s << "Indexe:            nicht lesbar (" << table->IndexProblem() << ")\n";
    else if (table->TagDefs().empty())
        s << "Indexe:            keine\n";
    else
        s << "Indexe:            " << table->TagDefs().size() << " in " << table->IndexFileName() << "\n";
    for (const ads::index::TagDef &def : table->TagDefs()) {
        const ads::ADSHANDLE h = ads::AdsGetIndexHandle(table->AdsHandle(), def.name);
        s << "  " << def.name << (def.fullText ? "  Volltext auf " : "  ") << ads::AdsGetIndexExpr(h)
          << "  Flags " << ads::AdsGetIndexFlags(h) << "  Seite " << def.pageSize;
        if (def.options & ads::ADS_UNIQUE)
            s << "  eindeutig";
        if (def.options & ads::ADS_DESCENDING)
            s << "  absteigend";
        if (!def.condition.isEmpty())
            s << "  FOR " << def.condition;
        if (!def.whileClause.isEmpty())
            s << "  WHILE " << def.whileClause;
        if (!def.fileName.isEmpty())
            s << "  Datei " << def.fileName;
        s << "\n";
    }
    s.flush();
    print(stdout, out);
    return 0;
}

QString readUtf8File(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw common::OrtivoError(QStringLiteral("Die Datei %1 kann nicht gelesen werden: %2").arg(path, file.errorString()));
    QByteArray bytes = file.readAll();
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    return QString::fromUtf8(bytes);
}

struct CsvRow {
    int line;
    QStringList values;
};

std::vector<CsvRow> readCsv(const QString &path, QStringList &header)
{
    adt::CsvReader reader(readUtf8File(path));
    int line = 0;
    const auto first = reader.next(line);
    if (!first)
        throw common::OrtivoError(reader.failed() ? reader.error() : QStringLiteral("Die CSV-Datei ist leer."));
    header = *first;
    std::vector<CsvRow> rows;
    while (const auto values = reader.next(line)) {
        if (values->size() == 1 && values->first().isEmpty())
            continue;
        if (values->size() != header.size())
            throw common::OrtivoError(QStringLiteral("Zeile %1: %2 Werte, die Kopfzeile hat %3 Spalten.")
                                          .arg(line).arg(values->size()).arg(header.size()));
        rows.push_back({line, *values});
    }
    if (reader.failed())
        throw common::OrtivoError(reader.error());
    return rows;
}

void fillRecord(ads::TAdsTable &table, const std::vector<ads::TAdsField *> &columns, const CsvRow &row)
{
    table.Append();
    try {
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (columns[i])
                columns[i]->SetAsString(row.values[qsizetype(i)]);
        }
    } catch (const ads::EADSDatabaseError &error) {
        table.Cancel();
        throw common::OrtivoError(QStringLiteral("Zeile %1: %2").arg(row.line).arg(error.text()));
    }
}

// Every line is checked before the first one is stored (values, and keys of
// unique indexes against the table and against the other lines), so a failing
// line leaves the table as it was.
int import(const QStringList &args)
{
    if (args.size() != 2)
        throw UsageError(QStringLiteral("Aufruf: adt import TABELLE CSV"));
    QStringList header;
    const std::vector<CsvRow> rows = readCsv(args[1], header);
    auto table = openTable(args[0], true, false);
    std::vector<ads::TAdsField *> columns;
    for (const QString &name : header) {
        if (name == QLatin1String("_deleted")) {
            columns.push_back(nullptr);
            continue;
        }
        columns.push_back(&table->FieldByName(name));
    }
    const qsizetype deletedColumn = header.indexOf(QStringLiteral("_deleted"));
    std::map<std::pair<QString, std::string>, int> uniqueKeys; // (tag, key) -> line
    for (const CsvRow &row : rows) {
        fillRecord(*table, columns, row);
        std::vector<std::pair<QString, std::string>> keys;
        try {
            keys = table->CheckUniqueKeys();
        } catch (const ads::EADSDatabaseError &error) {
            throw common::OrtivoError(QStringLiteral("Zeile %1: %2 Nichts wurde importiert.").arg(row.line).arg(error.text()));
        }
        table->Cancel();
        for (const auto &key : keys) {
            const auto [at, added] = uniqueKeys.emplace(key, row.line);
            if (!added)
                throw common::OrtivoError(QStringLiteral("Zeile %1: der Schlüssel \"%2\" des eindeutigen Index %3 steht "
                                                         "schon in Zeile %4. Nichts wurde importiert.")
                                              .arg(row.line).arg(common::fromWin1252(key.second).trimmed(), key.first)
                                              .arg(at->second));
        }
    }
    for (const CsvRow &row : rows) {
        fillRecord(*table, columns, row);
        table->Post();
        if (deletedColumn >= 0 && row.values[deletedColumn] == QLatin1String("1"))
            table->Delete();
    }
    print(stdout, QStringLiteral("%1 Datensätze importiert.\n").arg(rows.size()));
    return 0;
}

// Removes "--name VALUE" from args and returns VALUE (fallback when absent).
QString takeOption(QStringList &args, const char *name, const QString &fallback = {})
{
    const qsizetype at = args.indexOf(QLatin1String(name));
    if (at < 0)
        return fallback;
    if (at + 1 >= args.size())
        throw UsageError(QStringLiteral("Nach %1 fehlt der Wert.").arg(QLatin1String(name)));
    const QString value = args[at + 1];
    args.remove(at, 2);
    return value;
}

bool takeFlag(QStringList &args, const char *name)
{
    return args.removeAll(QLatin1String(name)) > 0;
}

std::uint32_t toNumber(const QString &text)
{
    bool ok = false;
    const uint value = text.toUInt(&ok);
    if (!ok)
        throw UsageError(QStringLiteral("\"%1\" ist keine Zahl.").arg(text));
    return value;
}

int exportTable(const QStringList &args)
{
    QStringList rest = args;
    const bool withDeleted = takeFlag(rest, "--deleted");
    const QString order = takeOption(rest, "--order");
    if (rest.size() != 1)
        throw UsageError(QStringLiteral("Aufruf: adt export TABELLE [--deleted] [--order TAG]"));
    ads::TAdsSettings().SetShowDeleted(withDeleted);
    auto table = openTable(rest[0], false, true);
    if (!order.isEmpty())
        table->SetIndexName(order);
    QStringList values;
    if (withDeleted)
        values << QStringLiteral("_deleted");
    for (int i = 0; i < table->FieldCount(); ++i)
        values << table->Fields(i).FieldName();
    QByteArray out = adt::csvRecord(values).toUtf8();
    QString text;
    for (table->First(); !table->Eof(); table->Next()) {
        values.clear();
        if (withDeleted)
            values << (table->IsDeleted() ? QStringLiteral("1") : QStringLiteral("0"));
        for (int i = 0; i < table->FieldCount(); ++i) {
            table->Fields(i).ReadText(text);
            values << text;
        }
        out += adt::csvRecord(values).toUtf8();
        if (out.size() > (1 << 20)) {
            std::fwrite(out.constData(), 1, std::size_t(out.size()), stdout);
            out.clear();
        }
    }
    std::fwrite(out.constData(), 1, std::size_t(out.size()), stdout);
    return 0;
}

int deleteRecords(const QStringList &args)
{
    if (args.size() < 2)
        throw UsageError(QStringLiteral("Aufruf: adt delete TABELLE SATZNR..."));
    auto table = openTable(args[0], false, false);
    for (qsizetype i = 1; i < args.size(); ++i) {
        bool ok = false;
        const uint number = args[i].toUInt(&ok);
        if (!ok)
            throw UsageError(QStringLiteral("\"%1\" ist keine Satznummer.").arg(args[i]));
        table->GoTo(number);
        table->Delete();
    }
    return 0;
}

int createIndex(const QStringList &args)
{
    QStringList rest = args;
    std::uint32_t options = 0;
    if (takeFlag(rest, "--unique"))
        options |= ads::ADS_UNIQUE;
    if (takeFlag(rest, "--descending"))
        options |= ads::ADS_DESCENDING;
    const QString condition = takeOption(rest, "--for");
    const QString whileClause = takeOption(rest, "--while");
    const std::uint32_t pageSize = toNumber(takeOption(rest, "--page-size", QStringLiteral("0")));
    const QString file = takeOption(rest, "--file");
    if (rest.size() != 3)
        throw UsageError(QStringLiteral("Aufruf: adt index TABELLE TAG AUSDRUCK [--unique] [--descending] [--for BEDINGUNG] "
                                        "[--while BEDINGUNG] [--page-size N] [--file NAME]"));
    auto table = openTable(rest[0], false, false);
    ads::AdsCreateIndex(table->AdsHandle(), file, rest[1], rest[2], condition, whileClause, options, pageSize);
    return 0;
}

int createFtsIndex(const QStringList &args)
{
    QStringList rest = args;
    ads::AdsFtsSettings settings;
    settings.pageSize = toNumber(takeOption(rest, "--page-size", QStringLiteral("0")));
    settings.minWordLength = toNumber(takeOption(rest, "--min", QString::number(settings.minWordLength)));
    settings.maxWordLength = toNumber(takeOption(rest, "--max", QString::number(settings.maxWordLength)));
    settings.delimiters = takeOption(rest, "--delimiters", QStringLiteral(".,;:!?\"()[]{}<>/\\-"));
    settings.noiseWords = takeOption(rest, "--noise");
    settings.dropChars = takeOption(rest, "--drop");
    settings.conditionalDropChars = takeOption(rest, "--conditional-drop");
    settings.options = toNumber(takeOption(rest, "--options", QStringLiteral("0")));
    if (rest.size() != 3)
        throw UsageError(QStringLiteral("Aufruf: adt fts TABELLE TAG FELD [Optionen]"));
    settings.field = rest[2];
    auto table = openTable(rest[0], false, false);
    ads::AdsCreateFTSIndex(table->AdsHandle(), {}, rest[1], settings);
    return 0;
}

void printCurrentRecord(ads::TAdsTable &table, QByteArray &out)
{
    QStringList values{QString::number(table.RecNo())};
    for (int i = 0; i < table.FieldCount(); ++i)
        values << table.Fields(i).AsString();
    out += adt::csvRecord(values).toUtf8();
}

QByteArray recordHeader(ads::TAdsTable &table)
{
    QStringList values{QStringLiteral("_recno")};
    for (int i = 0; i < table.FieldCount(); ++i)
        values << table.Fields(i).FieldName();
    return adt::csvRecord(values).toUtf8();
}

int seek(const QStringList &args)
{
    if (args.size() != 3)
        throw UsageError(QStringLiteral("Aufruf: adt seek TABELLE TAG SCHLÜSSEL"));
    auto table = openTable(args[0], false, true);
    table->SetIndexName(args[1]);
    if (!table->Seek(args[2])) {
        print(stderr, QStringLiteral("Kein Satz mit dem Schlüssel \"%1\".\n").arg(args[2]));
        return 1;
    }
    QByteArray out = recordHeader(*table);
    printCurrentRecord(*table, out);
    std::fwrite(out.constData(), 1, std::size_t(out.size()), stdout);
    return 0;
}

int search(const QStringList &args)
{
    if (args.size() != 3)
        throw UsageError(QStringLiteral("Aufruf: adt search TABELLE TAG ANFRAGE"));
    auto table = openTable(args[0], false, true);
    QByteArray out = recordHeader(*table);
    for (const std::uint32_t record : table->Search(args[1], args[2])) {
        table->GoTo(record);
        printCurrentRecord(*table, out);
    }
    std::fwrite(out.constData(), 1, std::size_t(out.size()), stdout);
    return 0;
}

QStringList findings(ads::TAdsTable &table)
{
    QStringList found;
    const ads::TableLayout &layout = table.Layout();
    const std::uint64_t available = (table.FileSize() - layout.dataOffset) / layout.recordLength;
    if (table.HeaderRecordCount() > available)
        found << QStringLiteral("Der Kopf nennt %1 Datensätze, die Datei enthält nur %2 vollständige.")
                     .arg(table.HeaderRecordCount()).arg(available);
    if (!table.JournalProblem().isEmpty())
        found << table.JournalProblem() + QLatin1Char('.');
    if (const std::uint32_t behind = table.RecordsBehindCount(); behind > 0)
        found << QStringLiteral("Hinter den %1 gezählten Datensätzen stehen %2 weitere in der Datei.")
                     .arg(table.HeaderRecordCount()).arg(behind);
    ads::TAdsSettings().SetShowDeleted(true);
    for (table.First(); !table.Eof(); table.Next()) {
        try {
            table.IsDeleted();
        } catch (const ads::EADSDatabaseError &error) {
            found << error.text();
            continue;
        }
        for (int i = 0; i < table.FieldCount(); ++i) {
            try {
                table.Fields(i).Value();
            } catch (const ads::EADSDatabaseError &error) {
                found << error.text();
            }
        }
    }
    return found;
}

int verify(const QStringList &args)
{
    if (args.size() != 1)
        throw UsageError(QStringLiteral("Aufruf: adt verify TABELLE"));
    QStringList found;
    try {
        auto table = openTable(args[0], false, true);
        found = findings(*table);
        found += table->VerifyMemoReferences();
        found += table->VerifyIndexes();
    } catch (const ads::EADSDatabaseError &error) {
        found << error.text();
    }
    if (found.isEmpty()) {
        print(stdout, QStringLiteral("Keine Befunde.\n"));
        return 0;
    }
    const qsizetype shown = std::min<qsizetype>(found.size(), 1000);
    QString out = QStringLiteral("%1 Befunde:\n").arg(found.size());
    for (qsizetype i = 0; i < shown; ++i)
        out += QStringLiteral("- ") + found[i] + QLatin1Char('\n');
    if (shown < found.size())
        out += QStringLiteral("… und %1 weitere.\n").arg(found.size() - shown);
    print(stdout, out);
    return 1;
}

int run(const QStringList &args)
{
    const QString command = args.value(0);
    const QStringList rest = args.mid(1);
    if (command == QLatin1String("create")) return create(rest);
    if (command == QLatin1String("info")) return info(rest);
    if (command == QLatin1String("import")) return import(rest);
    if (command == QLatin1String("export")) return exportTable(rest);
    if (command == QLatin1String("delete")) return deleteRecords(rest);
    if (command == QLatin1String("verify")) return verify(rest);
    if (command == QLatin1String("index")) return createIndex(rest);
    if (command == QLatin1String("fts")) return createFtsIndex(rest);
    if (command == QLatin1String("seek")) return seek(rest);
    if (command == QLatin1String("search")) return search(rest);
    throw UsageError(command.isEmpty() ? QStringLiteral("Kein Befehl angegeben.")
                                       : QStringLiteral("Unbekannter Befehl \"%1\".").arg(command));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        print(stdout, QString::fromUtf8(kHelp));
        return 0;
    }
    try {
        return run(args);
    } catch (const UsageError &error) {
        print(stderr, QStringLiteral("adt: %1\n\n%2").arg(error.text(), QString::fromUtf8(kHelp)));
    } catch (const common::OrtivoError &error) {
        print(stderr, QStringLiteral("adt: %1\n").arg(error.text()));
    }
    return 1;
}
