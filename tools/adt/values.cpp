#include "values.h"

#include <QDate>

namespace adt {

namespace {

bool isDateType(ads::FieldType type)
{
    return type == ads::FieldType::Date || type == ads::FieldType::CompactDate || type == ads::FieldType::TimeStamp;
}

// Numbers whose decimals are counted against the field's: the decimal type
// and the integers (no decimals). Floating-point fields hold what they can.
bool hasFixedDecimals(ads::FieldType type)
{
    return type == ads::FieldType::Numeric || type == ads::FieldType::Integer || type == ads::FieldType::ShortInt
           || type == ads::FieldType::AutoInc;
}

bool isNumberType(ads::FieldType type)
{
    return hasFixedDecimals(type) || type == ads::FieldType::Double || type == ads::FieldType::CurDouble;
}

QString quoted(const QString &text)
{
    return QStringLiteral("„%1“").arg(text);
}

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// The digits from `at` on; `at` moves behind them.
QStringView digitsAt(QStringView text, qsizetype &at)
{
    const qsizetype from = at;
    while (at < text.size() && isDigit(text[at]))
        ++at;
    return text.mid(from, at - from);
}

// The date of a date field, or the date part of a timestamp: D.M.YYYY, with
// one or two digits for day and month. Read by hand: an import checks
// every value.
QString dateRefusal(const QString &date)
{
    qsizetype at = 0;
    const QStringView day = digitsAt(date, at);
    const bool dayDot = at < date.size() && date[at++] == QLatin1Char('.');
    const QStringView month = digitsAt(date, at);
    const bool monthDot = at < date.size() && date[at++] == QLatin1Char('.');
    const QStringView year = digitsAt(date, at);
    if (day.isEmpty() || day.size() > 2 || !dayDot || month.isEmpty() || month.size() > 2 || !monthDot || year.isEmpty()
        || at != date.size())
        return QStringLiteral("%1 ist kein Datum im Format TT.MM.JJJJ.").arg(quoted(date));
    if (year.size() != 4)
        return QStringLiteral("%1 ist kein Datum im Format TT.MM.JJJJ: das Jahr hat vier Stellen (etwa 2020, "
                              "nicht 20).").arg(quoted(date));
    if (!QDate(year.toInt(), month.toInt(), day.toInt()).isValid())
        return QStringLiteral("den Tag %1 gibt es nicht.").arg(date);
    return {};
}

CheckedValue checkedDate(ads::FieldType type, const QString &text)
{
    const QString trimmed = text.trimmed();
    const QString date = type == ads::FieldType::TimeStamp ? trimmed.section(QLatin1Char(' '), 0, 0) : trimmed;
    return {text, dateRefusal(date)};
}

// How many groups of three digits follow the first one to three, each after
// a dot (1.234.567: 2); 0 when the digits are not grouped that way.
int thousandsGroups(QStringView digits)
{
    const QList<QStringView> parts = digits.split(QLatin1Char('.'));
    if (parts.size() < 2 || parts.front().isEmpty() || parts.front().size() > 3)
        return 0;
    for (const QStringView part : parts.mid(1)) {
        if (part.size() != 3)
            return 0;
    }
    return int(parts.size() - 1);
}

// "1.234,50" as "1234.50", "1.234.567" as "1234567"; "1.50" stays. A dot
// before exactly three digits and no comma (1.234) could be meant either
// way and is refused. Anything else that is no such number stays as it is
// for the table to judge.
CheckedValue germanNumber(const QString &text)
{
    const QString trimmed = text.trimmed();
    const qsizetype signs = trimmed.startsWith(QLatin1Char('-')) || trimmed.startsWith(QLatin1Char('+')) ? 1 : 0;
    const qsizetype comma = trimmed.indexOf(QLatin1Char(','));
    const QStringView whole = QStringView(trimmed).mid(signs, comma < 0 ? -1 : comma - signs);
    const QStringView fraction = comma < 0 ? QStringView() : QStringView(trimmed).mid(comma + 1);
    for (const QChar c : whole) {
        if (!isDigit(c) && c != QLatin1Char('.'))
            return {text, {}};
    }
    for (const QChar c : fraction) {
        if (!isDigit(c))
            return {text, {}};
    }
    const int groups = thousandsGroups(whole);
    if (comma < 0 && groups == 1)
        return {text, QStringLiteral("bei %1 ist nicht klar, ob der Punkt Tausender trennt; in einer Datei mit \";\" "
                                     "oder TAB als Trennzeichen steht vor den Nachkommastellen ein Komma (%2 oder %3).")
                          .arg(quoted(trimmed), quoted(QString(trimmed).remove(QLatin1Char('.'))),
                               quoted(QString(trimmed).replace(QLatin1Char('.'), QLatin1Char(','))))};
    if (groups == 0 && whole.contains(QLatin1Char('.')))
        return {text, {}};
    QString plain = trimmed.left(signs) + whole.toString().remove(QLatin1Char('.'));
    if (comma >= 0)
        plain += QLatin1Char('.') + fraction.toString();
    return {plain, {}};
}

// More decimals than the field holds, unless the ones beyond are zeros.
QString decimalsRefusal(const QString &plain, const QString &written, int decimals)
{
    const QString trimmed = plain.trimmed();
    const qsizetype point = trimmed.indexOf(QLatin1Char('.'));
    if (point < 0)
        return {};
    qsizetype end = trimmed.size();
    for (qsizetype i = point + 1; i < end; ++i) {
        if (!isDigit(trimmed[i]))
            return {}; // no plain decimal number: the table judges it
    }
    while (end > point + 1 && trimmed[end - 1] == QLatin1Char('0'))
        --end;
    const qsizetype places = end - point - 1;
    if (places <= decimals)
        return {};
    if (decimals == 0)
        return QStringLiteral("%1 ist keine ganze Zahl; das Feld hat keine Nachkommastellen, und gerundet wird "
                              "nicht.").arg(quoted(written.trimmed()));
    return QStringLiteral("%1 hat %2 Nachkommastellen, das Feld nur %3; gerundet wird nicht.")
        .arg(quoted(written.trimmed())).arg(places).arg(decimals);
}

} // namespace

NumberStyle numberStyleFor(QChar separator)
{
    return separator == QLatin1Char(';') || separator == QLatin1Char('\t') ? NumberStyle::Comma : NumberStyle::Point;
}

CheckedValue checkedValue(ads::FieldType type, int decimals, const QString &text, NumberStyle style)
{
    if (text.trimmed().isEmpty())
        return {text, {}};
    if (isDateType(type))
        return checkedDate(type, text);
    if (!isNumberType(type))
        return {text, {}};
    CheckedValue checked = style == NumberStyle::Comma ? germanNumber(text) : CheckedValue{text, {}};
    if (checked.refusal.isEmpty() && hasFixedDecimals(type))
        checked.refusal = decimalsRefusal(checked.text, text, decimals);
    return checked;
}

} // namespace adt
