/*
 * Translates between the raw bytes of one record field and AdsValue or display text, choosing the
 * layout by the field's type. Reading asks isNull() first, then checks the range of what it finds;
 * writing converts the value to the field's type, checks it and only then stores it. clear() and
 * isNull() are a pair: each type has its own byte pattern for "no value", and the two must agree
 * on it. Anything that does not fit raises BadFieldValue with a German reason. Dates as text
 * follow engineSettings().dateFormat in both directions, and memo contents are refused, since the
 * record holds only a reference to them.
 */
#include "ads/record/codec.h"

#include "common/core/win1252.h"

#include <QStringList>

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace ads::codec {

namespace {

// Zero cannot mean "no time", because it is midnight; this value lies beyond the last millisecond
// of a day.
constexpr std::uint32_t kNullTime = 0xFFFFFFFFu;
// The smallest integer stands for null, so it is lost as an ordinary value; writeInteger() refuses
// it. The same holds for the short integer below.
constexpr std::int32_t kNullInteger = std::numeric_limits<std::int32_t>::min();
constexpr std::int16_t kNullShort = std::numeric_limits<std::int16_t>::min();
// The bit pattern of a quiet NaN. clear() writes exactly this one, while isNull() takes every NaN
// as null.
constexpr std::uint64_t kNullDoubleBits = 0x7FF8000000000000ull;

const std::array<char16_t, 256> &win1252Table()
{
    // Built once, at the first call, by converting each of the 256 byte values on its own.
    // Decoding a text then costs one lookup per byte instead of a conversion call.
    static const std::array<char16_t, 256> table = [] {
        std::array<char16_t, 256> t {};
        for (int b = 0; b < 256; ++b) {
            const char byte = char(b);
            t[b] = common::fromWin1252(std::string_view(&byte, 1)).at(0).unicode();
        }
        return t;
    }();
    return table;
}

// A date format as a German reader writes it: TT.MM.JJJJ for DD.MM.YYYY.
QString germanDateFormat(QString format)
{
    return format.replace(u'D', u'T').replace(u'd', u't').replace(u'Y', u'J').replace(u'y', u'j');
}

[[noreturn]] void bad(const QString &reason)
{
    throw BadFieldValue {reason};
}

std::int32_t readI32(const std::uint8_t *p)
{
    return std::int32_t(readU32(p));
}

double readDouble(const std::uint8_t *p)
{
    double v;
    std::memcpy(&v, p, 8);
    return v;
}

std::int32_t checkedJulian(std::int32_t julian)
{
    if (julian < kFirstJulianDay || julian > kLastJulianDay)
        bad(QStringLiteral("ungültiges Datum (Tagesnummer %1)").arg(julian));
    return julian;
}

std::int32_t compactToJulian(std::int32_t packed)
{
    // 20240229 splits into 2024, 2 and 29. The parts are turned into a day number and back, and
    // must come out unchanged: 20240230 cannot, as no calendar day is 30 February, so it is
    // refused without a table of month lengths.
    const int year = packed / 10000, month = packed / 100 % 100, day = packed % 100;
    const std::int32_t julian = julianDay(year, month, day);
    int y, m, d;
    civilDate(julian, y, m, d);
    if (year < 1 || year > 9999 || y != year || m != month || d != day)
        bad(QStringLiteral("ungültiges kompaktes Datum %1").arg(packed));
    return julian;
}

std::int32_t julianToCompact(std::int32_t julian)
{
    int y, m, d;
    civilDate(julian, y, m, d);
    return y * 10000 + m * 100 + d;
}

std::int32_t checkedTime(std::uint32_t ms)
{
    // The parameter is unsigned so that one comparison covers both ends: a negative count cast by
    // the caller becomes a huge number and is refused as well.
    if (ms >= std::uint32_t(kMillisecondsPerDay))
        bad(QStringLiteral("ungültige Uhrzeit (%1 ms)").arg(ms));
    return std::int32_t(ms);
}

// The numeric field's text without its padding; false when it holds no value.
bool numericDigits(const FieldDesc &field, const std::uint8_t *p, std::string_view &digits)
{
    // Blanks and zero bytes both count as padding, so a field zeroed by clear() and one filled
    // with blanks are equally empty. `digits` points into the record itself and is valid only as
    // long as those bytes are.
    std::size_t begin = 0, end = field.length;
    while (begin < end && (p[begin] == ' ' || p[begin] == 0))
        ++begin;
    while (end > begin && (p[end - 1] == ' ' || p[end - 1] == 0))
        --end;
    digits = std::string_view(reinterpret_cast<const char *>(p + begin), end - begin);
    return begin < end;
}

std::string numericText(const FieldDesc &field, const std::uint8_t *p)
{
    std::string_view digits;
    std::string out;
    // A field of padding alone gives an empty string, not an error. Stored text is normalised
    // again on reading, so a comma or missing decimals in the record still come out in the field's
    // own form.
    if (numericDigits(field, p, digits) && !normalizeDecimal(digits, field.decimals, out))
        bad(QStringLiteral("ungültige Zeichen in einer Zahl"));
    return out;
}

void storeNumeric(const FieldDesc &field, std::uint8_t *p, std::string_view text)
{
    std::string normalized;
    if (!normalizeDecimal(text, field.decimals, normalized))
        bad(QStringLiteral("\"%1\" ist keine Zahl").arg(QString::fromLatin1(text.data(), qsizetype(text.size()))));
    // Measured after rounding, which can add a digit: 999.995 with two decimals becomes 1000.00
    // and needs seven places, not six.
    if (normalized.size() > field.length)
        bad(QStringLiteral("der Wert %1 passt nicht in %2 Stellen")
                .arg(QString::fromLatin1(normalized.data(), qsizetype(normalized.size())))
                .arg(field.length));
    // Numbers stand at the right edge with blanks before them: 3,5 in a field of length 8 with two
    // decimals is stored as four blanks and 3.50.
    const std::size_t pad = field.length - normalized.size();
    std::memset(p, ' ', pad);
    std::memcpy(p + pad, normalized.data(), normalized.size());
}

void storeCharacters(const FieldDesc &field, std::uint8_t *p, std::string_view bytes)
{
    if (bytes.size() > field.length)
        bad(QStringLiteral("der Text ist %1 Zeichen lang, das Feld fasst %2").arg(bytes.size()).arg(field.length));
    // An empty text is stored as zero bytes, which isNull() recognises by the first byte; it
    // therefore reads back as null. A text of blanks is not null and, in a fixed-width field,
    // reads back as an empty string.
    if (bytes.empty()) {
        std::memset(p, 0, field.length);
        return;
    }
    std::memcpy(p, bytes.data(), bytes.size());
    // Fixed-width fields are filled up with blanks, which reading strips again. A VarChar is
    // filled with zeros instead, so blanks at the end of its text survive.
    std::memset(p + bytes.size(), field.type == FieldType::VarChar ? 0 : ' ', field.length - bytes.size());
}

std::int64_t integerOf(const AdsValue &value)
{
    switch (value.kind()) {
    case AdsValue::Kind::Integer:
    case AdsValue::Kind::Boolean:
        return value.toInteger();
    case AdsValue::Kind::Float:
        // The limit lies just below 2^63 (about 9.223e18), so llround() cannot overflow. NaN and
        // infinity have to be caught separately.
        if (!std::isfinite(value.toDouble()) || std::fabs(value.toDouble()) > 9.2e18)
            bad(QStringLiteral("der Wert ist keine ganze Zahl"));
        return std::llround(value.toDouble());
    case AdsValue::Kind::Decimal:
    case AdsValue::Kind::String: {
        std::string normalized;
        std::int64_t result = 0;
        const std::string &text = value.bytes();
        // Normalising to zero decimals rounds halves away from zero, as llround() does for floats:
        // "2,5" gives 3 and "-2,5" gives -3. A number too large for 64 bits fails in from_chars()
        // and is reported like a text that is no number.
        if (!normalizeDecimal(text, 0, normalized)
            || std::from_chars(normalized.data(), normalized.data() + normalized.size(), result).ec != std::errc())
            bad(QStringLiteral("\"%1\" ist keine ganze Zahl").arg(common::fromWin1252(text)));
        return result;
    }
    default:
        bad(QStringLiteral("der Wert ist keine Zahl"));
    }
}

double doubleOf(const AdsValue &value)
{
    switch (value.kind()) {
    case AdsValue::Kind::Float:
        return value.toDouble();
    case AdsValue::Kind::Integer:
    case AdsValue::Kind::Boolean:
        return double(value.toInteger());
    case AdsValue::Kind::Decimal:
    case AdsValue::Kind::String: {
        std::string normalized;
        double result = 0;
        const std::string &text = value.bytes();
        std::string_view trimmed(text);
        while (!trimmed.empty() && trimmed.front() == ' ')
            trimmed.remove_prefix(1);
        while (!trimmed.empty() && trimmed.back() == ' ')
            trimmed.remove_suffix(1);
        std::string copy(trimmed);
        for (char &c : copy)
            c = c == ',' ? '.' : c;
        // from_chars() does not accept a leading plus sign, so it is stepped over.
        const char *first = copy.data() + (!copy.empty() && copy[0] == '+');
        const auto [end, ec] = std::from_chars(first, copy.data() + copy.size(), result);
        // The whole text must be used up. "1.234,5" has become "1.234.5" by now; parsing stops at
        // the second point, and the text is refused rather than read as 1.234. Words such as "inf"
        // do pass from_chars(), which is why writeValue() tests for a finite number afterwards.
        if (ec != std::errc() || end != copy.data() + copy.size())
            bad(QStringLiteral("\"%1\" ist keine Zahl").arg(common::fromWin1252(text)));
        return result;
    }
    default:
        bad(QStringLiteral("der Wert ist keine Zahl"));
    }
}

std::string decimalOf(const AdsValue &value, int decimals)
{
    // Text is passed on as it is; storeNumeric() checks and rounds it, so a decimal never goes
    // through a double and keeps all its digits.
    if (value.kind() == AdsValue::Kind::Decimal || value.kind() == AdsValue::Kind::String)
        return value.bytes();
    if (value.kind() == AdsValue::Kind::Float) {
        char buffer[64];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value.toDouble(),
                                          std::chars_format::fixed, decimals);
        // Infinity and NaN would be written as words without an error, hence the second test. A
        // number whose fixed notation exceeds the 64 characters fails in to_chars() and is refused
        // too.
        if (result.ec != std::errc() || !std::isfinite(value.toDouble()))
            bad(QStringLiteral("der Wert passt in kein Zahlenfeld"));
        return std::string(buffer, result.ptr);
    }
    return std::to_string(integerOf(value));
}

void writeInteger(const FieldDesc &field, std::uint8_t *p, std::int64_t v)
{
    if (field.type == FieldType::ShortInt) {
        // The lower bound is excluded because it is the null pattern: -32767 can be stored, -32768
        // cannot. The Integer branch below follows the same rule.
        if (v <= kNullShort || v > std::numeric_limits<std::int16_t>::max())
            bad(QStringLiteral("%1 liegt außerhalb des Bereichs einer kurzen Ganzzahl").arg(v));
        writeU16(p, std::uint16_t(std::int16_t(v)));
        return;
    }
    if (v <= kNullInteger || v > std::numeric_limits<std::int32_t>::max())
        bad(QStringLiteral("%1 liegt außerhalb des Bereichs einer Ganzzahl").arg(v));
    writeU32(p, std::uint32_t(std::int32_t(v)));
}

std::int32_t dateOf(const AdsValue &value)
{
    switch (value.kind()) {
    case AdsValue::Kind::Date:
    case AdsValue::Kind::TimeStamp:
        // A time stamp given for a date field keeps its day and loses its time.
        return checkedJulian(value.julian());
    case AdsValue::Kind::String: {
        const QString text = common::fromWin1252(value.bytes()).trimmed();
        const std::int32_t julian = parseDate(text, engineSettings().dateFormat);
        // parseDate() answers 0 for a text it cannot read; parseTime(), used further down, answers
        // a negative number, since 0 is midnight there.
        if (julian == 0)
            bad(QStringLiteral("\"%1\" ist kein Datum im Format %2").arg(text, germanDateFormat(engineSettings().dateFormat)));
        return julian;
    }
    default:
        bad(QStringLiteral("der Wert ist kein Datum"));
    }
}

std::int32_t timeOf(const AdsValue &value)
{
    switch (value.kind()) {
    case AdsValue::Kind::Time:
    case AdsValue::Kind::TimeStamp:
        return checkedTime(std::uint32_t(value.milliseconds()));
    case AdsValue::Kind::String: {
        const QString text = common::fromWin1252(value.bytes()).trimmed();
        const std::int32_t ms = parseTime(text);
        if (ms < 0)
            bad(QStringLiteral("\"%1\" ist keine Uhrzeit").arg(text));
        return ms;
    }
    default:
        bad(QStringLiteral("der Wert ist keine Uhrzeit"));
    }
}

AdsValue timeStampOf(const AdsValue &value)
{
    switch (value.kind()) {
    case AdsValue::Kind::TimeStamp:
        return AdsValue::timeStamp(checkedJulian(value.julian()), checkedTime(std::uint32_t(value.milliseconds())));
    case AdsValue::Kind::Date:
        return AdsValue::timeStamp(checkedJulian(value.julian()), 0);
    case AdsValue::Kind::String: {
        const QString text = common::fromWin1252(value.bytes()).trimmed();
        // The first blank separates date and time. Without one the index is -1, for which left()
        // returns the whole text, and the time becomes midnight.
        const qsizetype space = text.indexOf(QLatin1Char(' '));
        const std::int32_t julian = parseDate(QStringView(text).left(space), engineSettings().dateFormat);
        const std::int32_t ms = space < 0 ? 0 : parseTime(QStringView(text).mid(space + 1).trimmed());
        if (julian == 0 || ms < 0)
            bad(QStringLiteral("\"%1\" ist kein Zeitstempel").arg(text));
        return AdsValue::timeStamp(julian, ms);
    }
    default:
        bad(QStringLiteral("der Wert ist kein Zeitstempel"));
    }
}

bool logicalOf(const AdsValue &value)
{
    // Numbers count as true when they are not zero, but only integers: Float and Decimal values
    // are refused below.
    if (value.kind() == AdsValue::Kind::Boolean || value.kind() == AdsValue::Kind::Integer)
        return value.toInteger() != 0;
    if (value.kind() == AdsValue::Kind::String) {
        const QString text = common::fromWin1252(value.bytes()).trimmed().toUpper();
        // Compared after trimming and converting to capitals, so "ja" and " True " both match.
        // "TRUE" and "FALSE" must stay in the lists, because readText() and textOfValue() write
        // logical values as "True" and "False".
        static const QStringList yes = {"T", "TRUE", "J", "JA", "Y", "YES", "WAHR", "1"};
        static const QStringList no = {"F", "FALSE", "N", "NEIN", "NO", "FALSCH", "0"};
        if (yes.contains(text))
            return true;
        if (no.contains(text))
            return false;
        bad(QStringLiteral("\"%1\" ist kein Wahrheitswert").arg(text));
    }
    bad(QStringLiteral("der Wert ist kein Wahrheitswert"));
}

void appendAscii(QString &out, const char *begin, const char *end)
{
    // Grows the text once and fills the new part directly. Each byte becomes one character, so
    // this is meant for the ASCII output of to_chars() and the like, not for Windows-1252 text.
    const qsizetype at = out.size();
    out.resize(at + (end - begin));
    QChar *d = out.data() + at;
    while (begin != end)
        *d++ = QLatin1Char(*begin++);
}

} // namespace

