/*
 * Looks for the layout file one and then two levels above a program's folder and turns its lines
 * into three absolute folders. Parsing gives either a complete layout or none, so callers never
 * see a half-filled one. The running program's layout is read on first request and kept until it
 * ends.
 */
#include "platform/installlayout.h"

#include "platform/folders.h"

#include <QDir>
#include <QFile>
#include <QHash>

namespace platform {

namespace {

const QString kLayoutFile = QStringLiteral("share/ortivo/layout.ini");

// An empty result marks an unusable value, so a relative path later counts like a missing key.
// "/etc/ortivo" becomes "/etc/ortivo/".
QString absoluteFolder(const QString &value)
{
    if (!value.startsWith(QLatin1Char('/')))
        return QString();
    QString folder = QDir::cleanPath(value);
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

std::optional<InstalledLayout> parseLayout(QFile &file)
{
    QHash<QString, QString> values;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (line.startsWith(QLatin1Char('#')) || equals <= 0)
            continue;
        // A repeated key replaces the earlier value, even when the later one is unusable.
        values.insert(line.left(equals).trimmed(), absoluteFolder(line.mid(equals + 1).trimmed()));
    }
    InstalledLayout layout {values.value(QStringLiteral("konfiguration")), values.value(QStringLiteral("zustand")),
                            values.value(QStringLiteral("hilfe"))};
    if (layout.configFolder.isEmpty() || layout.stateFolder.isEmpty() || layout.helpFolder.isEmpty())
        return std::nullopt;
    return layout;
}

} // namespace

std::optional<InstalledLayout> readInstalledLayout(const QString &programFolder)
{
    for (const char *up : {"../", "../../"}) {
        QFile file(QDir::cleanPath(programFolder + QLatin1String(up) + kLayoutFile));
        // The first file that opens decides: when its content is rejected, the second place is not
        // tried.
        if (file.open(QIODevice::ReadOnly | QIODevice::Text))
            return parseLayout(file);
    }
    return std::nullopt;
}

const std::optional<InstalledLayout> &installedLayout()
{
    static const std::optional<InstalledLayout> layout = readInstalledLayout(applicationFolder());
    return layout;
}

} // namespace platform
