/*
 * Turns CSV bytes into records and values back into CSV text. An input that is not a regular file
 * can first be copied to a temporary one by SpooledCsv; CsvFile then reads a file in pieces that
 * end at a line feed, decodes each, and CsvReader pulls them in as it splits fields. Bytes without
 * a character do not stop the decoding: they travel through the text as lone low surrogates, which
 * firstUndecodableByte() finds and undecodableByteReason() turns back into the byte for a message.
 */
#include "csv.h"
#include "savefile.h"

#include "common/core/errors.h"
#include "common/core/systemerror.h"
#include "common/core/win1252.h"

#include <QDir>
#include <QFile>

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace adt {

// True guarantees that text_[pos_] can be read. It may replace text_ and reset pos_, so no
// position or reference into the text may be kept across a call.
bool CsvReader::available()
{
    // A loop, because a piece can decode to nothing: a file holding only the UTF-8 mark gives an
    // empty text, yet nextText() returns true.
    while (pos_ >= text_.size()) {
        if (!file_ || !file_->nextText(text_))
            return false;
        pos_ = 0;
    }
    return true;
}

// Returns nullopt both at the end of the input and for a malformed record; only the latter sets
// error_. The record a,"b ""x""", gives three fields: a, then b "x", then an empty one. A blank
// line gives one empty field.
std::optional<QStringList> CsvReader::next(int &line)
{
    if (failed() || !available())
        return std::nullopt;
    // The caller gets the line where the record starts, while line_ runs on through line feeds
    // inside quotes.
    line = line_;
    QStringList fields;
    QString field;
    bool quoted = false;
    // Stays set after the closing quote until the next separator, so that "a"b is refused instead
    // of read as ab.
    bool wasQuoted = false;
    while (available()) {
        const QChar c = text_[pos_++];
        if (quoted) {
            if (c == QLatin1Char('"')) {
                // Asking available() first lets the second quote of a pair be found even at the
                // start of the next piece.
                if (available() && text_[pos_] == QLatin1Char('"')) {
                    field += c;
                    ++pos_;
                } else {
                    quoted = false;
                }
            } else {
                if (c == QLatin1Char('\n'))
                    ++line_;
                field += c;
            }
            continue;
        }
        // A quote opens a quoted field only at its start; in 5"x it is an ordinary character.
        if (c == QLatin1Char('"') && field.isEmpty() && !wasQuoted) {
            quoted = wasQuoted = true;
        } else if (c == separator_) {
            fields << field;
            field.clear();
            wasQuoted = false;
        } else if (c == QLatin1Char('\r') && available() && text_[pos_] == QLatin1Char('\n')) {
            continue;
        } else if (c == QLatin1Char('\n')) {
            ++line_;
            break;
        } else if (wasQuoted) {
            error_ = QStringLiteral("Zeile %1: Zeichen nach dem schließenden Anführungszeichen.").arg(line_);
            return std::nullopt;
        } else {
            field += c;
        }
    }
    // Reports the starting line, since by now line_ has run to the end of the input.
    if (quoted) {
        error_ = QStringLiteral("Zeile %1: Anführungszeichen nicht geschlossen.").arg(line);
        return std::nullopt;
    }
    // No separator follows the last field, so it is added here, also when the input ends without a
    // line feed.
    fields << field;
    return fields;
}

// Quotes only where a reader would otherwise split or misread the value: 5" becomes "5""". A
// semicolon or tab needs no quotes because csvRecord() joins with commas.
QString csvField(const QString &value)
{
    if (!value.contains(QLatin1Char(',')) && !value.contains(QLatin1Char('"')) && !value.contains(QLatin1Char('\n'))
        && !value.contains(QLatin1Char('\r')))
        return value;
    QString quoted = value;
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString csvRecord(const QStringList &values)
{
    QString line;
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (i)
            line += QLatin1Char(',');
        line += csvField(values[i]);
    }
    return line + QStringLiteral("\r\n");
}

// Counts the candidates outside quotes up to the first line end. For a;b;"c,d" the semicolon has 2
// and the comma 0, so the semicolon wins.
QChar detectSeparator(const QString &text)
{
    const std::array<QChar, 3> candidates = {QLatin1Char(','), QLatin1Char(';'), QLatin1Char('\t')};
    std::array<int, 3> counts{};
    bool quoted = false;
    for (const QChar c : text) {
        // A doubled quote flips the state twice and so leaves it as it was.
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        else if (!quoted && (c == QLatin1Char('\n') || c == QLatin1Char('\r')))
            break;
        for (std::size_t i = 0; i < candidates.size() && !quoted; ++i)
            counts[i] += c == candidates[i];
    }
    std::size_t best = 0;
    for (std::size_t i = 1; i < candidates.size(); ++i) {
        // The strict comparison lets the earlier candidate win a tie, so a line with no separator
        // at all gives the comma.
        if (counts[i] > counts[best])
            best = i;
    }
    return candidates[best];
}

QString separatorName(QChar separator)
{
    return separator == QLatin1Char('\t') ? QStringLiteral("TAB") : QStringLiteral("\"%1\"").arg(separator);
}

namespace {

// The length of the UTF-8 sequence at `at`, 0 when it is not a valid one
// (overlong forms, surrogates and values beyond U+10FFFF are not).
qsizetype utf8SequenceLength(const QByteArray &bytes, qsizetype at)
{
    // Reading past the end gives 0, which is no continuation byte, so a sequence cut off by the
    // end counts as invalid. `at` itself must lie inside the array, or that 0 would pass for a
    // character of length 1.
    const auto byte = [&](qsizetype i) { return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0u; };
    const unsigned lead = byte(at);
    if (lead < 0x80)
        return 1;
    const auto continuation = [&](qsizetype i) { return (byte(i) & 0xC0) == 0x80; };
    // C0 and C1 are left out because they could only start overlong forms.
    if (lead >= 0xC2 && lead <= 0xDF)
        return continuation(at + 1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        const unsigned second = byte(at + 1);
        // E0 80 80 would be an overlong form, and ED A0 80 would be the surrogate U+D800.
        if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F))
            return 0;
        return continuation(at + 1) && continuation(at + 2) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        const unsigned second = byte(at + 1);
        if ((lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F))
            return 0;
        return continuation(at + 1) && continuation(at + 2) && continuation(at + 3) ? 4 : 0;
    }
    return 0;
}

