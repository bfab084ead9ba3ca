// adt: the administrators' command-line tool for tables of the table engine.
#include "cli.h"
#include "csv.h"

#include "ads/ace.h"
#include "ads/autoincverify.h"
#include "ads/error.h"
#include "ads/index.h"
#include "ads/index/indexfile.h"
#include "ads/memoverify.h"
#include "ads/table.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTextStream>

#include <csignal>
#include <cstdio>
#include <future>
#include <memory>
#include <set>

using namespace adt;

namespace {

// The umlauts are UTF-8 bytes, which is why main converts this text with fromUtf8. Each option
// named here is spelled again in its command's takeFlag or takeOption call, and the short usage
// lines are repeated in the requireArguments calls, so a changed option has to be changed in all
// of these places.
const char kHelp[] =
    "Aufruf: adt BEFEHL TABELLE ...\n"
    "\n"
    "  adt create TABELLE FELDLISTE [--force]\n"
    "                                 legt eine leere Tabelle an, z. B.\n"
    "                                 \"NR,autoinc,,0;NAME,CHARACTER,40,0;BETRAG,NUMERIC,10,2;\";\n"
    "                                 eine vorhandene Tabelle ersetzt nur --force (samt Memo, Index, Journalen)\n"
    "  adt info TABELLE               Kopf, Felder, Satzanzahl, gelöschte Sätze, nächster AUTOINC-Wert\n"
    "  adt import TABELLE CSV [--encoding utf-8|cp1252] [--separator ZEICHEN]\n"
    "                                 hängt die Zeilen einer CSV-Datei mit Kopfzeile an (CSV \"-\" liest die\n"
    "                                 Standardeingabe, etwa adt export A | adt import B -; UTF-8, wenn nicht\n"
    "                                 anders angegeben; Trennzeichen \",\", \";\" oder TAB wird erkannt);\n"
    "                                 eine fehlerhafte Zeile bricht ab, ohne etwas zu übernehmen\n"
    "  adt export TABELLE [--deleted] [--output DATEI [--force]]\n"
    "                                 schreibt die Tabelle als UTF-8-CSV (RFC 4180) auf die Standardausgabe\n"
    "                                 oder in die Datei (erst unter einem vorläufigen Namen, fertig umbenannt;\n"
    "                                 eine vorhandene ersetzt nur --force); mit --deleted samt gelöschten\n"
    "                                 Sätzen und erster Spalte _deleted\n"
    "  adt delete TABELLE SATZNR...   löscht die Sätze mit diesen Nummern (ab 1 gezählt), alle oder keinen:\n"
    "                                 ist einer nicht da oder schon gelöscht, bleiben alle, wie sie sind\n"
    "  adt verify TABELLE             prüft Kopf, Dateigröße, Satzköpfe, Werte, Memoverweise und Indexe;\n"
    "                                 Rückgabewert 0 wenn alles stimmt, sonst 1 mit einer Liste der Befunde\n"
    "  adt export TABELLE --order TAG schreibt die Sätze in der Reihenfolge des Index TAG\n"
    "  adt index TABELLE TAG AUSDRUCK [--unique] [--descending] [--for BEDINGUNG] [--while BEDINGUNG]\n"
    "                                 [--page-size N] [--file NAME]   legt einen Index an\n"
    "  adt fts TABELLE TAG FELD [--page-size N] [--min N] [--max N] [--delimiters TEXT]\n"
    "                                 [--noise \"WORT WORT\"] [--drop TEXT] [--conditional-drop TEXT]\n"
    "                                 [--options N]   legt einen Volltextindex an\n"
    "  adt seek TABELLE TAG SCHLÜSSEL zeigt den ersten Satz, dessen Schlüssel so beginnt; der Anfang\n"
    "                                 genügt nur bei Textschlüsseln, Zahlen und Daten ganz angeben\n"
    "  adt search TABELLE TAG ANFRAGE zeigt die Sätze zur Volltextanfrage (Wörter, AND, OR, NOT, Präfix*)\n"
    "\n"
    "TABELLE ist der Pfad der .adt-Datei (die Endung darf fehlen). Binärwerte stehen als\n"
    "Hexadezimaltext, Datumswerte als TT.MM.JJJJ mit vierstelligem Jahr, Wahrheitswerte als J und N\n"
    "(gelesen werden auch Ja/Nein, T/F, 1/0). Text muss in Windows-1252 darstellbar sein.\n"
    "\n"
    "Beim Import ändert sich kein Wert: abgelehnt werden ein Datum ohne vierstelliges Jahr oder mit\n"
    "einem Tag, den es nicht gibt, eine Zahl mit mehr Nachkommastellen, als das Feld hat (gerundet wird\n"
    "nicht), ein AUTOINC-Wert unter 1 oder einer, den schon ein Satz hat (ein leeres AUTOINC-Feld erhält\n"
    "die nächste Nummer), und eine UTF-8-Datei mit --encoding cp1252. Zahlen stehen mit Dezimalpunkt\n"
    "(1234.50); in einer Datei mit \";\" oder TAB als Trennzeichen mit Dezimalkomma und wahlweise\n"
    "Tausenderpunkten (1.234,50 oder 1234,50), eine Zahl ohne Komma darf dort auch einen Dezimalpunkt\n"
    "haben (1.50); 1.234 ohne Komma ist dort mehrdeutig und wird abgelehnt.\n"
    "\n"
    "Fehler gehen auf die Standardfehlerausgabe; eine Ausgabe, die nicht geschrieben werden kann, ist\n"
    "ein Fehler. Rückgabewert: 0 erfolgreich, 1 Fehler, 2 falscher Aufruf.\n";

// Logical values as "J" and "N", the way import reads them back; every other
// value as the engine writes it.
void readFieldText(ads::TAdsField &field, bool logical, QString &out)
{
    // A logical field without a value falls through to ReadText, so an empty value is not exported
    // as "N". The caller passes in whether the column is logical, and out is overwritten, so one
    // string can serve for a whole pass.
    if (logical && !field.IsNull())
        out = field.Value().toBool() ? QStringLiteral("J") : QStringLiteral("N");
    else
        field.ReadText(out);
}

// Entry i belongs to Fields(i). exportTable builds the list once before its loop, so the field
// type is not asked again for every record.
std::vector<bool> logicalColumns(ads::TAdsTable &table)
{
    std::vector<bool> logical;
    for (int i = 0; i < table.FieldCount(); ++i)
        logical.push_back(table.Fields(i).NativeType() == ads::FieldType::Logical);
    return logical;
}

// The whole report is collected in a string and printed at the end, so an error thrown on the way
// leaves no half report on the standard output. Problems with the memo file or the indexes are
// shown as part of the report and do not end it.
int info(const QStringList &args)
{
    rejectUnknownOptions(args);
    requireArguments(args, 1, "adt info TABELLE");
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
        // The number comes from the field's place in the vector: the third field lies 2 entries
        // behind data(), which gives 3. This works only while the loop variable is a reference
        // into layout.fields; a copy would have an unrelated address.
        const int number = int(&field - layout.fields.data()) + 1;
        // A field width stays set until the next qSetFieldWidth, so it is put back to 0 before the
        // separating blanks; otherwise these would be padded to a column of their own. Longer
        // names are not cut, they push the rest of the line to the right.
        s << qSetFieldWidth(4) << Qt::right << number << qSetFieldWidth(0) << "  "
          << qSetFieldWidth(32) << Qt::left << field.qname << qSetFieldWidth(13)
          << ads::fieldTypeInfo(std::uint16_t(field.type))->keyword << qSetFieldWidth(7) << Qt::right
          << field.length << qSetFieldWidth(0) << "  " << field.decimals << "\n";
    }
    // The problem is tested before the empty list, so indexes that cannot be read are not reported
    // as "keine".
    if (!table->IndexProblem().isEmpty())
        s << "Indexe:            nicht lesbar (" << table->IndexProblem() << ")\n";
    else if (table->TagDefs().empty())
        s << "Indexe:            keine\n";
    else
        s << "Indexe:            " << table->TagDefs().size() << " in " << table->IndexFileName() << "\n";
    for (const ads::index::TagDef &def : table->TagDefs()) {
        // Expression and flags are asked from the engine through the index handle, the rest of the
        // line comes from the definition itself.
        const ads::ADSHANDLE h = ads::AdsGetIndexHandle(table->AdsHandle(), def.name);
        s << "  " << def.name << (def.fullText ? "  Volltext auf " : "  ") << ads::AdsGetIndexExpr(h)
          << "  Flags " << ads::AdsGetIndexFlags(h) << "  Seite " << def.pageSize;
        // The options are single bits and are tested one by one, so an index can be shown as both
        // "eindeutig" and "absteigend".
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
    printOut(out);
    return 0;
}

// Accepts decimal whole numbers from 0 to 4294967295. Text such as "-1", "1.5" or "12k" becomes a
// UsageError, which main turns into exit status 2.
std::uint32_t toNumber(const QString &text)
{
    bool ok = false;
    const uint value = text.toUInt(&ok);
    if (!ok)
        throw UsageError(QStringLiteral("\"%1\" ist keine Zahl").arg(text));
    return value;
}

int exportTable(const QStringList &args)
{
    // The options are taken out of a copy, because args is const and the positions in rest count
    // only what is left over.
    QStringList rest = args;
    const bool withDeleted = takeFlag(rest, "--deleted");
    const bool force = takeFlag(rest, "--force");
    const QString order = takeOption(rest, "--order");
    const QString file = takeOption(rest, "--output");
    // Has to follow the last takeFlag and takeOption: whatever still looks like an option by now
    // is one this command does not know.
    rejectUnknownOptions(rest);
    requireArguments(rest, 1, "adt export TABELLE [--deleted] [--order TAG] [--output DATEI [--force]]");
    // Without --output there is no file that could be replaced, so --force alone is refused as a
    // wrong call instead of being ignored.
    if (force && file.isEmpty())
        throw UsageError(QStringLiteral("--force gilt nur mit --output"));
    // The settings object lives only for this statement, yet the setting outlasts it and governs
    // whether the loop below meets deleted records. It is set in both directions, to true or to
    // false, before the table is opened.
    ads::TAdsSettings().SetShowDeleted(withDeleted);
    auto table = openTable(rest[0], false, true);
    if (!order.isEmpty())
        table->SetIndexName(order);
    // Created only after the table is open and the index is chosen, so a wrong table name or tag
    // is reported before any output is begun.
    Output output(file, force);
    QStringList values;
    // This column and the 1 or 0 in each row hang on the same flag, so the header and the rows
    // keep the same number of columns.
    if (withDeleted)
        values << QStringLiteral("_deleted");
    for (int i = 0; i < table->FieldCount(); ++i)
        values << table->Fields(i).FieldName();
    QByteArray out = adt::csvRecord(values).toUtf8();
    const std::vector<bool> logical = logicalColumns(*table);
    QString text;
    for (table->First(); !table->Eof(); table->Next()) {
        values.clear();
        if (withDeleted)
            values << (table->IsDeleted() ? QStringLiteral("1") : QStringLiteral("0"));
        for (int i = 0; i < table->FieldCount(); ++i) {
            readFieldText(table->Fields(i), logical[std::size_t(i)], text);
            values << text;
        }
        out += adt::csvRecord(values).toUtf8();
        // Rows are gathered and passed on once they exceed 1048576 bytes, which keeps memory use
        // level for large tables. The buffer can go over that mark by one record at most, since
        // the test follows each record.
        if (out.size() > (1 << 20)) {
            output.write(out);
            out.clear();
        }
    }
    // Writes what has gathered since the last full block. For a table without records this is the
    // header line alone.
    output.write(out);
    // Reached only when all records were read and written. An exception before this point leaves
    // the function without finish(), so the output is not completed under its final name.
    output.finish();
    return 0;
}

// Drops repeated numbers and keeps the order of the first mention: "3 5 3" gives 3 and 5. Without
// this, record 3 would pass the check twice and then be deleted a second time. Range is not
// checked here, so 0 gets through and is left to deletionProblem.
std::vector<std::uint32_t> recordNumbers(const QStringList &args)
{
    std::vector<std::uint32_t> numbers;
    std::set<std::uint32_t> seen;
    for (const QString &arg : args) {
        bool ok = false;
        const uint number = arg.toUInt(&ok);
        if (!ok)
            throw UsageError(QStringLiteral("\"%1\" ist keine Satznummer").arg(arg));
        if (seen.insert(number).second)
            numbers.push_back(number);
    }
    return numbers;
}

// A message of the engine without its "Tabelle NAME: " head, for a list that
// names the table once.
QString withoutTableHead(const QString &finding, const QString &name)
{
    // The name has to be the bare file name, as both callers pass it; with a path in it the head
    // would not match and the message would come back unchanged.
    const QString head = QStringLiteral("Tabelle %1: ").arg(name);
    if (!finding.startsWith(head))
        return finding;
    // The rest began in mid-sentence, so its first letter is raised: "Tabelle a.adt: datei fehlt"
    // becomes "Datei fehlt". The test for an empty rest guards the access to rest[0].
    QString rest = finding.mid(head.size());
    if (!rest.isEmpty())
        rest[0] = rest[0].toUpper();
    return rest;
}

// Why the record cannot be deleted (already deleted, not there,
// unreadable), without the table's name; empty when it can.
QString deletionProblem(ads::TAdsTable &table, std::uint32_t number)
{
    // GoTo and IsDeleted report a missing or unreadable record by throwing, so the engine's
    // message itself becomes the answer. The call leaves the table on another record, and a caller
    // cannot count on the old position.
    try {
        table.GoTo(number);
        if (table.IsDeleted())
            return QStringLiteral("Datensatz %1 ist bereits gelöscht.").arg(number);
    } catch (const ads::EADSDatabaseError &error) {
        return withoutTableHead(error.text(), QFileInfo(table.FileName()).fileName());
    }
    return {};
}

// All or nothing: every record is checked first, and one that cannot be
// deleted is named and leaves every record as it was.
int deleteRecords(const QStringList &args)
{
    QStringList rest = args;
    rejectUnknownOptions(rest);
    requireArguments(rest, 2, "adt delete TABELLE SATZNR...", true);
    const std::vector<std::uint32_t> numbers = recordNumbers(rest.mid(1));
    // The commands that change a table (delete, index, fts) pass false as the last argument, those
    // that only read pass true.
    auto table = openTable(rest[0], false, false);
    QStringList problems;
    for (const std::uint32_t number : numbers) {
        if (const QString problem = deletionProblem(*table, number); !problem.isEmpty())
            problems << problem;
    }
    // All problems are collected before this throw, so one run names every unsuitable record. The
    // two texts go into a single arg() call, because chained calls would also replace a "%1" that
    // happens to stand in the file name.
    if (!problems.isEmpty())
        throw common::OrtivoError(QStringLiteral("%1: %2 Kein Datensatz wurde gelöscht.")
                                      .arg(QFileInfo(table->FileName()).fileName(), problems.join(QLatin1Char(' '))));
    QStringList deleted;
    // The checks above have moved the current record, so each one is sought again before Delete(),
    // which works on the current record.
    for (const std::uint32_t number : numbers) {
        table->GoTo(number);
        table->Delete();
        deleted << QString::number(number);
    }
    printOut(QStringLiteral("%1 gelöscht: Nr. %2.\n")
                 .arg(counted(deleted.size(), "Datensatz", "Datensätze"), deleted.join(QStringLiteral(", "))));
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
    // Without the option a page size of 0 goes to the engine. The conversion comes before the
    // table is opened, so a mistyped number ends the command before the table is touched.
    const std::uint32_t pageSize = toNumber(takeOption(rest, "--page-size", QStringLiteral("0")));
    const QString file = takeOption(rest, "--file");
    rejectUnknownOptions(rest);
    requireArguments(rest, 3, "adt index TABELLE TAG AUSDRUCK [--unique] [--descending] [--for BEDINGUNG] "
                              "[--while BEDINGUNG] [--page-size N] [--file NAME]");
    auto table = openTable(rest[0], false, false);
    ads::AdsCreateIndex(table->AdsHandle(), file, rest[1], rest[2], condition, whileClause, options, pageSize);
    printOut(QStringLiteral("Der Index %1 wurde angelegt.\n").arg(rest[1]));
    return 0;
}

int createFtsIndex(const QStringList &args)
{
    QStringList rest = args;
    ads::AdsFtsSettings settings;
    settings.pageSize = toNumber(takeOption(rest, "--page-size", QStringLiteral("0")));
    // The lengths an AdsFtsSettings starts with serve as the defaults here. They are turned into
    // text and back, so given and default values take the same path through toNumber.
    settings.minWordLength = toNumber(takeOption(rest, "--min", QString::number(settings.minWordLength)));
    settings.maxWordLength = toNumber(takeOption(rest, "--max", QString::number(settings.maxWordLength)));
    // The default set includes the double quote and one backslash, both escaped here for C++. A
    // given --delimiters replaces the whole set and does not add to it.
    settings.delimiters = takeOption(rest, "--delimiters", QStringLiteral(".,;:!?\"()[]{}<>/\\-"));
    settings.noiseWords = takeOption(rest, "--noise");
    settings.dropChars = takeOption(rest, "--drop");
    settings.conditionalDropChars = takeOption(rest, "--conditional-drop");
    settings.options = toNumber(takeOption(rest, "--options", QStringLiteral("0")));
    rejectUnknownOptions(rest);
    requireArguments(rest, 3, "adt fts TABELLE TAG FELD [Optionen]");
    // Read only after requireArguments has made sure that there is a third argument.
    settings.field = rest[2];
    auto table = openTable(rest[0], false, false);
    // The empty braces are the file name: this command has no --file option, unlike createIndex.
    ads::AdsCreateFTSIndex(table->AdsHandle(), {}, rest[1], settings);
    printOut(QStringLiteral("Der Volltextindex %1 wurde angelegt.\n").arg(rest[1]));
    return 0;
}

// Appends one CSV row for the record the table stands on. The record number comes first, matching
// the _recno column of recordHeader, so a change to the columns has to be made in both functions.
void printCurrentRecord(ads::TAdsTable &table, QByteArray &out)
{
    QStringList values{QString::number(table.RecNo())};
    const std::vector<bool> logical = logicalColumns(table);
    QString text;
    for (int i = 0; i < table.FieldCount(); ++i) {
        readFieldText(table.Fields(i), logical[std::size_t(i)], text);
        values << text;
    }
    out += adt::csvRecord(values).toUtf8();
}

QByteArray recordHeader(ads::TAdsTable &table)
{
    QStringList values{QStringLiteral("_recno")};
    for (int i = 0; i < table.FieldCount(); ++i)
        values << table.Fields(i).FieldName();
    return adt::csvRecord(values).toUtf8();
}

// The field when the tag's key is one field that holds no text (a number, a
// date): such a key is found only by its whole value. Null otherwise.
const ads::TAdsField *wholeValueKeyField(ads::TAdsTable &table, const QString &tag)
{
    // Tag names are compared without regard to case, and the first match decides. A key expression
    // that is more than a bare field name finds no field and gives null, as does a text field. The
    // returned pointer belongs to the table and must not outlive it.
    for (const ads::index::TagDef &def : table.TagDefs()) {
        if (def.name.compare(tag, Qt::CaseInsensitive) != 0)
            continue;
        const ads::TAdsField *field = table.FindField(def.expression.trimmed());
        return field && !ads::isCharacterType(field->NativeType()) ? field : nullptr;
    }
    return nullptr;
}

int seek(const QStringList &args)
{
    requireArguments(args, 3, "adt seek TABELLE TAG SCHLÜSSEL");
    auto table = openTable(args[0], false, true);
    table->SetIndexName(args[1]);
    const ads::TAdsField *wholeValueField = wholeValueKeyField(*table, args[1]);
    // Seek leaves the table on the record it found, so the IsNull() test below looks at that
    // record's key field. A blank key is exempt from the test: whoever asks for the empty value
    // may get a record without one.
    bool found = table->Seek(args[2]);
    // The engine takes a key it cannot read as a number or date for the empty
    // value; a record without a value is no match for a key that was given.
    if (found && wholeValueField && !args[2].trimmed().isEmpty() && wholeValueField->IsNull())
        found = false;
    // A miss is an error message and exit status 1, with nothing on the standard output, so
    // scripts can tell it from a hit. The hint about whole values is added only for keys where a
    // beginning cannot match.
    if (!found) {
        QString text = QStringLiteral("adt: Kein Satz mit dem Schlüssel \"%1\".").arg(args[2]);
        if (wholeValueField)
            text += QStringLiteral(" Zahlen- und Datumsschlüssel findet adt seek nur mit dem ganzen Wert (etwa 866.94 "
                                   "oder 01.07.2008), nicht mit ihrem Anfang.");
        printError(text + QLatin1Char('\n'));
        return 1;
    }
    QByteArray out = recordHeader(*table);
    printCurrentRecord(*table, out);
    writeOut(out);
    return 0;
}

int search(const QStringList &args)
{
    requireArguments(args, 3, "adt search TABELLE TAG ANFRAGE");
    auto table = openTable(args[0], false, true);
    // The header is written even when the query has no hits, and the exit status is then still 0,
    // unlike in seek.
    QByteArray out = recordHeader(*table);
    // Search delivers record numbers, so each record has to be visited before its fields can be
    // read. All rows are held in memory until the single writeOut at the end.
    for (const std::uint32_t record : table->Search(args[1], args[2])) {
        table->GoTo(record);
        printCurrentRecord(*table, out);
    }
    writeOut(out);
    return 0;
}

QStringList findings(ads::TAdsTable &table)
{
    QStringList found;
    const ads::TableLayout &layout = table.Layout();
    // Whole records only, as the division drops a cut-off last one: with 1050 bytes, data from
    // byte 400 and 100 bytes a record, 650 / 100 gives 6. A header that counts 7 is then a
    // finding.
    const std::uint64_t available = (table.FileSize() - layout.dataOffset) / layout.recordLength;
    if (table.HeaderRecordCount() > available)
        found << QStringLiteral("Der Kopf nennt %1, die Datei enthält nur %2 vollständige.")
                     .arg(counted(table.HeaderRecordCount(), "Datensatz", "Datensätze")).arg(available);
    if (!table.JournalProblem().isEmpty())
        found << table.JournalProblem() + QLatin1Char('.');
    // Both numbers choose singular or plural on their own: 1 counted and 2 behind gives "Hinter
    // dem 1 gezählten Datensatz stehen 2 weitere in der Datei."
    if (const std::uint32_t behind = table.RecordsBehindCount(); behind > 0)
        found << (table.HeaderRecordCount() == 1 ? QStringLiteral("Hinter dem 1 gezählten Datensatz")
                                                 : QStringLiteral("Hinter den %1 gezählten Datensätzen")
                                                       .arg(table.HeaderRecordCount()))
                     + (behind == 1 ? QStringLiteral(" steht 1 weiterer in der Datei.")
                                    : QStringLiteral(" stehen %1 weitere in der Datei.").arg(behind));
    // Deleted records still hold values and memo references, so the pass has to include them.
    ads::TAdsSettings().SetShowDeleted(true);
    // One pass over the records checks every value and gathers the AUTOINC
    // values and the memo references.
    ads::AutoIncCheck autoInc(table);
    ads::MemoReferenceCheck memoReferences(table);
    for (table.First(); !table.Eof(); table.Next()) {
        // Taken before the record head is tested, so even a record skipped below has its memo
        // references gathered. The AUTOINC check gets only records whose head could be read.
        memoReferences.takeRecord();
        try {
            // Called only for the exception it throws on an unreadable record head; the answer
            // itself does not matter. The values of such a record are not checked, and the pass
            // goes on with the next.
            table.IsDeleted();
        } catch (const ads::EADSDatabaseError &error) {
            found << error.text();
            continue;
        }
        for (int i = 0; i < table.FieldCount(); ++i) {
            // Each field has its own try block, so one bad value does not hide others in the same
            // record.
            try {
                table.Fields(i).CheckValue();
            } catch (const ads::EADSDatabaseError &error) {
                found << error.text();
            }
        }
        autoInc.takeRecord();
    }
    return found + autoInc.findings() + memoReferences.findings();
}

int verify(const QStringList &args)
{
    rejectUnknownOptions(args);
    requireArguments(args, 1, "adt verify TABELLE");
    // Worked out from the argument, since the heading needs a name even when the table cannot be
    // opened.
    const QString name = QFileInfo(tableFilePath(args[0])).fileName();
    QStringList found;
    try {
        auto table = openTable(args[0], false, true);
        // The indexes are checked through a second open of their own on a
        // second thread, while this one reads the records and memo values.
        auto forIndexes = openTable(args[0], false, true);
        // The lambda holds forIndexes by reference, so that table must stay alive until the thread
        // is done. An exception from VerifyIndexes is kept in the future and comes out of get().
        auto indexFindings = std::async(std::launch::async, [&forIndexes] { return forIndexes->VerifyIndexes(); });
        try {
            found = findings(*table);
        } catch (...) {
            // Waits for the index thread before the exception leaves this block and the table it
            // works on is destroyed.
            indexFindings.wait();
            throw;
        }
        found += indexFindings.get();
    } catch (const ads::EADSDatabaseError &error) {
        // An engine error that stops the check, such as a table that cannot be opened, counts as a
        // finding. If it comes from the index thread, the findings of the record pass are already
        // in the list and stay there.
        found << error.text();
    }
    if (found.isEmpty()) {
        printOut(QStringLiteral("%1: keine Befunde.\n").arg(name));
        return 0;
    }
    // The heading names the full count, but the list stops at 1000: with 1250 findings, 1000 lines
    // follow and then "… und 250 weitere."
    const qsizetype shown = std::min<qsizetype>(found.size(), 1000);
    QString out = QStringLiteral("%1: %2:\n").arg(name, counted(found.size(), "Befund", "Befunde"));
    for (qsizetype i = 0; i < shown; ++i)
        out += QStringLiteral("- ") + withoutTableHead(found[i], name) + QLatin1Char('\n');
    if (shown < found.size())
        out += QStringLiteral("… und %1 weitere.\n").arg(found.size() - shown);
    printOut(out);
    return 1;
}

int run(const QStringList &args)
{
    // value(0) gives an empty string when there are no arguments, where args[0] would be an
    // invalid access. The empty command matches nothing and ends in the UsageError below.
    const QString command = args.value(0);
    const QStringList rest = args.mid(1);
    if (command == QLatin1String("create")) return createTable(rest);
    if (command == QLatin1String("info")) return info(rest);
    if (command == QLatin1String("import")) return importCsv(rest);
    if (command == QLatin1String("export")) return exportTable(rest);
    if (command == QLatin1String("delete")) return deleteRecords(rest);
    if (command == QLatin1String("verify")) return verify(rest);
    if (command == QLatin1String("index")) return createIndex(rest);
    if (command == QLatin1String("fts")) return createFtsIndex(rest);
    if (command == QLatin1String("seek")) return seek(rest);
    if (command == QLatin1String("search")) return search(rest);
    throw UsageError(command.isEmpty() ? QStringLiteral("kein Befehl angegeben")
                                       : QStringLiteral("unbekannter Befehl \"%1\"").arg(command));
}

// For --help and --version: 0 once the text is out, else 1 with the reason.
int printAndClose(const QString &text)
{
    // main calls this outside its own try block, so a failed output has to be caught and turned
    // into a status here.
    try {
        printOut(text);
        closeStandardOutput();
        return 0;
    } catch (const common::OrtivoError &error) {
        printError(QStringLiteral("adt: %1\n").arg(error.text()));
        return 1;
    }
}

} // namespace

int main(int argc, char **argv)
{
    // A file grown beyond the system's limit is then a failed write with its
    // reason, and the temporary files go, instead of the program being killed.
    std::signal(SIGXFSZ, SIG_IGN);
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    // Help is given wherever the option stands, even behind a complete command, and nothing is run
    // then. --version counts only as the sole argument.
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        return printAndClose(QString::fromUtf8(kHelp));
    }
    if (args == QStringList{QStringLiteral("--version")}) {
        return printAndClose(QStringLiteral("adt %1\n").arg(QLatin1String(ADT_VERSION)));
    }
    try {
        // The status is held back until the standard output is closed: if that fails, the
        // exception turns a successful command into exit status 1.
        const int status = run(args);
        closeStandardOutput();
        return status;
    } catch (const UsageError &error) {
        printError(QStringLiteral("adt: %1; siehe adt --help\n").arg(error.text()));
        return 2;
    } catch (const common::OrtivoError &error) {
        printError(QStringLiteral("adt: %1\n").arg(error.text()));
    } catch (const std::exception &error) {
        printError(QStringLiteral("adt: %1\n").arg(QString::fromLocal8Bit(error.what())));
    }
    // Reached after the last two handlers; only a wrong call has returned 2 before this.
    return 1;
}
