/*
 * Classifies paths with stat and lstat, keeping "nothing there" apart from "cannot tell", and
 * judges from owner and mode bits who could change an entry. Nothing is cached, so an answer holds
 * only for the moment of the call.
 */
#include "platform/pathprobe.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

bool meansMissing(int error)
{
    return error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG || error == ELOOP
           || error == EINVAL;
}

// Reads errno, so it has to run directly after the stat call that produced rc; info counts only
// when rc is 0.
ProbeResult fromStat(int rc, const struct stat &info)
{
    if (rc != 0)
        return meansMissing(errno) ? ProbeResult::Missing : ProbeResult::Inaccessible;
    return S_ISDIR(info.st_mode) ? ProbeResult::Folder : ProbeResult::File;
}

} // namespace

ProbeResult probePath(const QString &path)
{
    if (path.isEmpty())
        return ProbeResult::Missing;
    struct stat info {};
    const QByteArray native = QFile::encodeName(path);
    return fromStat(::stat(native.constData(), &info), info);
}

LinkProbe probeLink(const QString &path)
{
    if (path.isEmpty())
        return {ProbeResult::Missing, false};
    struct stat info {};
    const QByteArray native = QFile::encodeName(path);
    const int rc = ::lstat(native.constData(), &info);
    // lstat describes the link itself, so a link to a folder, or one whose target is gone, gives
    // File with isLink set.
    return {fromStat(rc, info), rc == 0 && S_ISLNK(info.st_mode)};
}

int statError(const QString &path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? 0 : errno;
}

bool listedAsFile(const QString &path)
{
    const QFileInfo info(path);
    const QByteArray folder = QFile::encodeName(info.path());
    const QByteArray name = QFile::encodeName(info.fileName());
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return false;
    bool found = false;
    while (const dirent *entry = ::readdir(dir)) {
        if (name == entry->d_name) {
            // The type comes from the listing, so the entry itself need not be examined; a link to
            // a folder counts as a file here.
            found = entry->d_type != DT_DIR;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

namespace {

WriteAccess entryAccess(const QByteArray &native)
{
    struct stat info {};
    if (::stat(native.constData(), &info) != 0)
        return WriteAccess::Missing;
    // The owner is tested before the mode: another user's file with mode 0666 is ForeignOwner, not
    // SharedWritable.
    if (info.st_uid != 0 && info.st_uid != ::getuid())
        return WriteAccess::ForeignOwner;
    if (info.st_mode & (S_IWGRP | S_IWOTH))
        return WriteAccess::SharedWritable;
    return WriteAccess::Private;
}

} // namespace

WriteAccess writeAccessOf(const QString &path)
{
    const QFileInfo info(path);
    const WriteAccess own = entryAccess(QFile::encodeName(info.absoluteFilePath()));
    if (own != WriteAccess::Private)
        return own;
    // Whoever can write to the folder can replace the entry, so a 0644 file in a 0777 folder is
    // SharedWritable.
    const WriteAccess folder = entryAccess(QFile::encodeName(info.absolutePath()));
    return folder == WriteAccess::Missing ? WriteAccess::Private : folder;
}

} // namespace platform
