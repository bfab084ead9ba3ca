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

// The text of a CSV file's bytes (a UTF-8 byte order mark is dropped). Raises
// common::OrtivoError naming line and character of the first byte sequence
// that is not valid in the encoding; nothing is ever replaced.
QString decodeCsv(const QByteArray &bytes, Encoding encoding);

// The position of the first character that Windows-1252 has no byte for, or -1.
qsizetype firstCharacterOutsideWin1252(const QString &text);

} // namespace adt
