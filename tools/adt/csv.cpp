#include "csv.h"

#include "common/core/errors.h"
#include "common/core/win1252.h"

#include <array>

namespace adt {

std::optional<QStringList> CsvReader::next(int &line)
{
    if (pos_ >= text_.size() || failed())
        return std::nullopt;
    line = line_;
    QStringList fields;
    QString field;
    bool quoted = false;
    bool wasQuoted = false;
    while (pos_ < text_.size()) {
        const QChar c = text_[pos_++];
        if (quoted) {
            if (c == QLatin1Char('"')) {
                if (pos_ < text_.size() && text_[pos_] == QLatin1Char('"')) {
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
        if (c == QLatin1Char('"') && field.isEmpty() && !wasQuoted) {
            quoted = wasQuoted = true;
        } else if (c == separator_) {
            fields << field;
            field.clear();
            wasQuoted = false;
        } else if (c == QLatin1Char('\r') && pos_ < text_.size() && text_[pos_] == QLatin1Char('\n')) {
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
    if (quoted) {
        error_ = QStringLiteral("Zeile %1: Anführungszeichen nicht geschlossen.").arg(line);
        return std::nullopt;
    }
    fields << field;
    return fields;
}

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

QChar detectSeparator(const QString &text)
{
    const std::array<QChar, 3> candidates = {QLatin1Char(','), QLatin1Char(';'), QLatin1Char('\t')};
    std::array<int, 3> counts{};
    bool quoted = false;
    for (const QChar c : text) {
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        else if (!quoted && (c == QLatin1Char('\n') || c == QLatin1Char('\r')))
            break;
        for (std::size_t i = 0; i < candidates.size() && !quoted; ++i)
            counts[i] += c == candidates[i];
    }
    std::size_t best = 0;
    for (std::size_t i = 1; i < candidates.size(); ++i) {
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
    const auto byte = [&](qsizetype i) { return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0u; };
    const unsigned lead = byte(at);
    if (lead < 0x80)
        return 1;
    const auto continuation = [&](qsizetype i) { return (byte(i) & 0xC0) == 0x80; };
    if (lead >= 0xC2 && lead <= 0xDF)
        return continuation(at + 1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        const unsigned second = byte(at + 1);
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

// Line and character (both from 1) of the byte at `at`, counting characters
// as UTF-8 lead bytes, or as bytes for a single-byte encoding.
QString positionOf(const QByteArray &bytes, qsizetype at, bool utf8)
{
    int line = 1;
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i < at; ++i) {
        if (bytes[i] == '\n') {
            ++line;
            lineStart = i + 1;
        }
    }
    qsizetype character = 1;
    for (qsizetype i = lineStart; i < at; ++i)
        character += !utf8 || (static_cast<unsigned char>(bytes[i]) & 0xC0) != 0x80;
    return QStringLiteral("Zeile %1, Zeichen %2").arg(line).arg(character);
}

QString hexByte(char byte)
{
    return QStringLiteral("0x") + QString::number(static_cast<unsigned char>(byte), 16).toUpper().rightJustified(2, QLatin1Char('0'));
}

QString decodeUtf8(QByteArray bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    for (qsizetype at = 0; at < bytes.size();) {
        const qsizetype length = utf8SequenceLength(bytes, at);
        if (length == 0)
            throw common::OrtivoError(
                QStringLiteral("%1: das Byte %2 gehört zu keinem gültigen UTF-8-Zeichen. Ist die Datei in "
                               "Windows-1252 geschrieben, liest --encoding cp1252 sie richtig.")
                    .arg(positionOf(bytes, at, true), hexByte(bytes[at])));
        at += length;
    }
    return QString::fromUtf8(bytes);
}

// The five bytes Windows-1252 leaves without a character.
bool undefinedInWin1252(unsigned char byte)
{
    return byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 || byte == 0x9D;
}

QString decodeWin1252(const QByteArray &bytes)
{
    for (qsizetype at = 0; at < bytes.size(); ++at) {
        if (undefinedInWin1252(static_cast<unsigned char>(bytes[at])))
            throw common::OrtivoError(QStringLiteral("%1: das Byte %2 ist in Windows-1252 kein Zeichen.")
                                          .arg(positionOf(bytes, at, false), hexByte(bytes[at])));
    }
    return common::fromWin1252(std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

} // namespace

QString decodeCsv(const QByteArray &bytes, Encoding encoding)
{
    return encoding == Encoding::Utf8 ? decodeUtf8(bytes) : decodeWin1252(bytes);
}

qsizetype firstCharacterOutsideWin1252(const QString &text)
{
    const std::string bytes = common::toWin1252(text);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar back = common::fromWin1252(std::string_view(&bytes[std::size_t(i)], 1)).front();
        if (back != text[i])
            return i;
    }
    return -1;
}

} // namespace adt
