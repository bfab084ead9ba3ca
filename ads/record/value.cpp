/*
 * Holds the calendar arithmetic, the tagged field value and the text forms of dates and times. A
 * date is a Julian day number and a time is milliseconds since midnight; the formatters and
 * parsers convert between these and text. Date text follows a format string that is walked one run
 * of equal letters at a time, and parsing checks its result by converting the day number back.
 */
#include "ads/record/value.h"

#include "common/core/win1252.h"

namespace ads {

// Counts years from March, so that a leap day comes last and the month lengths follow one formula.
// For 01.07.2008, a = 0, y = 6808 and m = 4, which gives 2454649.
std::int32_t julianDay(int year, int month, int day)
{
    const int a = (14 - month) / 12;
    const int y = year + 4800 - a;
    const int m = month + 12 * a - 3;
    return day + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 32045;
}

// Undoes julianDay by peeling off centuries (b), years (d) and months from March (m). For January
// and February m is 10 or 11, so m / 10 moves them into the next year.
void civilDate(std::int32_t julian, int &year, int &month, int &day)
{
    const int a = julian + 32044;
    const int b = (4 * a + 3) / 146097;
    const int c = a - 146097 * b / 4;
    const int d = (4 * c + 3) / 1461;
    const int e = c - 1461 * d / 4;
    const int m = (5 * e + 2) / 153;
    day = e - (153 * m + 2) / 5 + 1;
    month = m + 3 - 12 * (m / 10);
    year = 100 * b + d - 4800 + m / 10;
}

// Like the other factories, sets only the fields of its kind. The rest keep their defaults, which
// equality needs because it compares all fields.
AdsValue AdsValue::boolean(bool value)
{
    AdsValue v;
    v.kind_ = Kind::Boolean;
    v.int_ = value ? 1 : 0;
    return v;
}

AdsValue AdsValue::integer(std::int64_t value)
{
    AdsValue v;
    v.kind_ = Kind::Integer;
    v.int_ = value;
    return v;
}

AdsValue AdsValue::floating(double value)
{
    AdsValue v;
    v.kind_ = Kind::Float;
    v.float_ = value;
    return v;
}

// The digits stay text, so nothing is rounded, but "1.5" and "1.50" compare unequal.
AdsValue AdsValue::decimal(std::string digits)
{
    AdsValue v;
    v.kind_ = Kind::Decimal;
    v.bytes_ = std::move(digits);
    return v;
}

AdsValue AdsValue::string(std::string win1252)
{
    AdsValue v;
    v.kind_ = Kind::String;
    v.bytes_ = std::move(win1252);
    return v;
}

AdsValue AdsValue::text(const QString &text)
{
    return string(common::toWin1252(text));
}

// Shares its storage with strings; the kind alone keeps equal contents apart.
AdsValue AdsValue::bytes(std::string bytes)
{
    AdsValue v;
    v.kind_ = Kind::Bytes;
    v.bytes_ = std::move(bytes);
    return v;
}

AdsValue AdsValue::date(std::int32_t julian)
{
    AdsValue v;
    v.kind_ = Kind::Date;
    v.int_ = julian;
    return v;
}

AdsValue AdsValue::time(std::int32_t milliseconds)
{
    AdsValue v;
    v.kind_ = Kind::Time;
    v.millis_ = milliseconds;
    return v;
}

AdsValue AdsValue::timeStamp(std::int32_t julian, std::int32_t milliseconds)
{
    AdsValue v;
    v.kind_ = Kind::TimeStamp;
    v.int_ = julian;
    v.millis_ = milliseconds;
    return v;
}

// Built on the first call; every caller gets the same instance by reference.
EngineSettings &engineSettings()
{
    static EngineSettings settings;
    return settings;
}

namespace {

// Collects digits from the lowest up, then appends them reversed. Width is a minimum filled with
// zeros: 5 at width 2 gives "05". The value must not be negative.
void appendNumber(QString &out, int value, int width)
{
    char digits[12];
    int n = 0;
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value > 0 || n < width);
    while (n > 0)
        out.append(QLatin1Char(digits[--n]));
}

int tokenLength(const QString &format, qsizetype at)
{
    const QChar c = format[at].toUpper();
    int n = 0;
    while (at + n < format.size() && format[at + n].toUpper() == c)
        ++n;
    return n;
}

bool isDateLetter(QChar c)
{
    const char u = char(c.toUpper().unicode());
    return u == 'D' || u == 'M' || u == 'Y' || u == 'C';
}

} // namespace

