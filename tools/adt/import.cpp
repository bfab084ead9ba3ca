// adt import: appends the records of a CSV file to a table, all or none.
#include "cli.h"
#include "csv.h"
#include "values.h"

#include "ads/autoincverify.h"
#include "ads/error.h"
#include "ads/sort/extsort.h"
#include "ads/table.h"
#include "common/core/win1252.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QtEndian>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <unistd.h>

namespace adt {

namespace {

struct CsvRow {
    int line;           // where the record starts in the file
    qsizetype number;   // the record's place among the file's records, from 1
    QStringList values;
};

// The file is read again, piece by piece, for each pass over its rows, so
// that memory does not grow with the file.
struct CsvInput {
    QString source; // as the call names it; "-" for standard input
    QString path;   // where it is read from
    Encoding encoding = Encoding::Utf8;
    QStringList header;
    QChar separator;
    bool separatorGiven = false;
    qsizetype rowCount = 0;
};

QString rowName(qint64 line, qint64 number)
{
    return QStringLiteral("Zeile %1 (%2. Datensatz der CSV-Datei)").arg(line).arg(number);
}

QString rowName(const CsvRow &row)
{
    return rowName(row.line, row.number);
}

// Valid UTF-8 with characters beyond ASCII is hardly ever meant as
// Windows-1252: read so, "ü" would be stored as "Ã¼". Such a file is refused.
void rejectUtf8ReadAsWin1252(const CsvInput &input)
{
    if (input.encoding != Encoding::Windows1252)
        return;
    CsvFile file(input.path, input.encoding);
    qsizetype lines = 0;
    QByteArray bytes;
    if (!file.nextBytes(bytes) || bytes.startsWith("\xEF\xBB\xBF"))
        return; // empty, or refused for its byte order mark when it is decoded
    qsizetype firstBeyondAscii = -1; // line of the first character beyond ASCII
    do {
        const Utf8Kind kind = utf8Kind(bytes);
        if (kind == Utf8Kind::Invalid)
            return;
        if (kind == Utf8Kind::BeyondAscii && firstBeyondAscii < 0) {
            const qsizetype at = std::find_if(bytes.begin(), bytes.end(), [](char c) { return c & 0x80; }) - bytes.begin();
            firstBeyondAscii = lines + bytes.left(at).count('\n') + 1;
        }
        lines += bytes.count('\n');
    } while (file.nextBytes(bytes));
    if (firstBeyondAscii > 0)
        throw common::OrtivoError(QStringLiteral("Die Datei ist in UTF-8 geschrieben (Zeile %1 hat ein Zeichen außerhalb "
                                                 "von ASCII); mit --encoding cp1252 würde etwa aus „ü“ „Ã¼“. Mit "
                                                 "--encoding utf-8 (oder ohne --encoding) liest adt sie richtig.")
                                      .arg(firstBeyondAscii));
}

QChar separatorOfFirstLine(const CsvInput &input)
{
    CsvFile file(input.path, input.encoding);
    QString text;
    file.nextText(text);
    return detectSeparator(text);
}

Encoding encodingOf(const QString &name)
{
    const QString lower = name.toLower();
    if (lower == QLatin1String("utf-8") || lower == QLatin1String("utf8"))
        return Encoding::Utf8;
    if (lower == QLatin1String("cp1252") || lower == QLatin1String("windows-1252"))
        return Encoding::Windows1252;
    throw UsageError(QStringLiteral("unbekannte Kodierung \"%1\" (möglich: utf-8, cp1252)").arg(name));
}

QChar separatorOf(const QString &name)
{
    if (name.compare(QLatin1String("tab"), Qt::CaseInsensitive) == 0 || name == QLatin1String("\\t"))
        return QLatin1Char('\t');
    if (name.size() != 1 || name[0] == QLatin1Char('"') || name[0] == QLatin1Char('\n') || name[0] == QLatin1Char('\r'))
        throw UsageError(QStringLiteral("\"%1\" taugt nicht als Trennzeichen (möglich: \",\", \";\", tab)").arg(name));
    return name[0];
}

QString separatorHint(const CsvInput &input)
{
    if (input.separatorGiven)
        return QStringLiteral(" Das Trennzeichen ist %1 (--separator).").arg(separatorName(input.separator));
    return QStringLiteral(" Als Trennzeichen wurde %1 erkannt; ein anderes gibt --separator an (\",\", \";\" oder tab).")
        .arg(separatorName(input.separator));
}

// A file that cannot be split into rows of the header's columns names its
// first undecodable byte rather than the fault that byte may have caused.
// Each piece of the file begins a line.
void rejectUndecodableText(const CsvInput &input)
{
    CsvFile file(input.path, input.encoding);
    qsizetype lines = 0;
    for (QString text; file.nextText(text); lines += text.count(QLatin1Char('\n'))) {
        const qsizetype at = firstUndecodableByte(text);
        if (at < 0)
            continue;
        const QStringView before = QStringView(text).left(at);
        throw common::OrtivoError(QStringLiteral("Zeile %1, Zeichen %2: %3")
                                      .arg(lines + before.count(QLatin1Char('\n')) + 1)
                                      .arg(at - before.lastIndexOf(QLatin1Char('\n')))
                                      .arg(undecodableByteReason(text[at], input.encoding)));
    }
}

[[noreturn]] void cannotSplit(const CsvInput &input, const CsvReader &reader)
{
    rejectUndecodableText(input);
    throw common::OrtivoError(reader.error());
}

void readHeader(CsvInput &input)
{
    CsvFile file(input.path, input.encoding);
    CsvReader reader(file, input.separator);
    int line = 0;
    const auto first = reader.next(line);
    if (!first && reader.failed())
        cannotSplit(input, reader);
    if (!first)
        throw common::OrtivoError(input.source == QLatin1String("-") ? QStringLiteral("Die Standardeingabe ist leer.")
                                                                     : QStringLiteral("Die CSV-Datei ist leer."));
    input.header = *first;
}

// Calls `visit` for each row behind the header, in order; blank lines are skipped.
void forEachRow(const CsvInput &input, const std::function<void(const CsvRow &)> &visit)
{
    CsvFile file(input.path, input.encoding);
    CsvReader reader(file, input.separator);
    int line = 0;
    reader.next(line);
    qsizetype number = 0;
    while (auto values = reader.next(line)) {
        if (values->size() == 1 && values->first().isEmpty())
            continue;
        visit(CsvRow{line, ++number, std::move(*values)});
    }
    if (reader.failed())
        cannotSplit(input, reader);
}

QString characterName(const QString &text, qsizetype at)
{
    const char32_t code = QStringView(text).mid(at).toUcs4().value(0);
    return QStringLiteral("„%1“ (U+%2)").arg(QString::fromUcs4(&code, 1))
        .arg(QString::number(uint(code), 16).toUpper().rightJustified(4, QLatin1Char('0')));
}

// What is wrong with a value's characters: a byte the file's encoding has no
// character for, or a character the table's Windows-1252 cannot hold (it
// would be stored as '?'). Empty when nothing is; `at` is where.
QString characterFault(const QString &value, Encoding encoding, qsizetype &at)
{
    at = firstUndecodableByte(value);
    if (at >= 0)
        return undecodableByteReason(value[at], encoding);
    at = firstCharacterOutsideWin1252(value);
    if (at >= 0)
        return QStringLiteral("das Zeichen %1 gibt es in Windows-1252 nicht, die Tabelle kann es nicht speichern.")
            .arg(characterName(value, at));
    return {};
}

void checkRowCharacters(const CsvInput &input, const CsvRow &row)
{
    qsizetype at = 0;
    for (qsizetype column = 0; column < row.values.size(); ++column) {
        const QString &value = row.values[column];
        const QString fault = characterFault(value, input.encoding, at);
        if (fault.isEmpty())
            continue;
        const int line = row.line + int(QStringView(value).left(at).count(QLatin1Char('\n')));
        throw common::OrtivoError(QStringLiteral("Zeile %1, Spalte %2 (%3): %4")
                                      .arg(line).arg(column + 1).arg(input.header[column], fault));
    }
}

// The header and every row have the header's columns and only characters the
// table can store; counts the rows.
void checkShape(CsvInput &input)
{
    qsizetype at = 0;
    for (qsizetype column = 0; column < input.header.size(); ++column) {
        const QString fault = characterFault(input.header[column], input.encoding, at);
        if (!fault.isEmpty())
            throw common::OrtivoError(QStringLiteral("Kopfzeile, Spalte %1: %2").arg(column + 1).arg(fault));
    }
    input.rowCount = 0;
    forEachRow(input, [&input](const CsvRow &row) {
        if (row.values.size() != input.header.size()) {
            rejectUndecodableText(input);
            throw common::OrtivoError(QStringLiteral("Zeile %1: %2, die Kopfzeile hat %3.%4")
                                          .arg(row.line)
                                          .arg(counted(row.values.size(), "Wert", "Werte"),
                                               counted(input.header.size(), "Spalte", "Spalten"), separatorHint(input)));
        }
        checkRowCharacters(input, row);
        input.rowCount = row.number;
    });
}

std::vector<ads::TAdsField *> columnFields(ads::TAdsTable &table, const CsvInput &input)
{
    std::vector<ads::TAdsField *> columns;
    for (const QString &name : input.header) {
        if (name == QLatin1String("_deleted")) {
            columns.push_back(nullptr);
            continue;
        }
        ads::TAdsField *field = table.FindField(name);
        if (field && std::find(columns.begin(), columns.end(), field) != columns.end())
            throw common::OrtivoError(QStringLiteral("Die Kopfzeile nennt das Feld %1 zweimal.").arg(field->FieldName()));
        if (!field) {
            const bool looksSplit = name.contains(QLatin1Char(';')) || name.contains(QLatin1Char('\t'))
                                    || name.contains(QLatin1Char(','));
            throw common::OrtivoError(QStringLiteral("Die Kopfzeile nennt die Spalte \"%1\", die Tabelle %2 hat kein Feld "
                                                     "dieses Namens.%3")
                                          .arg(name, QFileInfo(table.FileName()).fileName(),
                                               looksSplit ? separatorHint(input) : QString()));
        }
        columns.push_back(field);
    }
    return columns;
}

bool deletedMark(const CsvRow &row, qsizetype column)
{
    if (column < 0)
        return false;
    const QString &mark = row.values[column];
    if (mark.isEmpty() || mark == QLatin1String("0"))
        return false;
    if (mark == QLatin1String("1"))
        return true;
    throw common::OrtivoError(QStringLiteral("%1: in der Spalte _deleted steht \"%2\" statt 0 oder 1.")
                                  .arg(rowName(row), mark));
}

// The engine's reason without its own "Tabelle …: Feld …, Datensatz n: " head,
// whose record number is the one the row would get, not the row's.
QString valueReason(const QString &text)
{
    static const QRegularExpression head(QStringLiteral("^Tabelle [^:]*: Feld [^,]*, Datensatz \\d+: "));
    return QString(text).remove(head);
}

// The value as the file has it, not as the engine compares it.
QString logicalRefusal(const QString &text)
{
    return QStringLiteral("\"%1\" ist kein Wahrheitswert (J oder N, auch Ja/Nein, T/F, 1/0).").arg(text.trimmed());
}

// An AUTOINC field the row leaves empty takes the table's next number.
bool leftToTheCounter(const ads::TAdsField &field, const QString &value)
{
    return field.NativeType() == ads::FieldType::AutoInc && value.trimmed().isEmpty();
}

void fillRecord(ads::TAdsTable &table, const std::vector<ads::TAdsField *> &columns, const CsvInput &input,
                const CsvRow &row)
{
    table.Append();
    const NumberStyle style = numberStyleFor(input.separator);
    for (std::size_t i = 0; i < columns.size(); ++i) {
        ads::TAdsField *field = columns[i];
        const QString &text = row.values[qsizetype(i)];
        if (!field || leftToTheCounter(*field, text))
            continue;
        const CheckedValue checked = checkedValue(field->NativeType(), field->Decimals(), text, style);
        QString refusal = checked.refusal;
        if (refusal.isEmpty()) {
            try {
                field->SetAsString(checked.text);
            } catch (const ads::EADSDatabaseError &error) {
                refusal = field->NativeType() == ads::FieldType::Logical ? logicalRefusal(text) : valueReason(error.text());
            }
        }
        if (!refusal.isEmpty()) {
            table.Cancel();
            throw common::OrtivoError(QStringLiteral("%1, Feld %2: %3").arg(rowName(row), input.header[qsizetype(i)], refusal));
        }
    }
}

// A line on stderr that says how far the import is, only when stderr is a
// terminal; redrawn at most a few times a second.
class Progress {
public:
    Progress() : enabled_(::isatty(STDERR_FILENO) == 1) {}
    ~Progress() { clear(); }