QString textOfValue(const AdsValue &value)
{
    QString text;
    switch (value.kind()) {
    case AdsValue::Kind::Null: return text;
    case AdsValue::Kind::String:
    case AdsValue::Kind::Bytes: return common::fromWin1252(value.bytes());
    case AdsValue::Kind::Decimal:
        return QString::fromLatin1(value.bytes().data(), qsizetype(value.bytes().size()));
    case AdsValue::Kind::Integer: return QString::number(value.toInteger());
    // 17 significant digits are enough to get the identical double back from the text, at the
    // price of forms such as 0.10000000000000001 for 0.1.
    case AdsValue::Kind::Float: return QString::number(value.toDouble(), 'g', 17);
    case AdsValue::Kind::Boolean: return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case AdsValue::Kind::Date: formatDate(value.julian(), engineSettings().dateFormat, text); return text;
    case AdsValue::Kind::Time: appendTime(value.milliseconds(), text); return text;
    default:
        // Reached by time stamps: date, one blank, time, the order in which timeStampOf() takes a
        // text apart.
        formatDate(value.julian(), engineSettings().dateFormat, text);
        text.append(QLatin1Char(' '));
        appendTime(value.milliseconds(), text);
        return text;
    }
}

void decodeWin1252(const std::uint8_t *bytes, std::size_t size, QString &out)
{
    const auto &table = win1252Table();
    // Replaces what `out` held. The size is fixed before data() is fetched, since resizing may
    // move the buffer.
    out.resize(qsizetype(size));
    QChar *d = out.data();
    for (std::size_t i = 0; i < size; ++i)
        d[i] = QChar(table[bytes[i]]);
}

