/*
 * Converts INI value texts to integers, floats, dates and times and back, and builds the typed
 * reads and writes of the abstract INI class on these conversions. A typed read fetches its text
 * through the virtual ReadString with an empty default, which no parser accepts, so a missing key
 * and an unreadable value end in the same fallback. The parsers accept a value only when the whole
 * text has been used up. Typed writes format first and then call WriteString, so a value that
 * cannot be formatted throws before anything is stored.
 */
#include "settings/custominifile.h"

#include "common/core/errors.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace settings {

namespace {

// from_chars accepts no blanks, no plus and, for an unsigned value, no minus, so signs and
// prefixes must be removed beforehand. Its error covers overflow of 64 bits; limit then narrows
// the range to what the caller can hold.
bool parseDigits(std::string_view digits, int base, std::uint64_t limit, std::uint64_t &value)
{
    if (digits.empty())
        return false;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    return error == std::errc() && end == digits.data() + digits.size() && value <= limit;
}

// Reads 1 to maxDigits decimal digits at the front of text and removes them.
bool takeNumber(std::string_view &text, std::size_t minDigits, std::size_t maxDigits, int &value)
{
    // Digits beyond maxDigits stay in text and make the caller's next step fail: with a maximum of
    // 2, "123" gives 12 and leaves "3", where a dot or colon is expected.
    std::size_t digits = 0;
    value = 0;
    while (digits < text.size() && digits < maxDigits && text[digits] >= '0' && text[digits] <= '9')
        value = value * 10 + (text[digits++] - '0');
    text.remove_prefix(digits);
    return digits >= minDigits;
}

// A mismatch leaves text untouched, so takeTime can use this to probe for optional parts.
bool takeChar(std::string_view &text, char wanted)
{
    if (text.empty() || text.front() != wanted)
        return false;
    text.remove_prefix(1);
    return true;
}

// Day and month with one or two digits, the year with four.
QDate takeDate(std::string_view &text)
{
    int day, month, year;
    if (!takeNumber(text, 1, 2, day) || !takeChar(text, '.') || !takeNumber(text, 1, 2, month)
        || !takeChar(text, '.') || !takeNumber(text, 4, 4, year))
        return {};
    // QDate itself rejects impossible days: "31.02.2024" passes the digit checks but yields an
    // invalid date, which callers detect with isValid.
    return QDate(year, month, day);
}

QTime takeTime(std::string_view &text)
{
    int hour, minute, second = 0, milliseconds = 0;
    if (!takeNumber(text, 1, 2, hour) || !takeChar(text, ':') || !takeNumber(text, 1, 2, minute))
        return {};
    // Seconds may be missing, but a colon must be followed by them, and milliseconds are only
    // looked for after seconds.
    if (takeChar(text, ':')) {
        if (!takeNumber(text, 1, 2, second))
            return {};
        if (takeChar(text, '.')) {
            // The number of digits read sets the scale: ".5" shrinks text by 1, so 5 is multiplied
            // by ten twice and gives 500 ms, while ".05" gives 50 ms.
            const std::size_t before = text.size();
            if (!takeNumber(text, 1, 3, milliseconds))
                return {};
            for (std::size_t digits = before - text.size(); digits < 3; ++digits)
                milliseconds *= 10;
        }
    }
    return QTime::isValid(hour, minute, second, milliseconds) ? QTime(hour, minute, second, milliseconds)
                                                               : QTime();
}

// A zero byte is not a blank, so it makes a date-time unreadable instead of being skipped.
bool isBlank(char c)
{
    return static_cast<unsigned char>(c) >= 1 && static_cast<unsigned char>(c) <= 32;
}

} // namespace

QDate ParseIniDate(std::string_view text)
{
    const QDate date = takeDate(text);
    // takeDate stops after the year, so a text such as "01.02.2024 10:00" leaves a rest and is
    // rejected here; ParseIniDateTime uses that rest for the time.
    return text.empty() ? date : QDate();
}

QTime ParseIniTime(std::string_view text)
{
    const QTime time = takeTime(text);
    return text.empty() ? time : QTime();
}

QDateTime ParseIniDateTime(std::string_view text)
{
    const QDate date = takeDate(text);
    if (!date.isValid())
        return {};
    // A date alone stands for midnight of that day.
    if (text.empty())
        return QDateTime(date, QTime(0, 0));
    if (!isBlank(text.front()))
        return {};
    // Any run of blanks may separate date and time, but blanks after the time stay in text and
    // make ParseIniTime fail.
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    const QTime time = ParseIniTime(text);
    return time.isValid() ? QDateTime(date, time) : QDateTime();
}

// Sign, digits with a decimal comma or point, an optional exponent; nothing
// else (no blanks, no thousands separators, no "inf" or "nan").
bool ParseIniFloat(std::string_view text, double &result)
{
    // Collects the number in the form from_chars reads: a point for the comma and no leading plus,
    // which from_chars would refuse. "+1,5E3" becomes "1.5e3", that is 1500.
    std::string plain;
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        plain += text[i++] == '-' ? "-" : "";
    // Digits on both sides of the separator are counted together, so ",5" and "5," are numbers but
    // "," is not.
    std::size_t digits = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits)
        plain += text[i];
    if (i < text.size() && (text[i] == ',' || text[i] == '.')) {
        plain += '.';
        for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits)
            plain += text[i];
    }
    if (digits == 0)
        return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        plain += 'e';
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            plain += text[i++];
        const std::size_t exponentStart = i;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
            plain += text[i];
        if (i == exponentStart)
            return false;
    }
    if (i != text.size())
        return false;
    double value;
    const auto [end, error] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
    // A number too large for a double, such as "1e999", is reported as an error. result is
    // assigned only after this check, so it keeps its old value on failure.
    if (error != std::errc() || end != plain.data() + plain.size() || !std::isfinite(value))
        return false;
    result = value;
    return true;
}