// A byte that has no character in the encoding stands in the text as a lone
// low surrogate U+DC80-U+DCFF, which decoded text never holds.
constexpr char16_t kEscapeBase = 0xDC00;

// Byte 0xE4 becomes U+DCE4. Only bytes from 0x80 up come here, which keeps the result within the
// range isEscape() tests.
QChar escaped(unsigned char byte)
{
    return QChar(char16_t(kEscapeBase + byte));
}

// Valid stretches are converted in one go, and an invalid byte ends the current stretch. For 61 E4
// 62 the result is a, U+DCE4, b: E4 announces three bytes, but 62 does not continue it.
QString decodeUtf8(const QByteArray &bytes, bool atFileStart)
{
    const qsizetype start = atFileStart && bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    QString text;
    text.reserve(bytes.size() - start);
    qsizetype runStart = start;
    for (qsizetype at = start; at < bytes.size();) {
        const qsizetype length = utf8SequenceLength(bytes, at);
        if (length > 0) {
            at += length;
            continue;
        }
        text += QString::fromUtf8(bytes.constData() + runStart, at - runStart);
        text += escaped(static_cast<unsigned char>(bytes[at]));
        // Moves on by one byte only, so that a valid character right after the bad byte is not
        // lost.
        runStart = ++at;
    }
    text += QString::fromUtf8(bytes.constData() + runStart, bytes.size() - runStart);
    return text;
}

// The five bytes Windows-1252 leaves without a character.
bool undefinedInWin1252(char16_t unit)
{
    return unit == 0x81 || unit == 0x8D || unit == 0x8F || unit == 0x90 || unit == 0x9D;
}

QString decodeWin1252(const QByteArray &bytes, bool atFileStart)
{
    if (atFileStart && bytes.startsWith("\xEF\xBB\xBF"))
        throw common::OrtivoError(QStringLiteral("Die Datei beginnt mit der Kennung einer UTF-8-Datei; sie ist in UTF-8 "
                                                 "geschrieben und wird ohne --encoding cp1252 richtig gelesen."));
    QString text = common::fromWin1252(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    // Relies on the conversion leaving these five bytes at their own value, 0x81 as U+0081, and
    // moves them into the escape range.
    for (QChar &c : text) {
        if (undefinedInWin1252(c.unicode()))
            c = escaped(static_cast<unsigned char>(c.unicode()));
    }
    return text;
}

bool isEscape(const QString &text, qsizetype at)
{
    const char16_t unit = text[at].unicode();
    // The unit before decides: U+1F480 is stored as D83D DC80, and its second half must not be
    // taken for an escaped byte.
    return unit >= kEscapeBase + 0x80 && unit <= kEscapeBase + 0xFF && (at == 0 || !text[at - 1].isHighSurrogate());
}

} // namespace