void appendHex(std::span<const std::uint8_t> bytes, QString &out)
{
    static const char digits[] = "0123456789abcdef";
    out.reserve(out.size() + qsizetype(bytes.size()) * 2);
    for (std::uint8_t b : bytes) {
        // The high half of the byte comes first, so 0x3F is appended as "3f"; text already in
        // `out` stays.
        out.append(QLatin1Char(digits[b >> 4]));
        out.append(QLatin1Char(digits[b & 15]));
    }
}

bool parseHex(QStringView text, std::string &out)
{
    // Two digits make one byte, so an odd count is refused before `out` is touched.
    if (text.size() % 2)
        return false;
    out.resize(std::size_t(text.size() / 2));
    for (qsizetype i = 0; i < text.size(); i += 2) {
        const int hi = QChar(text[i]).isDigit() ? text[i].digitValue() : QStringLiteral("abcdef").indexOf(text[i].toLower()) + 10;
        const int lo = QChar(text[i + 1]).isDigit() ? text[i + 1].digitValue() : QStringLiteral("abcdef").indexOf(text[i + 1].toLower()) + 10;
        if (hi < 0 || hi > 15 || lo < 0 || lo > 15)
            return false;
        out[std::size_t(i / 2)] = char(hi * 16 + lo);
    }
    return true;
}

