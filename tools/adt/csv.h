#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// RFC 4180 comma-separated values: fields quoted with '"' when they hold the
// separator, a quote or a line break; records end with CR LF (LF alone is
// accepted). Reading also takes ';' or TAB as the separator.
namespace adt {

class CsvReader {
public:
    explicit CsvReader(QString text, QChar separator = QLatin1Char(','))
        : text_(std::move(text)), separator_(separator) {}
    // The next record, or nothing at the end. `line` is the line the record starts on.
    std::optional<QStringList> next(int &line);
    bool failed() const { return !error_.isEmpty(); }
    const QString &error() const { return error_; }

private:
    QString text_;
    QChar separator_;
    qsizetype pos_ = 0;
    int line_ = 1;
    QString error_;
};

QString csvField(const QString &value);
QString csvRecord(const QStringList &values);

// The separator of the first line: ',', ';' or TAB, whichever it holds most
// often outside quotes; ',' when it holds none of them.
QChar detectSeparator(const QString &text);
// How a separator is named in messages: "\",\"", "\";\"", "TAB".
QString separatorName(QChar separator);

enum class Encoding { Utf8, Windows1252 };

// The text of a CSV file's bytes (a UTF-8 byte order mark is dropped). A byte
// that is not valid in the encoding is kept as a mark that
// firstUndecodableByte finds, so the caller can name the row and column it
// stands in; nothing is ever replaced. Raises common::OrtivoError for a
// UTF-8 file read as Windows-1252.
QString decodeCsv(const QByteArray &bytes, Encoding encoding);
// True for valid UTF-8 with at least one character beyond ASCII: such a file
// is hardly ever meant as Windows-1252.
bool isUtf8BeyondAscii(const QByteArray &bytes);
// The position of the first mark of an undecodable byte, or -1.
qsizetype firstUndecodableByte(const QString &text);
// Why the byte behind the mark at text[at] cannot be read, as German text.
QString undecodableByteReason(QChar mark, Encoding encoding);

// The position of the first character that Windows-1252 has no byte for, or -1.
qsizetype firstCharacterOutsideWin1252(const QString &text);

} // namespace adt
