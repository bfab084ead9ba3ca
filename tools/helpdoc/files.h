#pragma once

#include <QByteArray>
#include <QString>

// Reading and writing the tool's files with the system's reason in German
// when it fails. A written file goes through a temporary file beside it that
// takes its place only when every byte is written and on the disk, so a
// failure leaves what was there before (tools::saveFile, shared with adt).
namespace helpdoc {

// The whole file; raises common::OrtivoError for a file that cannot be read,
// is no plain file or is larger than `limit` bytes.
QByteArray readWholeFile(const QString &path, qint64 limit);

// Writes the bytes to `path`. Without `replace` an existing file is refused.
// A path that is a device or a pipe (also behind a symbolic link) is written
// directly, since it cannot be replaced.
void writeFileSafely(const QString &path, const QByteArray &bytes, bool replace);

// Raises common::OrtivoError unless the path names a folder: "Den Quellordner
// „…“ gibt es nicht.", the system's reason when it cannot be reached, or that
// it is no folder. `kind` names the folder ("Quellordner", "Hilfeordner").
void requireFolder(const QString &path, const QString &kind);

// A new empty folder beside `target` (same parent, hidden name) to build in,
// with the permissions `target` has or a new folder would get.
QString makeStagingFolder(const QString &target);

// Gives `to` (an empty folder) the files and folders of `from`: files as hard
// links where the file system allows, else as copies. Symbolic links are
// copied as links. Files are never changed in place afterwards (every write
// replaces a file), so the links leave `from` as it was.
void linkTree(const QString &from, const QString &to);

// Puts the staging folder in the target's place; an existing target moves
// to the staging folder's name, for the caller to remove.
void replaceFolder(const QString &staging, const QString &target);

} // namespace helpdoc