bool normalizeDecimal(std::string_view text, int decimals, std::string &out)
{
    // Works on the characters alone, without a floating-point step, so numbers of any length keep
    // their digits. `decimals` must not be negative. `out` is not changed when the text is
    // refused.
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    std::string whole, fraction;
    bool point = false;
    for (char c : text) {
        if (c == '.' || c == ',') {
            // Point and comma mean the same, and only one may occur. Thousands separators are
            // therefore not understood: "1.234,50" is refused.
            if (point)
                return false;
            point = true;
        } else if (c >= '0' && c <= '9') {
            (point ? fraction : whole).push_back(c);
        } else {
            return false;
        }
    }
    if (whole.empty() && fraction.empty())
        return false;
    // Decided before the next line cuts the digit off. Only the first dropped digit counts: 2.345
    // with two decimals sees the 5 and becomes 2.35. The resize also fills up short fractions, so
    // 7 becomes 7.00.
    const bool roundUp = fraction.size() > std::size_t(decimals) && fraction[std::size_t(decimals)] >= '5';
    fraction.resize(std::size_t(decimals), '0');
    std::string digits = whole + fraction;
    // Adds one to the last kept digit and carries through nines. 9.99 with one decimal leaves the
    // digits 99; both turn to 0, a 1 is put in front, and 100 is later split into 10.0.
    if (roundUp) {
        std::size_t i = digits.size();
        while (i > 0 && digits[i - 1] == '9')
            digits[--i] = '0';
        if (i == 0)
            digits.insert(digits.begin(), '1');
        else
            ++digits[i - 1];
    }
    // Taken from `digits` and not from `whole`, since the carry may have added a digit. Leading
    // zeros are skipped up to the last whole digit, so 007 becomes 7 and 0.5 keeps its zero.
    std::size_t wholeLength = digits.size() - std::size_t(decimals);
    std::size_t skip = 0;
    while (skip + 1 < wholeLength && digits[skip] == '0')
        ++skip;
    out.clear();
    // Tested after rounding, so that -0.004 with two decimals becomes 0.00 and not -0.00.
    const bool zero = digits.find_first_not_of('0') == std::string::npos;
    if (negative && !zero)
        out.push_back('-');
    // A text such as ",5" has no whole digits; with one decimal it comes out as 0.5.
    if (wholeLength == 0)
        out.push_back('0');
    else
        out.append(digits, skip, wholeLength - skip);
    if (decimals > 0) {
        out.push_back('.');
        out.append(digits, wholeLength, std::string::npos);
    }
    return true;
}

