#pragma once

#include <QString>
#include <QStringList>

namespace dbmend {

// True when the entry text names an existing folder that holds "db.md5"
// (the text is used as it stands, so folder-part entries end in '/').
bool IsDatabaseFolder(const QString &entry);

// The folder an entry selects: its folder part as an absolute, canonical
// path with trailing separator.
QString AbsoluteDatabaseFolder(const QString &entry);

// The table files (".adt" in any letter case) of the folder, in the order the
// file system lists them: ordinary files only, no hidden ones, names without
// folder. An empty folder text or a folder that cannot be listed gives none.
QStringList EnumerateTables(const QString &folder);

} // namespace dbmend
