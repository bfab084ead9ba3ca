/*
 * Reads and writes a binary list of Windows-1252 texts: a little-endian count, then for each entry
 * a length and that many bytes, which begin with a header of fixed size. Reading skips the header
 * without looking at it and keeps what it got before any damage, while writing fills the header in
 * and raises an error on failure. FolderPart and DescriptionPart split an entry's text at its
 * brackets.
 */
#include "dbmend/core/baselist.h"

#include "common/core/errors.h"
#include "common/core/files.h"
#include "platform/folders.h"
#include "common/core/systemerror.h"
#include "common/core/win1252.h"

#include <QDateTime>
#include <QFile>
#include <QSaveFile>
#include <QtEndian>

#include <cerrno>
#include <cstring>

namespace dbmend {

namespace {

constexpr int kWriterBytes = 39;
// Fifteen characters and the closing zero fill the 16 bytes exactly.
constexpr char kWriterMagic[16] = "ORTIVO-BASELIST";
constexpr quint16 kWriterVersion = 1;

bool readInt32(QIODevice &file, qint32 &value)
{
    char bytes[4];
    if (file.read(bytes, 4) != 4)
        return false;
    value = qFromLittleEndian<qint32>(bytes);
    return true;
}

// The entry text of one entry's data: the bytes after the writer's header, up
// to the first zero byte (file names end there).
QString entryText(const QByteArray &data)
{
    // Data no longer than the header gives an empty text, not an error.
    QByteArray text = data.mid(kWriterBytes);
    const qsizetype zero = text.indexOf('\0');
    if (zero >= 0)
        text.truncate(zero);
    return common::fromWin1252(std::string_view(text.constData(), static_cast<size_t>(text.size())));
}

QString baseListFolder(const QString &folder)
{
    if (!folder.isEmpty())
        return common::WithTrailingSeparator(folder);
    return platform::configFolder();
}

} // namespace

// Appends to target without clearing it. A negative count reads no entries.
void ReadBaseListEntries(QIODevice &file, QStringList &target, bool folderPartMode)
{
    qint32 count = 0;
    if (!readInt32(file, count))
        return;
    for (qint32 i = 0; i < count; ++i) {
        qint32 length = 0;
        // Checked before reading, so a damaged length cannot ask for a huge block.
        if (!readInt32(file, length) || length < 0 || length > kMaxBaseListEntryBytes)
            return;
        const QByteArray data = file.read(length);
        // An entry cut off by the end of the file is dropped whole.
        if (data.size() != length)
            return;
        const QString text = entryText(data);
        target.append(folderPartMode ? FolderPart(text) : text);
    }
}

namespace {

// Layout: magic at 0, version at 16, the flag for a '[' in the text at 18, the time in seconds at
// 20. Bytes 28 to 38 stay zero.
QByteArray writerHeader(const QString &text)
{
    QByteArray header(kWriterBytes, '\0');
    std::memcpy(header.data(), kWriterMagic, sizeof kWriterMagic);
    qToLittleEndian<quint16>(kWriterVersion, header.data() + 16);
    qToLittleEndian<quint16>(text.contains(QLatin1Char('[')) ? 1 : 0, header.data() + 18);
    qToLittleEndian<qint64>(QDateTime::currentSecsSinceEpoch(), header.data() + 20);
    return header;
}

void appendInt32(QByteArray &out, qint32 value)
{
    char bytes[4];
    qToLittleEndian<qint32>(value, bytes);
    out.append(bytes, 4);
}

} // namespace

void LoadBaseList(QStringList &target, bool folderPartMode, const QString &folder)
{
    const QString path = baseListFolder(folder) + QStringLiteral("BASE.LST");
    if (!common::FileExists(path))
        return;
    try {
        auto file = common::OpenFileStreamRetrying(path, QIODevice::ReadOnly);
        ReadBaseListEntries(*file, target, folderPartMode);
    } catch (const common::OrtivoError &) {
        // A base list that cannot be read leaves the list as far as it got.
    }
}

QString FolderPart(const QString &entry)
{
    // "data/[Main]" gives "data/"; a text without bracket is taken as a bare folder.
    const qsizetype bracket = entry.indexOf(QLatin1Char('['));
    if (bracket >= 0)
        return entry.left(bracket);
    return common::WithTrailingSeparator(entry);
}

QString DescriptionPart(const QString &entry)
{
    const qsizetype open = entry.indexOf(QLatin1Char('['));
    if (open < 0)
        return QString();
    QString description;
    // From "db/[A [old] x" this makes "A old": the inner '[' is skipped and the first ']' ends it.
    for (qsizetype i = open + 1; i < entry.size() && entry[i] != QLatin1Char(']'); ++i) {
        if (entry[i] != QLatin1Char('['))
            description += entry[i];
    }
    return description;
}

void WriteBaseList(const QString &path, const QStringList &entries)
{
    QByteArray out;
    appendInt32(out, static_cast<qint32>(entries.size()));
    for (const QString &entry : entries) {
        const std::string text = common::toWin1252(entry);
        QByteArray data = writerHeader(entry);
        data.append(text.data(), static_cast<qsizetype>(text.size()));
        // The length counts header and text: "db/" is stored with 39 + 3 = 42.
        appendInt32(out, static_cast<qint32>(data.size()));
        out.append(data);
    }
    // Writes to a temporary file that replaces the target at commit, so a failure before that
    // leaves the old list in place.
    QSaveFile file(path);
    // Cleared first, so that a value left by an earlier call is not reported as the reason.
    errno = 0;
    // The order matters: after a short write the commit is not tried, and the temporary file is
    // discarded.
    if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size() || !file.commit()) {
        const int error = errno != 0 ? errno : EIO; // Qt leaves the failing call's reason in errno
        throw common::OrtivoError(
            QStringLiteral("Die Datenbankliste \"%1\" kann nicht geschrieben werden: %2")
                .arg(path, common::SystemErrorText(error)),
            error);
    }
}

} // namespace dbmend