void clear(const FieldDesc &field, std::uint8_t *p)
{
    // Zero bytes already mean null for text, numeric, logical, date and time stamp fields and for
    // memo references. Only types in which zero is an ordinary value get a pattern of their own
    // below. An AutoInc stays 0, which isNull() does not treat as null.
    std::memset(p, 0, field.length);
    switch (field.type) {
    case FieldType::Integer: writeU32(p, std::uint32_t(kNullInteger)); break;
    case FieldType::ShortInt: writeU16(p, std::uint16_t(kNullShort)); break;
    case FieldType::Time: writeU32(p, kNullTime); break;
    case FieldType::Double:
    case FieldType::CurDouble: std::memcpy(p, &kNullDoubleBits, 8); break;
    default: break;
    }
}

bool isNull(const FieldDesc &field, const std::uint8_t *p)
{
    switch (field.type) {
    case FieldType::Integer: return readI32(p) == kNullInteger;
    case FieldType::ShortInt: return std::int16_t(readU16(p)) == kNullShort;
    case FieldType::AutoInc: return false;
    case FieldType::Time: return readU32(p) == kNullTime;
    case FieldType::Date:
    case FieldType::CompactDate:
    // The day alone decides; the milliseconds behind an empty day are not looked at.
    case FieldType::TimeStamp: return readU32(p) == 0;
    case FieldType::Double:
    case FieldType::CurDouble: return std::isnan(readDouble(p));
    case FieldType::Logical: return p[0] == 0 || p[0] == ' ' || p[0] == '?';
    case FieldType::Numeric: {
        std::string_view digits;
        return !numericDigits(field, p, digits);
    }
    case FieldType::Character:
    case FieldType::CiCharacter:
    // Only the first byte counts, as a text ends at its first zero byte.
    case FieldType::VarChar: return p[0] == 0;
    default: return readU32(p) == 0; // memo reference without a block
    }
}