    // Takes the line away again, before the result is printed.
    void clear()
    {
        if (shown_)
            printError(QStringLiteral("\r\033[K"));
        shown_ = false;
    }

    void show(const char *step, std::size_t done, std::size_t total)
    {
        if (!enabled_ || total == 0)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (shown_ && done != total && now - last_ < std::chrono::milliseconds(200))
            return;
        last_ = now;
        shown_ = true;
        printError(QStringLiteral("\r%1: %2 von %3 (%4 %)\033[K")
                          .arg(QString::fromUtf8(step)).arg(done).arg(total).arg(done * 100 / total));
    }

private:
    bool enabled_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point last_;
};

// The keys of unique indexes and the AUTOINC values that the file's rows
// bring, sorted per index or field within a fixed memory budget (spilled to
// temporary files beyond it), so that two rows with one key or number are
// found however long the file is.
class RowKeys {
public:
    void add(const QString &tag, const std::string &key, const CsvRow &row)
    {
        addEntry(tagNamed(tag, key.size(), false), key, row, false);
    }

    // The value a row's AUTOINC field takes, given in the file or (`given`
    // false) handed out by the table's counter.
    void addAutoInc(const QString &field, std::int32_t value, const CsvRow &row, bool given)
    {
        std::string key(4, '\0');
        qToBigEndian(quint32(value) ^ 0x80000000u, key.data());
        addEntry(tagNamed(field, key.size(), true), key, row, given);
    }