QString decodeCsv(const QByteArray &bytes, Encoding encoding)
{
    return decodeCsvPiece(bytes, encoding, true);
}

QString decodeCsvPiece(const QByteArray &bytes, Encoding encoding, bool atFileStart)
{
    return encoding == Encoding::Utf8 ? decodeUtf8(bytes, atFileStart) : decodeWin1252(bytes, atFileStart);
}

// Empty input counts as Ascii. A sequence cut off at the end counts as Invalid, so a caller
// testing only part of a file must cut it between characters.
Utf8Kind utf8Kind(const QByteArray &bytes)
{
    bool beyondAscii = false;
    for (qsizetype at = 0; at < bytes.size();) {
        const qsizetype length = utf8SequenceLength(bytes, at);
        if (length == 0)
            return Utf8Kind::Invalid;
        beyondAscii = beyondAscii || length > 1;
        at += length;
    }
    return beyondAscii ? Utf8Kind::BeyondAscii : Utf8Kind::Ascii;
}

namespace {

[[noreturn]] void cannotRead(const QString &path, int error)
{
    throw common::OrtivoError(QStringLiteral("Die Datei %1 kann nicht gelesen werden: %2.")
                                  .arg(path, common::SystemErrorText(error)), error);
}

} // namespace

namespace {

// How a source is named in messages.
QString sourceName(const QString &source)
{
    return source == QLatin1String("-") ? QStringLiteral("Die Standardeingabe") : QStringLiteral("Die Datei %1").arg(source);
}

[[noreturn]] void sourceFailed(const QString &source, int error)
{
    throw common::OrtivoError(QStringLiteral("%1 kann nicht gelesen werden: %2.")
                                  .arg(sourceName(source), common::SystemErrorText(error)), error);
}

[[noreturn]] void copyFailed(const QString &source, int error)
{
    throw common::OrtivoError(QStringLiteral("%1 kann nicht zwischengespeichert werden (im Ordner %2): %3.")
                                  .arg(sourceName(source), QDir::tempPath(), common::SystemErrorText(error)), error);
}

void copyAll(int from, int to, const QString &source)
{
    std::vector<char> buffer(std::size_t(1) << 20);
    for (;;) {
        const ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            sourceFailed(source, errno);
        if (got == 0)
            return;
        for (ssize_t done = 0; done < got;) {
            const ssize_t written = ::write(to, buffer.data() + done, std::size_t(got - done));
            if (written < 0 && errno == EINTR)
                continue;
            // A write of 0 bytes sets no errno, so it is reported as a full disk.
            if (written <= 0)
                copyFailed(source, written == 0 ? ENOSPC : errno);
            done += written;
        }
    }
}

} // namespace

bool SpooledCsv::needed(const QString &source)
{
    if (source == QLatin1String("-"))
        return true;
    struct stat status {};
    // Pipes and devices need a copy. A folder or a path that stat() cannot reach returns false and
    // gets none.
    return ::stat(QFile::encodeName(source).constData(), &status) == 0 && !S_ISREG(status.st_mode)
           && !S_ISDIR(status.st_mode);
}

SpooledCsv::SpooledCsv(const QString &source)
{
    QByteArray name = QFile::encodeName(QDir(QDir::tempPath()).filePath(QStringLiteral("adt-import-XXXXXX")));
    int copy = -1;
    {
        // `held` covers both the creation of the file and the registration of its name, so the two
        // must stay together in this block.
        const tools::InterruptsHeld held;
        copy = ::mkostemp(name.data(), O_CLOEXEC);
        if (copy >= 0)
            removedOnInterrupt_ = std::make_unique<tools::RemovedOnInterrupt>(name);
    }
    if (copy < 0)
        copyFailed(source, errno);
    path_ = QFile::decodeName(name);
    const int from = source == QLatin1String("-") ? STDIN_FILENO
                                                 : ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC);
    // The destructor does not run when a constructor throws, so descriptors and the copy must be
    // cleared away here.
    try {
        if (from < 0)
            sourceFailed(source, errno);
        copyAll(from, copy, source);
    } catch (...) {
        // Leaves out both a failed open (-1) and standard input, which this object did not open.
        if (from > STDIN_FILENO)
            ::close(from);
        ::close(copy);
        ::unlink(name.constData());
        throw;
    }
    if (from > STDIN_FILENO)
        ::close(from);
    // A delayed write error can show up only at close. errno is saved first because unlink() may
    // change it.
    if (::close(copy) != 0) {
        const int error = errno;
        ::unlink(name.constData());
        copyFailed(source, error);
    }
}