namespace {

bool isPlainNumber(const FieldDesc &field, const std::uint8_t *p)
{
    std::string_view digits;
    // An empty field is readable, it simply is null. Past this test `digits` has at least one
    // character, which front() needs.
    if (!numericDigits(field, p, digits))
        return true;
    if (digits.front() == '-')
        digits.remove_prefix(1);
    bool point = false, digit = false;
    for (char c : digits) {
        // Stricter than normalizeDecimal(), which also takes a plus sign, a comma and blanks after
        // the sign. A lone "-" or "." passes the loop but has no digit and is refused at the end.
        if (c >= '0' && c <= '9')
            digit = true;
        else if (c == '.' && !point)
            point = true;
        else
            return false;
    }
    return digit;
}

bool isValidJulian(std::int32_t julian)
{
    // Day 0 is the empty date and so counts as valid here, whereas checkedJulian() is reached only
    // after the null test.
    return julian == 0 || (julian >= kFirstJulianDay && julian <= kLastJulianDay);
}

} // namespace

bool holdsReadableValue(const FieldDesc &field, const std::uint8_t *p)
{
    // Answers without raising: true means that readValue() will not raise BadFieldValue for these
    // bytes. Types that are not listed give false whatever they hold. The accepted bytes and
    // ranges must be kept in step with isNull() and readValue().
    switch (field.type) {
    case FieldType::Numeric: return isPlainNumber(field, p);
    case FieldType::Date: return isValidJulian(readI32(p));
    case FieldType::Time: return readU32(p) == kNullTime || readU32(p) < std::uint32_t(kMillisecondsPerDay);
    case FieldType::TimeStamp:
        return readU32(p) == 0 || (isValidJulian(readI32(p)) && readU32(p + 4) < std::uint32_t(kMillisecondsPerDay));
    case FieldType::Logical:
        switch (p[0]) {
        case 0: case ' ': case '?': case 'T': case 't': case 'Y': case 'y': case 'F': case 'f': case 'N': case 'n':
            return true;
        default: return false;
        }
    default: return false;
    }
}