    // Throws for the earliest row whose key an earlier row already has,
    // naming the first row with that key, as a check row by row would.
    void requireDistinct()
    {
        std::optional<Twice> earliest;
        for (Tag &tag : tags_) {
            const std::optional<Twice> twice = firstTwice(tag);
            if (twice && (!earliest || twice->line < earliest->line))
                earliest = twice;
        }
        tags_.clear();
        if (earliest && earliest->autoInc)
            throw common::OrtivoError(autoIncTwice(*earliest));
        if (earliest)
            throw common::OrtivoError(QStringLiteral("%1: der Schlüssel \"%2\" des eindeutigen Index %3 steht schon "
                                                     "in Zeile %4.")
                                          .arg(rowName(earliest->line, earliest->number),
                                               common::fromWin1252(earliest->key).trimmed(), earliest->tag)
                                          .arg(earliest->firstLine));
    }

private:
    static constexpr std::size_t kBudget = std::size_t(32) << 20;
    // The top bit of an entry's record number tells that its row gave the value.
    static constexpr quint32 kGiven = 0x80000000u;
    struct Tag {
        QString name;
        bool autoInc; // the values of an AUTOINC field, not the keys of a unique index
        std::size_t keyLength;
        std::unique_ptr<ads::extsort::ExternalSorter> sorter;
    };
    struct Twice {
        std::uint32_t line, number, firstLine;
        std::string key;
        QString tag;
        bool autoInc;
        bool firstGiven;
    };

