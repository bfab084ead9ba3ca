/*
 * Tests whether paths name files or folders, creates missing folder chains, opens files with
 * retries and shortens paths for display. The tests rest on platform probes whose results keep a
 * missing entry apart from an inaccessible one. ForceDirectories and CreateDirectoryChain share
 * createChain and differ in the existence test and in whether the first failure stops the walk.
 * ForceFileDirectory drops the result, so a folder that could not be made shows only when the file
 * is opened.
 */
#include "common/core/files.h"

#include "common/core/errors.h"
#include "common/core/systemerror.h"
#include "platform/folders.h"
#include "platform/pathprobe.h"

#include <QDir>
#include <QThread>

#include <cerrno>

namespace common {

using platform::ProbeResult;

bool FileExists(const QString &path)
{
    switch (platform::probePath(path)) {
    case ProbeResult::File:
        return true;
    case ProbeResult::Folder:
    case ProbeResult::Missing:
        return false;
    case ProbeResult::Inaccessible:
        break;
    }
    // Only an inaccessible entry gets here: the probe could not settle it, so listedAsFile
    // decides.
    return platform::listedAsFile(path);
}

bool DirectoryExists(const QString &path)
{
    return platform::probePath(path) == ProbeResult::Folder;
}

bool DirectoryExistsEx(const QString &path, bool followLinks)
{
    const platform::LinkProbe link = platform::probeLink(path);
    if (link.entry == ProbeResult::Missing)
        return false;
    if (link.entry == ProbeResult::Inaccessible)
        return true;
    if (!link.isLink)
        return link.entry == ProbeResult::Folder;

    const ProbeResult target = platform::probePath(path);
    if (followLinks)
        return target == ProbeResult::Folder;
    // Here only a link to something that is no folder gives false. A link with a missing target is
    // thus a folder without followLinks, but not with it.
    return target == ProbeResult::Folder || target == ProbeResult::Missing
           || target == ProbeResult::Inaccessible;
}

QString WithTrailingSeparator(const QString &path)
{
    if (path.isEmpty() || path.endsWith(QLatin1Char('/')))
        return path;
    return path + QLatin1Char('/');
}

QString WithoutTrailingSeparator(const QString &path)
{
    if (path.endsWith(QLatin1Char('/')))
        return path.chopped(1);
    return path;
}

QString ApplicationFolder()
{
    return platform::applicationFolder();
}

namespace {

// The folder part of a path without trailing separator, or an empty text when
// the path has no folder part (a name relative to the current folder).
QString parentFolder(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QString();
    // Cutting at slash 0 would give an empty text, which means no folder part, so "/a" yields "/"
    // instead.
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

bool createFolder(const QString &path)
{
    // mkdir also fails when the folder is already there, for instance because another process has
    // just made it; the second test counts that as success.
    return QDir().mkdir(path) || DirectoryExists(path);
}

// Creates the missing folders of the chain, outermost first. With stopOnFailure
// the first folder that cannot be created ends the walk with false.
bool createChain(const QString &path, bool stopOnFailure,
                 bool (*exists)(const QString &))
{
    const QString folder = WithoutTrailingSeparator(path);
    if (folder.isEmpty() || exists(folder))
        return true;
    const QString parent = parentFolder(folder);
    // The root is its own parent, and without this stop the recursion would not end.
    if (parent == folder)
        return true;
    const bool parentReady = parent.isEmpty() || createChain(parent, stopOnFailure, exists);
    if (!parentReady && stopOnFailure)
        return false;
    // Without stopOnFailure the folder is tried even after a parent failed, yet the result stays
    // false. For "/a/b/c" with only "/a" present, "/a/b" is made first, then "/a/b/c".
    return createFolder(folder) && parentReady;
}

bool existsFollowingLinks(const QString &path)
{
    return DirectoryExistsEx(path, true);
}

} // namespace

bool ForceDirectories(const QString &path)
{
    if (path.isEmpty())
        throw EInOutError(QStringLiteral("Verzeichnis kann nicht erstellt werden"), 3);
    return createChain(path, true, existsFollowingLinks);
}

void CreateDirectoryChain(const QString &path)
{
    if (path.isEmpty())
        throw OrtivoError(QStringLiteral("Das Verzeichnis kann nicht erstellt werden"));
    createChain(path, false, DirectoryExists);
}

void ForceFileDirectory(const QString &filePath)
{
    const QString folder = parentFolder(filePath);
    if (!folder.isEmpty() && !DirectoryExists(folder))
        ForceDirectories(folder);
}

std::unique_ptr<QFile> OpenFileStreamRetrying(const QString &path, QIODevice::OpenMode mode,
                                              RetryPolicy policy)
{
    auto file = std::make_unique<QFile>(path);
    int error = 0;
    for (int attempt = 1;; ++attempt) {
        // ReadWrite contains the WriteOnly bit, so it creates the folder too; a plain ReadOnly
        // open never does.
        if (mode & QIODevice::WriteOnly)
            ForceFileDirectory(path);
        errno = 0;
        if (file->open(mode))
            return file;
        error = errno != 0 ? errno : EIO; // Qt leaves the failing call's reason in errno
        if (attempt >= policy.attempts)
            break;
        QThread::msleep(static_cast<unsigned long>(policy.pause.count()));
    }
    throw EInOutError(QStringLiteral("Die Datei \"%1\" kann nicht geöffnet werden: %2")
                          .arg(path, SystemErrorText(error)),
                      error);
}

namespace {

const QString kEllipsisFolder = QStringLiteral(".../");

// Removes the first folder of a folder part: "/a/b/" becomes "/.../b/",
// "/.../b/" becomes "/.../", and a part holding only one folder becomes empty.
QString withoutFirstFolder(QString folders)
{
    if (folders == QLatin1String("/"))
        return QString();
    const bool rooted = folders.startsWith(QLatin1Char('/'));
    if (rooted)
        folders.remove(0, 1);
    if (folders.startsWith(kEllipsisFolder))
        folders.remove(0, kEllipsisFolder.size());
    const qsizetype slash = folders.indexOf(QLatin1Char('/'));
    folders = slash < 0 ? QString() : kEllipsisFolder + folders.mid(slash + 1);
    if (rooted && !folders.isEmpty())
        folders.prepend(QLatin1Char('/'));
    return folders;
}

QString shortenedOnce(const QString &folders)
{
    // This extra step tries ".../" before the folder part vanishes altogether, which
    // withoutFirstFolder would do at once.
    if (folders == QLatin1String("/.../"))
        return kEllipsisFolder;
    return withoutFirstFolder(folders);
}

} // namespace

QString ShortenPathToWidth(const QString &path, const TextWidthMeasure &measure, int width)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    QString folders = path.left(slash + 1);
    const QString fileName = path.mid(slash + 1);
    QString result = path;
    // The width is measured before each cut, and a bare file name is returned unmeasured. With one
    // unit per character and width 12, "/data/work/x.txt" (16) becomes "/.../work/x.txt" (15),
    // then "/.../x.txt" (10), which fits.
    while (!folders.isEmpty()) {
        if (measure(result) <= width)
            break;
        folders = shortenedOnce(folders);
        result = folders + fileName;
    }
    return result;
}

} // namespace common