AdsValue readValue(const FieldDesc &field, const std::uint8_t *p)
{
    // Has to come before the switch: the null pattern of an integer would otherwise appear as
    // -2147483648, and that of a time would be refused as out of range.
    if (isNull(field, p))
        return {};
    switch (field.type) {
    case FieldType::Logical: {
        const std::uint8_t c = p[0];
        if (c == 'T' || c == 't' || c == 'Y' || c == 'y')
            return AdsValue::boolean(true);
        if (c == 'F' || c == 'f' || c == 'N' || c == 'n')
            return AdsValue::boolean(false);
        bad(QStringLiteral("ungültiges Zeichen (%1) in einem logischen Feld").arg(c));
    }
    case FieldType::Numeric: return AdsValue::decimal(numericText(field, p));
    case FieldType::Date: return AdsValue::date(checkedJulian(readI32(p)));
    case FieldType::CompactDate: return AdsValue::date(compactToJulian(readI32(p)));
    case FieldType::Double:
    case FieldType::CurDouble: return AdsValue::floating(readDouble(p));
    case FieldType::Integer:
    case FieldType::AutoInc: return AdsValue::integer(readI32(p));
    case FieldType::ShortInt: return AdsValue::integer(std::int16_t(readU16(p)));
    case FieldType::Time: return AdsValue::time(checkedTime(readU32(p)));
    case FieldType::TimeStamp:
        return AdsValue::timeStamp(checkedJulian(readI32(p)), checkedTime(readU32(p + 4)));
    case FieldType::Character:
    case FieldType::CiCharacter:
    case FieldType::VarChar: {
        // A text ends at the first zero byte or at the field's end, as a full field has no
        // terminator. Trailing blanks are padding in the fixed-width types but belong to the value
        // in a VarChar.
        std::size_t n = 0;
        while (n < field.length && p[n] != 0)
            ++n;
        if (field.type != FieldType::VarChar)
            n = withoutTrailing(p, n, ' ');
        return AdsValue::string(std::string(reinterpret_cast<const char *>(p), n));
    }
    default: bad(QStringLiteral("Memowerte stehen nicht im Datensatz"));
    }
}

void readText(const FieldDesc &field, const std::uint8_t *p, QString &out)
{
    // Emptied first, so null gives an empty text and nothing of the previous field remains when
    // the caller reuses `out`. Most types are written straight into it without an AdsValue in
    // between, so a change in how a type is decoded must be made both here and in readValue().
    out.resize(0);
    if (isNull(field, p))
        return;
    char buffer[64];
    switch (field.type) {
    case FieldType::Character:
    case FieldType::CiCharacter:
    case FieldType::VarChar: {
        std::size_t n = 0;
        while (n < field.length && p[n] != 0)
            ++n;
        if (field.type != FieldType::VarChar)
            n = withoutTrailing(p, n, ' ');
        decodeWin1252(p, n, out);
        return;
    }
    case FieldType::Integer:
    case FieldType::AutoInc:
    case FieldType::ShortInt: {
        const std::int32_t v = field.type == FieldType::ShortInt ? std::int16_t(readU16(p)) : readI32(p);
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
        appendAscii(out, buffer, result.ptr);
        return;
    }
    case FieldType::Date: formatDate(checkedJulian(readI32(p)), engineSettings().dateFormat, out); return;
    case FieldType::CompactDate:
        formatDate(compactToJulian(readI32(p)), engineSettings().dateFormat, out);
        return;
    case FieldType::Time: appendTime(checkedTime(readU32(p)), out); return;
    case FieldType::TimeStamp: {
        // The time is checked before the date is written, so a bad time does not leave half a time
        // stamp in `out`.
        const std::int32_t ms = checkedTime(readU32(p + 4));
        formatDate(checkedJulian(readI32(p)), engineSettings().dateFormat, out);
        out.append(QLatin1Char(' '));
        appendTime(ms, out);
        return;
    }
    case FieldType::Double:
    case FieldType::CurDouble: {
        const double v = readDouble(p);
        // With decimals set, the number is rounded to that many places; without them to_chars()
        // gives the shortest text that reads back as the same double.
        const auto result = field.decimals > 0
            ? std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, field.decimals)
            : std::to_chars(buffer, buffer + sizeof buffer, v);
        // NaN was already taken as null above, so the finite test is there for infinity. A number
        // too long for the buffer in fixed notation raises as well.
        if (result.ec != std::errc() || !std::isfinite(v))
            bad(QStringLiteral("ungültige Gleitkommazahl"));
        appendAscii(out, buffer, result.ptr);
        return;
    }
    case FieldType::Numeric: {
        const std::string text = numericText(field, p);
        appendAscii(out, text.data(), text.data() + text.size());
        return;
    }
    case FieldType::Logical: {
        static constexpr char kTrue[] = "True", kFalse[] = "False";
        if (readValue(field, p).toBool())
            appendAscii(out, kTrue, kTrue + 4);
        else
            appendAscii(out, kFalse, kFalse + 5);
        return;
    }
    default: bad(QStringLiteral("Memowerte stehen nicht im Datensatz"));
    }
}