    Tag &tagNamed(const QString &name, std::size_t keyLength, bool autoInc)
    {
        const auto known = std::find_if(tags_.begin(), tags_.end(), [&](const Tag &tag) {
            return tag.name == name && tag.autoInc == autoInc;
        });
        if (known != tags_.end())
            return *known;
        return tags_.emplace_back(
            Tag{name, autoInc, keyLength, std::make_unique<ads::extsort::ExternalSorter>(keyLength + 8, kBudget)});
    }

    static void addEntry(Tag &into, const std::string &key, const CsvRow &row, bool given)
    {
        std::uint8_t *slot = into.sorter->next();
        std::memset(slot, 0, into.keyLength);
        key.copy(reinterpret_cast<char *>(slot), into.keyLength);
        qToBigEndian(quint32(row.line), slot + into.keyLength);
        qToBigEndian(quint32(row.number) | (given ? kGiven : 0), slot + into.keyLength + 4);
    }

    static QString autoIncTwice(const Twice &twice)
    {
        const qint32 value = qint32(qFromBigEndian<quint32>(twice.key.data()) ^ 0x80000000u);
        const QString head = QStringLiteral("%1, Feld %2: ").arg(rowName(twice.line, twice.number), twice.tag);
        if (twice.firstGiven)
            return head + QStringLiteral("den AUTOINC-Wert %1 hat schon Zeile %2.").arg(value).arg(twice.firstLine);
        return head + QStringLiteral("den AUTOINC-Wert %1 erhält schon Zeile %2, die das Feld leer lässt, vom Zähler "
                                     "der Tabelle.").arg(value).arg(twice.firstLine);
    }

