#include "csv.h"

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
        } else if (c == QLatin1Char(',')) {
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

} // namespace adt
