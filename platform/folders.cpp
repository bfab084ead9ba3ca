#include "platform/folders.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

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
    const char *override = folder == SpecialFolder::CommonAppData ? "ORTIVO_COMMON_APPDATA"
                                                                   : "ORTIVO_COMMON_DOCUMENTS";
    if (qEnvironmentVariableIsSet(override) && !qEnvironmentVariableIsEmpty(override))
        return environmentPath(override);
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
    return ::access(native.constData(), W_OK | X_OK) == 0;
}

QString programDataFolder()
{
    const QString own = applicationFolder();
    if (isWritableFolder(own))
        return own;
    const QString user = userConfigFolder();
    QDir().mkpath(user);
    return user;
}

bool ensurePrivateFolder(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    ::mkdir(native.constData(), 0700);
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        return false;
    if ((info.st_mode & 077) != 0 && ::chmod(native.constData(), 0700) != 0)
        return false;
    return true;
}

bool syncToDisk(QFile &file)
{
    return ::fsync(file.handle()) == 0;
}

unsigned currentUserId()
{
    return static_cast<unsigned>(::getuid());
}


} // namespace platform