    // The entries come sorted by key, rows with one key by line: the second
    // of such a group is the earliest row that repeats the key, and the
    // group's later rows come after it, so they never win.
    static std::optional<Twice> firstTwice(Tag &tag)
    {
        std::optional<Twice> earliest;
        std::vector<std::uint8_t> groupStart;
        tag.sorter->finish([&](const std::uint8_t *entry) {
            const std::size_t n = tag.keyLength;
            if (groupStart.empty() || std::memcmp(groupStart.data(), entry, n) != 0) {
                groupStart.assign(entry, entry + n + 8);
                return;
            }
            const std::uint32_t line = qFromBigEndian<quint32>(entry + n);
            if (!earliest || line < earliest->line)
                earliest = Twice{line, qFromBigEndian<quint32>(entry + n + 4) & ~kGiven,
                                 qFromBigEndian<quint32>(groupStart.data() + n),
                                 std::string(reinterpret_cast<const char *>(entry), n), tag.name, tag.autoInc,
                                 (qFromBigEndian<quint32>(groupStart.data() + n + 4) & kGiven) != 0};
        });
        return earliest;
    }

    std::vector<Tag> tags_;
};

// The numbers the rows' AUTOINC fields take, as Post gives them: the value
// the row names, or for a field it leaves empty the table's counter, which
// then moves behind the highest number given. A rebuild leaves a record with
// 0 out, and a number names one record: values below 1 are refused, and so
// are values a stored record or another row has.
class AutoIncRows {
public:
    AutoIncRows(ads::TAdsTable &table, const std::vector<ads::TAdsField *> &columns) : next_(table.NextAutoIncValue())
    {
        for (int i = 0; i < table.FieldCount(); ++i) {
            ads::TAdsField &field = table.Fields(i);
            if (field.NativeType() != ads::FieldType::AutoInc)
                continue;
            const auto at = std::find(columns.begin(), columns.end(), &field);
            const qsizetype column = at == columns.end() ? -1 : qsizetype(at - columns.begin());
            fields_.push_back({&field, column, column < 0 ? std::vector<ads::AutoIncValue>() : ads::AutoIncValues(table, i)});
        }
    }

