#pragma once

#include <QFile>
#include <QString>

namespace platform {

// The machine-wide folders the programs know by their Windows folder numbers.
enum class SpecialFolder {
    CommonAppData = 35,
    CommonDocuments = 46,
};

// Path of a special folder, without trailing separator; it may not exist yet.
// $ORTIVO_COMMON_APPDATA / $ORTIVO_COMMON_DOCUMENTS override; else, for the
// common application data of an installed copy, its state folder
// (/var/lib/ortivo) when it can be written; else /var/lib when it can be
// written, else $XDG_DATA_HOME.
QString specialFolderPath(SpecialFolder folder);

// Folder for temporary files (honours TMPDIR), without trailing separator.
QString tempPath();

// Full path of the running program file and its folder (with trailing '/').
QString applicationFilePath();
QString applicationFolder();

// Per-user settings folder $XDG_CONFIG_HOME/ortivo/ (with trailing '/').
QString userConfigFolder();

// True when a file can be created inside the folder.
bool isWritableFolder(const QString &folder);

// The folder of the administrator's files (BASE.LST, SERVER.INI) "beside the
// program": the configuration folder of an installed copy (/etc/ortivo/),
// else the program's own folder. With trailing '/'.
QString configFolder();

// The help folder the viewer opens without an argument: the installed help
// (/usr/share/ortivo/helpview_sys/), else "helpview_sys/" beside the program.
QString defaultHelpFolder();

// The folder where a program keeps files "beside itself": configFolder()
// when that can be written, else the per-user settings folder (created on
// demand).
QString programDataFolder();

// Creates the folder with access for the current user only (mode 0700) or
// accepts an existing one when it is a real folder (no link) owned by the
// current user and closed to others (tightening its mode when needed).
// False when the folder cannot be made private; nothing may be written then.
bool ensurePrivateFolder(const QString &path);

// Forces the file's written data onto the disk.
bool syncToDisk(QFile &file);

// Opens the named file and forces its data onto the disk.
bool syncFileToDisk(const QString &fileName);

// Starts writing the named file's changed data to the disk without waiting
// for it, so that a later syncFileToDisk has little left to do. Does nothing
// when the file cannot be opened.
void startWritingBack(const QString &fileName);

// Gives an existing file a second name (a hard link). False where the file
// system refuses, e.g. when the new name lies on another file system.
bool linkFile(const QString &existing, const QString &newName);

// Gives the file the access mode, and as far as the user may, the owner and
// group of the model file, as a copy that replaces the model should have.
// False when the model cannot be read or the mode cannot be set.
bool takeOverOwnerAndMode(const QString &model, const QString &file);

// Renames a file, replacing the target. False when that is not possible,
// e.g. across file systems.
bool renameFile(const QString &from, const QString &to);

// The numeric id of the current user, for per-user names.
unsigned currentUserId();

} // namespace platform