std::string FormatIniDate(const QDate &date)
{
    if (!date.isValid())
        return {};
    // takeDate reads exactly four year digits, so a year outside this range could not be read
    // back. The validity check comes first because a null date is written as empty and must not
    // throw.
    if (date.year() < 1 || date.year() > 9999)
        throw common::OrtivoError(QStringLiteral("Das Datum liegt nicht zwischen den Jahren 1 und 9999"));
    char text[16];
    std::snprintf(text, sizeof text, "%02d.%02d.%04d", date.day(), date.month(), date.year());
    return text;
}

// Writes whole seconds only: 12:30:15.250 becomes "12:30:15", although takeTime would read the
// fraction.
std::string FormatIniTime(const QTime &time)
{
    if (!time.isValid())
        return {};
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", time.hour(), time.minute(), time.second());
    return text;
}

// Fifteen significant digits, a decimal comma, an exponent as "E20" or "E-5".
std::string FormatIniFloat(double value)
{
    if (!std::isfinite(value))
        throw common::OrtivoError(QStringLiteral("Der Wert ist keine endliche Zahl"));
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    (void)error;
    std::string text(buffer, end);
    if (const auto point = text.find('.'); point != std::string::npos)
        text[point] = ',';
    if (const auto e = text.find('e'); e != std::string::npos) {
        std::string exponent = text.substr(e + 1);
        const bool negative = exponent.front() == '-';
        // to_chars writes a sign and at least two exponent digits. Stripping both turns "1e+20"
        // into "1E20" and "1e-05" into "1E-5"; the minus was noted before it is removed.
        exponent.erase(0, exponent.find_first_not_of("+-0"));
        text = text.substr(0, e) + 'E' + (negative ? "-" : "") + (exponent.empty() ? "0" : exponent);
    }
    return text;
}

// Hexadecimal covers all 32 bits, so "$FFFFFFFF" is -1; decimal takes an
// optional sign and must fit an int.
bool ParseIniInteger(std::string_view text, int &result)
{
    std::uint64_t value;
    // Hexadecimal text carries no sign. A bare "0x" is too short for this branch and fails as
    // decimal, and a bare "$" fails because no digits remain.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text.remove_prefix(2);
    else if (!text.empty() && text[0] == '$')
        text.remove_prefix(1);
    else {
        const bool negative = !text.empty() && text[0] == '-';
        if (!text.empty() && (text[0] == '-' || text[0] == '+'))
            text.remove_prefix(1);
        // The negative limit is one higher so that "-2147483648" is accepted. The negation below
        // runs in 64 bits because 2147483648 does not fit an int.
        if (!parseDigits(text, 10, negative ? 2147483648u : 2147483647u, value))
            return false;
        result = static_cast<int>(negative ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value));
        return true;
    }
    if (!parseDigits(text, 16, UINT32_MAX, value))
        return false;
    result = static_cast<int>(static_cast<std::uint32_t>(value));
    return true;
}

int TCustomIniFile::ReadInteger(std::string_view section, std::string_view key, int defaultValue)
{
    int value;
    return ParseIniInteger(ReadString(section, key, {}), value) ? value : defaultValue;
}

void TCustomIniFile::WriteInteger(std::string_view section, std::string_view key, int value)
{
    WriteString(section, key, std::to_string(value));
}

bool TCustomIniFile::ReadBool(std::string_view section, std::string_view key, bool defaultValue)
{
    // The default travels through ReadInteger as 1 or 0, so a text that is no integer, such as
    // "yes", gives the default, while "2" and "-1" are true.
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void TCustomIniFile::WriteBool(std::string_view section, std::string_view key, bool value)
{
    WriteString(section, key, value ? "1" : "0");
}

QDate TCustomIniFile::ReadDate(std::string_view section, std::string_view key, const QDate &defaultValue)
{
    const QDate date = ParseIniDate(ReadString(section, key, {}));
    return date.isValid() ? date : defaultValue;
}

QDateTime TCustomIniFile::ReadDateTime(std::string_view section, std::string_view key,
                                       const QDateTime &defaultValue)
{
    const QDateTime dateTime = ParseIniDateTime(ReadString(section, key, {}));
    return dateTime.isValid() ? dateTime : defaultValue;
}

double TCustomIniFile::ReadFloat(std::string_view section, std::string_view key, double defaultValue)
{
    double value;
    return ParseIniFloat(ReadString(section, key, {}), value) ? value : defaultValue;
}

QTime TCustomIniFile::ReadTime(std::string_view section, std::string_view key, const QTime &defaultValue)
{
    const QTime time = ParseIniTime(ReadString(section, key, {}));
    return time.isValid() ? time : defaultValue;
}

void TCustomIniFile::WriteDate(std::string_view section, std::string_view key, const QDate &value)
{
    WriteString(section, key, FormatIniDate(value));
}

void TCustomIniFile::WriteDateTime(std::string_view section, std::string_view key, const QDateTime &value)
{
    // Without this early return, the two empty texts would be joined by a blank and stored as a
    // value of one space.
    if (!value.isValid()) {
        WriteString(section, key, {});
        return;
    }
    WriteString(section, key, FormatIniDate(value.date()) + ' ' + FormatIniTime(value.time()));
}

void TCustomIniFile::WriteFloat(std::string_view section, std::string_view key, double value)
{
    WriteString(section, key, FormatIniFloat(value));
}

void TCustomIniFile::WriteTime(std::string_view section, std::string_view key, const QTime &value)
{
    WriteString(section, key, FormatIniTime(value));
}

} // namespace settings