    // For the row in the table's append buffer.
    void check(const CsvRow &row, RowKeys &rowKeys)
    {
        const std::int64_t first = next_;
        for (const Field &f : fields_) {
            if (f.column < 0 || leftToTheCounter(*f.field, row.values[f.column])) {
                next_ = std::max(next_, first + 1);
                if (f.column >= 0)
                    rowKeys.addAutoInc(f.field->FieldName(), std::int32_t(first), row, false);
                continue;
            }
            const std::int64_t value = f.field->AsInteger();
            const QString head = QStringLiteral("%1, Feld %2: ").arg(rowName(row), f.field->FieldName());
            if (value < 1)
                throw common::OrtivoError(head + QStringLiteral("der AUTOINC-Wert %1 ist kleiner als 1; bleibt das "
                                                                "Feld leer, erhält der Satz die nächste Nummer der "
                                                                "Tabelle.").arg(value));
            if (const std::optional<std::uint32_t> holder = storedHolder(f, std::int32_t(value)))
                throw common::OrtivoError(head + QStringLiteral("den AUTOINC-Wert %1 hat schon Datensatz %2 der Tabelle.")
                                                     .arg(value).arg(*holder));
            next_ = std::max(next_, value + 1);
            rowKeys.addAutoInc(f.field->FieldName(), std::int32_t(value), row, true);
        }
    }

private:
    struct Field {
        ads::TAdsField *field;
        qsizetype column; // -1 when the file has no column for it
        std::vector<ads::AutoIncValue> stored; // sorted by value; only for a field the file has
    };

    static std::optional<std::uint32_t> storedHolder(const Field &f, std::int32_t value)
    {
        const auto at = std::lower_bound(f.stored.begin(), f.stored.end(), value,
                                         [](const ads::AutoIncValue &v, std::int32_t wanted) { return v.value < wanted; });
        if (at == f.stored.end() || at->value != value)
            return std::nullopt;
        return at->record;
    }