// The copy lasts only as long as this object, so its path must be opened before then.
SpooledCsv::~SpooledCsv()
{
    ::unlink(QFile::encodeName(path_).constData());
}

CsvFile::CsvFile(const QString &path, Encoding encoding) : path_(path), encoding_(encoding)
{
    fd_ = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0)
        cannotRead(path, errno);
}

CsvFile::~CsvFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

// Ends each piece at a line feed, a byte that never occurs inside a longer UTF-8 sequence, so no
// valid character is split. If the first 1048576 bytes have their last line feed at index 1048000,
// 1048001 bytes are returned and 575 are carried to the next call.
bool CsvFile::nextBytes(QByteArray &bytes)
{
    constexpr qsizetype kPiece = qsizetype(1) << 20;
    bytes = std::move(carried_);
    carried_ = QByteArray();
    qsizetype lineEnd = bytes.lastIndexOf('\n');
    // Goes on past the piece size while no line feed has been found, so a very long line makes a
    // larger piece.
    while (!atEnd_ && (lineEnd < 0 || bytes.size() < kPiece)) {
        const qsizetype had = bytes.size();
        bytes.resize(had + kPiece);
        ssize_t got = 0;
        do
            got = ::read(fd_, bytes.data() + had, std::size_t(kPiece));
        while (got < 0 && errno == EINTR);
        if (got < 0)
            cannotRead(path_, errno);
        bytes.resize(had + qsizetype(got));
        // A short read, as from a slow source, is not the end; only a read of 0 bytes is.
        atEnd_ = got == 0;
        if (const qsizetype found = bytes.lastIndexOf('\n'); found >= had)
            lineEnd = found;
    }
    // At the end nothing is held back, so a last line without a line feed is still returned.
    if (!atEnd_ && lineEnd >= 0 && lineEnd + 1 < bytes.size()) {
        carried_ = bytes.mid(lineEnd + 1);
        bytes.truncate(lineEnd + 1);
    }
    return !bytes.isEmpty();
}

bool CsvFile::nextText(QString &text)
{
    QByteArray bytes;
    if (!nextBytes(bytes))
        return false;
    // atStart_ holds for the first piece only, as the UTF-8 mark is looked for just at the
    // beginning of the file.
    text = decodeCsvPiece(bytes, encoding_, atStart_);
    atStart_ = false;
    return true;
}

// The result is an index into the text, not a byte offset in the file, and -1 when there is none.
qsizetype firstUndecodableByte(const QString &text)
{
    for (qsizetype at = 0; at < text.size(); ++at) {
        if (text[at].isLowSurrogate() && isEscape(text, at))
            return at;
    }
    return -1;
}

QString undecodableByteReason(QChar escape, Encoding encoding)
{
    // Undoes escaped(): U+DCE4 gives "0xE4". The character must therefore be one that
    // firstUndecodableByte() found.
    const QString byte = QStringLiteral("0x")
                         + QString::number(escape.unicode() - kEscapeBase, 16).toUpper().rightJustified(2, QLatin1Char('0'));
    if (encoding == Encoding::Windows1252)
        return QStringLiteral("das Byte %1 ist in Windows-1252 kein Zeichen.").arg(byte);
    return QStringLiteral("das Byte %1 gehört zu keinem gültigen UTF-8-Zeichen. Ist die Datei in Windows-1252 "
                          "geschrieben, liest --encoding cp1252 sie richtig.").arg(byte);
}

qsizetype firstCharacterOutsideWin1252(const QString &text)
{
    // The conversion writes '?' for exactly the characters it has no byte for.
    const std::string bytes = common::toWin1252(text);
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Compares by position, which relies on one byte for each UTF-16 unit. A question mark
        // already in the text is no loss.
        if (bytes[std::size_t(i)] == '?' && text[i] != QLatin1Char('?'))
            return i;
    }
    return -1;
}

} // namespace adt
