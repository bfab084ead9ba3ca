/*
 * Turns a name into an icon by falling back step by step, from a file's own icon over the theme's
 * MIME icon to the generic file icon, and renders it as a pixmap. Results are cached by pixel size
 * and name.
 */
#include "common/ui/systemicons.h"

#include <QFileIconProvider>
#include <QFileInfo>
#include <QHash>
#include <QIcon>
#include <QMimeDatabase>

namespace common {

namespace {

QIcon IconForName(const QString &name)
{
    static const QFileIconProvider provider;
    bool isNumber = false;
    name.toInt(&isNumber);
    if (isNumber || name.isEmpty())
        return provider.icon(QAbstractFileIconProvider::File);
    const QFileInfo info(name);
    if (info.isAbsolute() && info.exists())
        return provider.icon(info);

    // The MIME lookup needs a file name with an extension: "pdf" and ".pdf" both become
    // "file.pdf", while "report.pdf" stays.
    QString pattern = name;
    if (!pattern.contains(QLatin1Char('.')))
        pattern.prepend(QLatin1String("file."));
    else if (pattern.startsWith(QLatin1Char('.')))
        pattern.prepend(QLatin1String("file"));
    // Matches by name alone, so no such file has to exist.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(pattern, QMimeDatabase::MatchExtension);
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(type.genericIconName());
    if (icon.isNull())
        icon = provider.icon(QAbstractFileIconProvider::File);
    return icon;
}

} // namespace

QPixmap SystemIconPixmap(const QString &name, bool small, qreal dpiScale)
{
    static QHash<QString, QPixmap> cache;
    // At a scale of 1.25 a small icon has 20 pixels, and the key for "pdf" is "20|pdf".
    const int size = qRound((small ? 16 : 32) * dpiScale);
    const QString key = QString::number(size) + QLatin1Char('|') + name;
    const auto found = cache.constFind(key);
    if (found != cache.constEnd())
        return *found;
    QPixmap pixmap = IconForName(name).pixmap(size, size);
    // QIcon does not enlarge a source that is too small, so the pixmap is scaled here.
    if (!pixmap.isNull() && pixmap.width() != size)
        pixmap = pixmap.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // Dropping everything at once bounds the cache to 257 pixmaps.
    if (cache.size() > 256)
        cache.clear();
    cache.insert(key, pixmap);
    return pixmap;
}

} // namespace common