void formatDate(std::int32_t julian, const QString &format, QString &out)
{
    int year, month, day;
    civilDate(julian, year, month, day);
    // Earlier content of out is dropped here, whereas appendTime adds to it.
    out.resize(0);
    for (qsizetype i = 0; i < format.size();) {
        if (!isDateLetter(format[i])) {
            out.append(format[i++]);
            continue;
        }
        const int n = tokenLength(format, i);
        switch (char(format[i].toUpper().unicode())) {
        case 'D': appendNumber(out, day, n >= 2 ? 2 : 1); break;
        case 'M': appendNumber(out, month, n >= 2 ? 2 : 1); break;
        // Skips the run after the C's as well, so CCYY prints the year once: i moves on by 2 here
        // and by 2 below.
        case 'C': appendNumber(out, year, 4); i += tokenLength(format, i + n); break; // CCYY
        default: n <= 2 ? appendNumber(out, year % 100, 2) : appendNumber(out, year, 4); break;
        }
        i += n;
    }
}

std::int32_t parseDate(QStringView text, const QString &format)
{
    int year = 0, month = 0, day = 0;
    qsizetype pos = 0;
    const auto readNumber = [&](int maxDigits, int &into) {
        int digits = 0;
        into = 0;
        while (pos < text.size() && digits < maxDigits && text[pos].isDigit()) {
            into = into * 10 + text[pos++].digitValue();
            ++digits;
        }
        return digits > 0;
    };
    for (qsizetype i = 0; i < format.size();) {
        if (!isDateLetter(format[i])) {
            if (pos >= text.size() || text[pos] != format[i])
                return 0;
            ++pos;
            ++i;
            continue;
        }
        int n = tokenLength(format, i);
        const char letter = char(format[i].toUpper().unicode());
        // Both runs count as one year token, so CCYY has length 4 and reads up to four digits.
        if (letter == 'C')
            n += tokenLength(format, i + n);
        bool ok = false;
        switch (letter) {
        case 'D': ok = readNumber(2, day); break;
        case 'M': ok = readNumber(2, month); break;
        // Two-digit years turn at 50: 49 becomes 2049 and 50 becomes 1950.
        default: ok = readNumber(n <= 2 ? 2 : 4, year); if (ok && n <= 2) year += year < 50 ? 2000 : 1900; break;
        }
        if (!ok)
            return 0;
        i += n;
    }
    // A day, month or year that the format lacks is still 0 and fails here, as does leftover text.
    if (pos != text.size() || year < 1 || year > 9999 || month < 1 || month > 12 || day < 1)
        return 0;
    // A day past the month's end rolls over: 31.02.2008 comes back as 02.03.2008, differs, and is
    // refused.
    const std::int32_t julian = julianDay(year, month, day);
    int y, m, d;
    civilDate(julian, y, m, d);
    return (y == year && m == month && d == day) ? julian : 0;
}

void appendTime(std::int32_t milliseconds, QString &out)
{
    appendNumber(out, milliseconds / 3600000, 2);
    out.append(QLatin1Char(':'));
    appendNumber(out, milliseconds / 60000 % 60, 2);
    out.append(QLatin1Char(':'));
    appendNumber(out, milliseconds / 1000 % 60, 2);
    // The fraction appears only when it is not zero: 3723004 gives "01:02:03.004", 3723000 gives
    // "01:02:03".
    if (milliseconds % 1000) {
        out.append(QLatin1Char('.'));
        appendNumber(out, milliseconds % 1000, 3);
    }
}

std::int32_t parseTime(QStringView text)
{
    int parts[4] = {0, 0, 0, 0};
    int count = 0;
    qsizetype pos = 0;
    while (count < 4) {
        int digits = 0;
        while (pos < text.size() && text[pos].isDigit() && digits < 3) {
            parts[count] = parts[count] * 10 + text[pos++].digitValue();
            ++digits;
        }
        if (digits == 0)
            return -1;
        ++count;
        if (pos == text.size())
            break;
        const QChar sep = text[pos++];
        // With count already raised, a colon must follow the first two numbers and a dot the
        // third.
        if (sep != (count < 3 ? QLatin1Char(':') : QLatin1Char('.')))
            return -1;
    }
    // Seconds may be absent, so "12:30" gives 45000000, but an hour alone is refused. Failure is
    // -1 because 0 is midnight.
    if (pos != text.size() || count < 2 || parts[0] > 23 || parts[1] > 59 || parts[2] > 59)
        return -1;
    return parts[0] * 3600000 + parts[1] * 60000 + parts[2] * 1000 + parts[3];
}

} // namespace ads