void writeValue(const FieldDesc &field, std::uint8_t *p, const AdsValue &value)
{
    // An empty text means "no value" for every type. Character fields are left to
    // storeCharacters(), which zeroes them with the same result as clear(). A text of blanks is
    // not empty: for a numeric field it raises.
    const bool emptyText = value.kind() == AdsValue::Kind::String && value.bytes().empty();
    if (value.isNull() || (emptyText && !isCharacterType(field.type))) {
        clear(field, p);
        return;
    }
    // Each branch converts and checks before it stores its first byte, so the field keeps its old
    // contents when BadFieldValue is raised. New branches should keep to this.
    switch (field.type) {
    case FieldType::Character:
    case FieldType::CiCharacter:
    case FieldType::VarChar:
        // String and Bytes values already hold the bytes to be stored. Other kinds are first
        // written out as text, so a date lands in a character field in the configured date format.
        if (value.kind() == AdsValue::Kind::String || value.kind() == AdsValue::Kind::Bytes) {
            storeCharacters(field, p, value.bytes());
        } else {
            storeCharacters(field, p, common::toWin1252(textOfValue(value)));
        }
        return;
    case FieldType::Logical: p[0] = logicalOf(value) ? 'T' : 'F'; return;
    case FieldType::Numeric: storeNumeric(field, p, decimalOf(value, field.decimals)); return;
    case FieldType::Date: writeU32(p, std::uint32_t(dateOf(value))); return;
    case FieldType::CompactDate: writeU32(p, std::uint32_t(julianToCompact(dateOf(value)))); return;
    case FieldType::Double:
    case FieldType::CurDouble: {
        const double v = doubleOf(value);
        // A NaN stored here would read back as null, and an infinity would make readText() raise.
        if (!std::isfinite(v))
            bad(QStringLiteral("der Wert ist keine endliche Zahl"));
        std::memcpy(p, &v, 8);
        return;
    }
    case FieldType::Integer:
    case FieldType::AutoInc:
    case FieldType::ShortInt: writeInteger(field, p, integerOf(value)); return;
    case FieldType::Time: writeU32(p, std::uint32_t(timeOf(value))); return;
    case FieldType::TimeStamp: {
        // Converted as a whole first: a text with a good date and a bad time must not leave a new
        // day beside the old time.
        const AdsValue stamp = timeStampOf(value);
        writeU32(p, std::uint32_t(stamp.julian()));
        writeU32(p + 4, std::uint32_t(stamp.milliseconds()));
        return;
    }
    default: bad(QStringLiteral("Memowerte stehen nicht im Datensatz"));
    }
}

void writeText(const FieldDesc &field, std::uint8_t *p, QStringView text)
{
    // Takes the same way as any string value, so the text is parsed according to the field's type,
    // and an empty text clears the field.
    writeValue(field, p, AdsValue::string(common::toWin1252(text)));
}

} // namespace ads::codec
