/*
 * Reads whole files and serves "name=value" lines by name. The lines keep their order, while a
 * hash leads from each lower-cased name to the index of its first line; both must change together.
 */
#include "lookandfeel/core/textlines.h"

#include <QFile>

namespace lookandfeel {

std::optional<QByteArray> ReadWholeFile(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

TValueLines::TValueLines(QStringList lines) : lines_(std::move(lines))
{
    for (qsizetype i = 0; i < lines_.size(); ++i) {
        const qsizetype equals = lines_[i].indexOf(QLatin1Char('='));
        // Such a line stays in the list but cannot be found by name.
        if (equals < 0)
            continue;
        const QString name = foldedName(QStringView(lines_[i]).first(equals));
        if (!firstLine_.contains(name))
            firstLine_.insert(name, i);
    }
}

QString TValueLines::foldedName(QStringView name)
{
    return name.toString().toLower();
}

std::optional<QString> TValueLines::value(const QString &name) const
{
    const auto found = firstLine_.constFind(foldedName(name));
    if (found == firstLine_.cend())
        return std::nullopt;
    const QString &line = lines_[*found];
    // Only the first "=" separates: "a=b=c" has the value "b=c".
    return line.mid(line.indexOf(QLatin1Char('=')) + 1);
}

void TValueLines::setValue(const QString &name, const QString &value)
{
    const QString line = name + QLatin1Char('=') + value;
    const auto found = firstLine_.constFind(foldedName(name));
    if (found != firstLine_.cend()) {
        lines_[*found] = line;
        return;
    }
    // The size before the append is the new line's index, so this has to come first.
    firstLine_.insert(foldedName(name), lines_.size());
    lines_.append(line);
}

} // namespace lookandfeel
