#pragma once

#include <QIODevice>
#include <QString>
#include <QStringList>

// "BASE.LST": the list of the suite's database folders (format in
// docs/formats/base-lst.md).
namespace dbmend {

// Longest entry data read in full; a longer length counts as damage.
constexpr int kMaxBaseListEntryBytes = 64 * 1024;

// Adds one item per entry of the base list in the folder (the program folder
// when none is given): the folder part in folder-part mode, else the whole
// entry text. A damaged file ends the reading; the items before stay.
void LoadBaseList(QStringList &target, bool folderPartMode, const QString &folder = QString());

// Reads the entries of an open base list; reading stops at the first damage.
void ReadBaseListEntries(QIODevice &file, QStringList &target, bool folderPartMode);

// The text before the first '[' as it is, or the whole text with trailing separator.
QString FolderPart(const QString &entry);

// The text between the first '[' and the next ']' (or the end); further '['
// are dropped.
QString DescriptionPart(const QString &entry);

// Writes a base list with the given entry texts ("folder/[description]").
// Raises common::OrtivoError when the file cannot be written.
void WriteBaseList(const QString &path, const QStringList &entries);

} // namespace dbmend
