/*
 * Decides whether an entry names a database folder, resolves an entry to one full path and lists
 * the tables of a folder.
 */
#include "dbmend/core/databasefolder.h"

#include "common/core/files.h"
#include "dbmend/core/baselist.h"
#include "platform/pathprobe.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dirent.h>

namespace dbmend {

bool IsDatabaseFolder(const QString &entry)
{
    return common::DirectoryExists(entry) && common::FileExists(entry + QStringLiteral("db.md5"));
}

QString AbsoluteDatabaseFolder(const QString &entry)
{
    const QString folder = FolderPart(entry);
    const QFileInfo info(folder);
    // The canonical path is empty when the folder does not exist; the absolute path then takes its
    // place, so the result is still a full path.
    const QString canonical = info.canonicalFilePath();
    return common::WithTrailingSeparator(canonical.isEmpty() ? info.absoluteFilePath() : canonical);
}

namespace {

bool isTableName(const QString &name)
{
    // The dot test drops "." and ".." along with hidden files; "KUNDEN.ADT" passes.
    return !name.startsWith(QLatin1Char('.')) && name.size() > 4
           && name.endsWith(QLatin1String(".adt"), Qt::CaseInsensitive);
}

} // namespace

QStringList EnumerateTables(const QString &folder)
{
    QStringList tables;
    if (folder.isEmpty())
        return tables;
    const QString prefix = common::WithTrailingSeparator(folder);
    DIR *dir = ::opendir(QFile::encodeName(prefix).constData());
    if (!dir)
        return tables;
    while (const dirent *entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        // The name is tested first, so the file system is probed only for entries that look like
        // tables.
        if (isTableName(name) && platform::probePath(prefix + name) == platform::ProbeResult::File)
            tables.append(name);
    }
    ::closedir(dir);
    return tables;
}

} // namespace dbmend
