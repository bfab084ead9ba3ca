/*
 * Decides where the program keeps its files and wraps the system calls for handling them. Folder
 * lookups prefer an environment variable or the installed layout and otherwise fall back to fixed
 * or per-user places. Write access is tested anew on each call, so an answer can change while the
 * program runs. The file operations report failure as false, except startWritingBack, which
 * reports nothing.
 */
#include "platform/folders.h"

#include "platform/installlayout.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

QString environmentPath(const char *name)
{
    return QDir::cleanPath(qEnvironmentVariable(name));
}

QString xdgDataHome()
{
    const QString xdg = environmentPath("XDG_DATA_HOME");
    // A value of "." counts as unset, so data does not land in the current folder.
    if (!xdg.isEmpty() && xdg != QLatin1String("."))
        return xdg;
    return QDir::homePath() + QStringLiteral("/.local/share");
}

QString withSeparator(QString path)
{
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}

} // namespace

QString specialFolderPath(SpecialFolder folder)
{
    // An override is taken without testing write access. After it come the layout's state folder,
    // for CommonAppData only, then /var/lib and last the user's data folder.
    const char *override = folder == SpecialFolder::CommonAppData ? "ORTIVO_COMMON_APPDATA"
                                                                   : "ORTIVO_COMMON_DOCUMENTS";
    if (qEnvironmentVariableIsSet(override) && !qEnvironmentVariableIsEmpty(override))
        return environmentPath(override);
    const auto &layout = installedLayout();
    if (layout && folder == SpecialFolder::CommonAppData && isWritableFolder(layout->stateFolder))
        return QDir::cleanPath(layout->stateFolder);
    if (isWritableFolder(QStringLiteral("/var/lib")))
        return QStringLiteral("/var/lib");
    return xdgDataHome();
}

QString tempPath()
{
    return QDir::cleanPath(QDir::tempPath());
}

QString applicationFilePath()
{
    const QFileInfo self(QStringLiteral("/proc/self/exe"));
    // Resolves the link to the running binary; the result is empty if that file no longer exists.
    return self.canonicalFilePath();
}

QString applicationFolder()
{
    return withSeparator(QFileInfo(applicationFilePath()).absolutePath());
}

QString userConfigFolder()
{
    QString base = environmentPath("XDG_CONFIG_HOME");
    if (base.isEmpty() || base == QLatin1String("."))
        base = QDir::homePath() + QStringLiteral("/.config");
    return withSeparator(base + QStringLiteral("/ortivo"));
}

bool isWritableFolder(const QString &folder)
{
    const QByteArray native = QFile::encodeName(folder);
    // Creating files in a folder needs both write and search permission, hence X_OK as well.
    return ::access(native.constData(), W_OK | X_OK) == 0;
}

QString configFolder()
{
    const auto &layout = installedLayout();
    return layout ? layout->configFolder : applicationFolder();
}

QString defaultHelpFolder()
{
    const auto &layout = installedLayout();
    return layout ? layout->helpFolder : applicationFolder() + QStringLiteral("helpview_sys/");
}

QString programDataFolder()
{
    const QString own = configFolder();
    if (isWritableFolder(own))
        return own;
    const QString user = userConfigFolder();
    // Only the per-user folder is created on demand.
    QDir().mkpath(user);
    return user;
}

bool ensurePrivateFolder(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    ::mkdir(native.constData(), 0700);
    struct stat info {};
    // An existing folder makes mkdir fail, so this check decides. lstat does not follow links, so
    // a link to a folder is refused, as is another user's folder.
    if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        return false;
    // A folder of mode 0755 has 055 left under the mask and is narrowed to 0700.
    if ((info.st_mode & 077) != 0 && ::chmod(native.constData(), 0700) != 0)
        return false;
    return true;
}

bool syncToDisk(QFile &file)
{
    // Covers only what the kernel has received; data still in QFile's buffer must be flushed
    // first.
    return ::fsync(file.handle()) == 0;
}

bool syncFileToDisk(const QString &fileName)
{
    const int fd = ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

void startWritingBack(const QString &fileName)
{
    const int fd = ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    ::close(fd);
}

bool linkFile(const QString &existing, const QString &newName)
{
    // Unlike a rename, link fails when the new name exists, so nothing is overwritten.
    return ::link(QFile::encodeName(existing).constData(), QFile::encodeName(newName).constData()) == 0;
}

bool takeOverOwnerAndMode(const QString &model, const QString &file)
{
    struct stat status {};
    const QByteArray path = QFile::encodeName(file);
    if (::stat(QFile::encodeName(model).constData(), &status) != 0)
        return false;
    // Only the superuser may give a file away; others keep it, as cp -p does.
    if (::chown(path.constData(), status.st_uid, status.st_gid) != 0
        && ::chown(path.constData(), static_cast<uid_t>(-1), status.st_gid) != 0 && errno != EPERM)
        return false;
    // The mode comes last because chown can clear the set-id bits. The mask removes the file type:
    // 0100644 becomes 0644.
    return ::chmod(path.constData(), status.st_mode & 07777) == 0;
}

bool renameFile(const QString &from, const QString &to)
{
    // Replaces an existing target in one step, but fails across file systems.
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

unsigned currentUserId()
{
    return static_cast<unsigned>(::getuid());
}


} // namespace platform
