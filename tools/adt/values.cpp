#include "values.h"

#include <QDate>
#include <QRegularExpression>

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

// The date of a date field, or the date part of a timestamp.
QString dateRefusal(const QString &date)
{
    static const QRegularExpression form(QStringLiteral("^(\\d{1,2})\\.(\\d{1,2})\\.(\\d+)$"));
    const QRegularExpressionMatch match = form.match(date);
    if (!match.hasMatch())
        return QStringLiteral("%1 ist kein Datum im Format TT.MM.JJJJ.").arg(quoted(date));
    if (match.capturedLength(3) != 4)
        return QStringLiteral("%1 ist kein Datum im Format TT.MM.JJJJ: das Jahr hat vier Stellen (etwa 2020, "
                              "nicht 20).").arg(quoted(date));
    if (!QDate(match.captured(3).toInt(), match.captured(2).toInt(), match.captured(1).toInt()).isValid())
        return QStringLiteral("den Tag %1 gibt es nicht.").arg(date);
    return {};
}

CheckedValue checkedDate(ads::FieldType type, const QString &text)
{
    const QString trimmed = text.trimmed();
    const QString date = type == ads::FieldType::TimeStamp ? trimmed.section(QLatin1Char(' '), 0, 0) : trimmed;
    return {text, dateRefusal(date)};
}

// "1.234,50" as "1234.50", "1.234.567" as "1234567"; "1.50" stays. A dot
// before exactly three digits and no comma (1.234) could be meant either way
// and is refused.
CheckedValue germanNumber(const QString &text)
{
    static const QRegularExpression withComma(QStringLiteral("^([+-]?)(\\d{1,3}(?:\\.\\d{3})+|\\d*),(\\d*)$"));
    static const QRegularExpression groups(QStringLiteral("^[+-]?\\d{1,3}(?:\\.\\d{3}){2,}$"));
    static const QRegularExpression oneGroup(QStringLiteral("^[+-]?\\d{1,3}\\.\\d{3}$"));
    const QString trimmed = text.trimmed();
    if (oneGroup.match(trimmed).hasMatch())
        return {text, QStringLiteral("bei %1 ist nicht klar, ob der Punkt Tausender trennt; in einer Datei mit \";\" "
                                     "oder TAB als Trennzeichen steht vor den Nachkommastellen ein Komma (%2 oder %3).")
                          .arg(quoted(trimmed), quoted(QString(trimmed).remove(QLatin1Char('.'))),
                               quoted(QString(trimmed).replace(QLatin1Char('.'), QLatin1Char(','))))};
    if (groups.match(trimmed).hasMatch())
        return {QString(trimmed).remove(QLatin1Char('.')), {}};
    const QRegularExpressionMatch match = withComma.match(trimmed);
    if (!match.hasMatch())
        return {text, {}};
    return {match.captured(1) + QString(match.captured(2)).remove(QLatin1Char('.')) + QLatin1Char('.') + match.captured(3),
            {}};
}

// More decimals than the field holds, unless the ones beyond are zeros.
QString decimalsRefusal(const QString &plain, const QString &written, int decimals)
{
    static const QRegularExpression number(QStringLiteral("^\\s*[+-]?\\d*\\.(\\d+)\\s*$"));
    const QRegularExpressionMatch match = number.match(plain);
    if (!match.hasMatch())
        return {};
    QString fraction = match.captured(1);
    while (fraction.endsWith(QLatin1Char('0')))
        fraction.chop(1);
    if (fraction.size() <= decimals)
        return {};
    if (decimals == 0)
        return QStringLiteral("%1 ist keine ganze Zahl; das Feld hat keine Nachkommastellen, und gerundet wird "
                              "nicht.").arg(quoted(written.trimmed()));
    return QStringLiteral("%1 hat %2 Nachkommastellen, das Feld nur %3; gerundet wird nicht.")
        .arg(quoted(written.trimmed())).arg(fraction.size()).arg(decimals);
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
