/*
 * Looks up skin entries by name and parses them, giving nothing for unusable text so that a caller
 * can turn to another entry.
 */
#include "lookandfeel/core/skinfile.h"

#include "common/core/win1252.h"
#include "lookandfeel/core/colours.h"

namespace lookandfeel {

TSkinFile TSkinFile::FromBytes(QByteArrayView bytes)
{
    TSkinFile skin;
    QStringList lines = common::fromWin1252Lines(bytes);
    // Has to be read before the list is moved into lines_.
    skin.debugOutput_ = !lines.isEmpty() && lines.first() == QLatin1String("DEBUGOUTPUT");
    skin.lines_ = TValueLines(std::move(lines));
    return skin;
}

std::optional<std::int32_t> TSkinFile::Colour(const QString &name) const
{
    const std::optional<QString> value = lines_.value(name);
    return value ? ParseSkinColour(*value) : std::nullopt;
}

std::optional<std::int32_t> TSkinFile::Integer(const QString &name) const
{
    const std::optional<QString> value = lines_.value(name);
    const std::optional<std::int32_t> number = value ? ParseInteger(*value) : std::nullopt;
    // Here -1 means "not set", whereas Colour leaves such a number to the colour parser.
    return number && *number != -1 ? number : std::nullopt;
}

} // namespace lookandfeel
