/*
 * Turns the first line of SERVER.INI into one byte, giving 1 when the file is missing, cannot be
 * opened or is empty, and 0 when the line, even a blank one, is no number.
 */
#include "dbmend/core/servertype.h"

#include "common/core/files.h"
#include "platform/folders.h"

#include <QFile>

namespace dbmend {

namespace {

// A first line longer than this is no number anyway; reading stops there.
constexpr qint64 kMaxFirstLine = 4096;

QByteArray firstLine(QFile &file, bool &hasLine)
{
    QByteArray line = file.readLine(kMaxFirstLine);
    hasLine = !line.isEmpty();
    // Cuts at the first carriage return if there is one, otherwise at the line feed, so both line
    // endings give the same text.
    const qsizetype end = line.indexOf('\r') >= 0 ? line.indexOf('\r') : line.indexOf('\n');
    if (end >= 0)
        line.truncate(end);
    return line;
}

} // namespace

std::uint8_t readServerType(const QString &serverIniPath)
{
    if (!common::FileExists(serverIniPath))
        return 1;
    QFile file(serverIniPath);
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    bool hasLine = false;
    const QByteArray line = firstLine(file, hasLine);
    if (!hasLine)
        return 1;
    bool isNumber = false;
    const int value = line.trimmed().toInt(&isNumber);
    // Only the low byte counts: 256 becomes 0 and 257 becomes 1.
    return isNumber ? static_cast<std::uint8_t>(value & 0xFF) : 0;
}

TServertype::TServertype(const QString &programFolder)
    : serverType_(readServerType(common::WithTrailingSeparator(programFolder)
                                 + QStringLiteral("SERVER.INI")))
{
}

const TServertype &TServertype::instance()
{
    static const TServertype servertype(platform::configFolder());
    return servertype;
}

} // namespace dbmend
