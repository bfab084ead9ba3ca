#pragma once

#include <QString>

namespace platform {

// What one look at a path in the file system found.
enum class ProbeResult {
    Missing,       // no such entry, a path component is missing or not a folder, or the name is invalid
    File,          // an ordinary file or another non-folder entry
    Folder,
    Inaccessible,  // the entry could not be examined (for example no search permission)
};

// Examines the path itself (links are not followed).
struct LinkProbe {
    ProbeResult entry;      // kind of the entry, a link counting as File
    bool isLink = false;
};

// Follows symbolic links.
ProbeResult probePath(const QString &path);
LinkProbe probeLink(const QString &path);

// The errno value with which looking at the path fails (links followed):
// 0 when it can be looked at, ENOENT when it is not there, EACCES when a
// folder on the way cannot be entered.
int statError(const QString &path);

// Looks the name up in its parent folder's listing: used when probing failed
// for a reason other than absence. True when found and not a folder.
bool listedAsFile(const QString &path);

// Who besides root and the current user could change the entry.
enum class WriteAccess {
    Private,        // owned by root or the current user, not writable by group or others
    ForeignOwner,   // owned by another user
    SharedWritable, // writable by the group or by everyone
    Missing,
};

// Looks at the entry itself and at the folder that holds it.
WriteAccess writeAccessOf(const QString &path);

} // namespace platform