    std::vector<Field> fields_;
    std::int64_t next_;
};

void checkRow(ads::TAdsTable &table, const std::vector<ads::TAdsField *> &columns, const CsvInput &input,
              const CsvRow &row, qsizetype deletedColumn, RowKeys &rowKeys, AutoIncRows &autoIncRows)
{
    deletedMark(row, deletedColumn);
    fillRecord(table, columns, input, row);
    std::vector<std::pair<QString, std::string>> keys;
    try {
        autoIncRows.check(row, rowKeys);
        keys = table.CheckUniqueKeys();
    } catch (const ads::EADSDatabaseError &error) {
        table.Cancel();
        throw common::OrtivoError(QStringLiteral("%1: %2").arg(rowName(row), error.text()));
    } catch (const common::OrtivoError &) {
        table.Cancel();
        throw;
    }
    table.Cancel();
    for (const auto &[tag, key] : keys)
        rowKeys.add(tag, key, row);
}

// Every row is checked before the first one is stored (values, and keys of
// unique indexes against the table and against the other rows). A row that
// fails is reported unless an earlier row repeats a key.
void checkRows(ads::TAdsTable &table, const std::vector<ads::TAdsField *> &columns, const CsvInput &input,
               Progress &progress)
{
    const qsizetype deletedColumn = input.header.indexOf(QStringLiteral("_deleted"));
    RowKeys rowKeys;
    AutoIncRows autoIncRows(table, columns);
    forEachRow(input, [&](const CsvRow &row) {
        progress.show("Zeilen geprüft", std::size_t(row.number - 1), std::size_t(input.rowCount));
        try {
            checkRow(table, columns, input, row, deletedColumn, rowKeys, autoIncRows);
        } catch (const common::OrtivoError &) {
            rowKeys.requireDistinct();
            throw;
        }
    });
    rowKeys.requireDistinct();
}

qsizetype storeRows(ads::TAdsTable &table, const std::vector<ads::TAdsField *> &columns, const CsvInput &input,
                    Progress &progress)
{
    const qsizetype deletedColumn = input.header.indexOf(QStringLiteral("_deleted"));
    qsizetype deleted = 0;
    const auto total = std::size_t(input.rowCount);
    forEachRow(input, [&](const CsvRow &row) {
        progress.show("Datensätze geschrieben", std::size_t(row.number - 1), total);
        try {
            fillRecord(table, columns, input, row);
            table.Post();
            if (deletedMark(row, deletedColumn)) {
                table.Delete();
                ++deleted;
            }
        } catch (const common::OrtivoError &error) {
            throw common::OrtivoError(QStringLiteral("%1: %2 Schon übernommen: %3.")
                                          .arg(rowName(row), error.text(), counted(row.number - 1, "Datensatz", "Datensätze")));
        }
    });
    progress.show("Datensätze geschrieben", total, total);
    return deleted;
}

// The trees of the indexes take the stored rows in one pass each.
void updateIndexes(ads::TAdsTable &table, Progress &progress)
{
    table.SetBuildProgress([&progress](std::uint64_t done, std::uint64_t total) {
        progress.show("Indexe aufgebaut", done, total);
    });
    table.EndBulkAppend();
    table.SetBuildProgress({});
}

} // namespace

int importCsv(const QStringList &args)
{
    QStringList rest = args;
    const Encoding encoding = encodingOf(takeOption(rest, "--encoding", QStringLiteral("utf-8")));
    const QString separator = takeOption(rest, "--separator");
    rejectUnknownOptions(rest);
    requireArguments(rest, 2, "adt import TABELLE CSV [--encoding utf-8|cp1252] [--separator ZEICHEN]");
    CsvInput input;
    std::unique_ptr<ads::TAdsTable> table;
    std::vector<ads::TAdsField *> columns;
    Progress progress;
    std::unique_ptr<SpooledCsv> spooled;
    try {
        input.source = rest[1];
        if (SpooledCsv::needed(input.source))
            spooled = std::make_unique<SpooledCsv>(input.source);
        input.path = spooled ? spooled->path() : input.source;
        input.encoding = encoding;
        rejectUtf8ReadAsWin1252(input);
        input.separatorGiven = !separator.isEmpty();
        input.separator = input.separatorGiven ? separatorOf(separator) : separatorOfFirstLine(input);
        readHeader(input);
        checkShape(input);
        table = openTable(rest[0], true, false);
        columns = columnFields(*table, input);
        checkRows(*table, columns, input, progress);
    } catch (const UsageError &) {
        throw;
    } catch (const common::OrtivoError &error) {
        throw common::OrtivoError(error.text() + QStringLiteral(" Nichts wurde importiert."), error.systemError());
    }
    table->BeginBulkAppend(ads::TAdsTable::BulkUniqueKeys::ByCaller); // checkRows checked every row's keys
    const qsizetype deleted = storeRows(*table, columns, input, progress);
    QString done = counted(input.rowCount, "Datensatz", "Datensätze") + QStringLiteral(" importiert");
    if (deleted > 0)
        done += QStringLiteral(" (davon %1 gelöscht)").arg(deleted);
    try {
        updateIndexes(*table, progress);
    } catch (const ads::EADSDatabaseError &error) {
        throw common::OrtivoError(done + QStringLiteral(", aber ") + error.text()
                                      + QStringLiteral(" Der Index wird bei seiner nächsten Verwendung aufgebaut."),
                                  error.systemError());
    }
    progress.clear();
    printOut(done + QStringLiteral(".\n"));
    return 0;
}

} // namespace adt
