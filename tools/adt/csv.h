#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace tools {
class RemovedOnInterrupt;
}

// RFC 4180 comma-separated values: fields quoted with '"' when they hold the
// separator, a quote or a line break; records end with CR LF (LF alone is
// accepted). Reading also takes ';' or TAB as the separator.
namespace adt {

enum class Encoding { Utf8, Windows1252 };

// A CSV file read in pieces of about a mebibyte that end behind a line break
// and are decoded one by one (see decodeCsv); a line break never lies inside
// a character, so no character is cut. Memory stays the same whatever the
// file's size.
class CsvFile {
public:
    // Raises common::OrtivoError naming the file when it cannot be opened.
    CsvFile(const QString &path, Encoding encoding);
    ~CsvFile();
    CsvFile(const CsvFile &) = delete;
    CsvFile &operator=(const CsvFile &) = delete;

    // The next piece's bytes or decoded text; false at the end.
    bool nextBytes(QByteArray &bytes);
    bool nextText(QString &text);

private:
    QString path_;
    Encoding encoding_;
    int fd_ = -1;
    bool atStart_ = true;
    bool atEnd_ = false;
    QByteArray carried_; // read behind the last line break of the piece before
};

// Standard input ("-") or a file that cannot be read twice (a pipe, a
// device) copied into a temporary file, which CsvFile can read as often as
// an import needs; the copy goes with the object. Raises
// common::OrtivoError with the system's reason when the source cannot be
// read or the copy not written.
class SpooledCsv {
public:
    explicit SpooledCsv(const QString &source);
    ~SpooledCsv();
    SpooledCsv(const SpooledCsv &) = delete;
    SpooledCsv &operator=(const SpooledCsv &) = delete;
    const QString &path() const { return path_; }

    // True for "-" and for a source that is not an ordinary file.
    static bool needed(const QString &source);

private:
    QString path_;
    std::unique_ptr<tools::RemovedOnInterrupt> removedOnInterrupt_;
};

class CsvReader {
public:
    explicit CsvReader(QString text, QChar separator = QLatin1Char(','))
        : text_(std::move(text)), separator_(separator) {}
    // Reads the file piece by piece as far as the records need.
    CsvReader(CsvFile &file, QChar separator) : file_(&file), separator_(separator) {}
    // The next record, or nothing at the end. `line` is the line the record starts on.
    std::optional<QStringList> next(int &line);
    bool failed() const { return !error_.isEmpty(); }
    const QString &error() const { return error_; }

private:
    // Whether a character is left at pos_, taking the next piece when the text is used up.
    bool available();
    CsvFile *file_ = nullptr;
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

// The text of a CSV file's bytes (a UTF-8 byte order mark is dropped). A byte
// that is not valid in the encoding is kept as a mark that
// firstUndecodableByte finds, so the caller can name the row and column it
// stands in; nothing is ever replaced. Raises common::OrtivoError for a
// UTF-8 file read as Windows-1252.
QString decodeCsv(const QByteArray &bytes, Encoding encoding);
// The same for a piece of a file; only the file's first piece may begin with
// the UTF-8 byte order mark.
QString decodeCsvPiece(const QByteArray &bytes, Encoding encoding, bool atFileStart);
// Whether the bytes are valid UTF-8, and whether they hold a character
// beyond ASCII: such a file is hardly ever meant as Windows-1252.
enum class Utf8Kind { Invalid, Ascii, BeyondAscii };
Utf8Kind utf8Kind(const QByteArray &bytes);
// The position of the first mark of an undecodable byte, or -1.
qsizetype firstUndecodableByte(const QString &text);
// Why the byte behind the mark at text[at] cannot be read, as German text.
QString undecodableByteReason(QChar mark, Encoding encoding);

// The position of the first character that Windows-1252 has no byte for, or -1.
qsizetype firstCharacterOutsideWin1252(const QString &text);

} // namespace adt
