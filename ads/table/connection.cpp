/*
 * Passes the display settings through to engineSettings(), so these methods keep nothing in the
 * TAdsSettings object, and holds a connection's path and its connected flag, which can be set only
 * while the folder exists.
 */
#include "ads/connection.h"

#include "ads/error.h"
#include "ads/record/value.h"
#include "common/core/files.h"

namespace ads {

void TAdsSettings::SetDateFormat(const QString &format)
{
    engineSettings().dateFormat = format;
}

QString TAdsSettings::DateFormat() const
{
    return engineSettings().dateFormat;
}

void TAdsSettings::SetNumDecimals(int decimals)
{
    engineSettings().decimals = decimals;
}

int TAdsSettings::NumDecimals() const
{
    return engineSettings().decimals;
}

void TAdsSettings::SetShowDeleted(bool show)
{
    engineSettings().showDeleted = show;
}

bool TAdsSettings::ShowDeleted() const
{
    return engineSettings().showDeleted;
}

void TAdsConnection::SetConnectPath(const QString &path)
{
    // The folder check was made for the old path, so a different one ends the connection; the same
    // path keeps it.
    if (path != path_)
        connected_ = false;
    path_ = path;
}

void TAdsConnection::SetIsConnected(bool connected)
{
    // Throws before connected_ is assigned, so a refused attempt leaves the flag unchanged.
    if (connected && !common::DirectoryExists(path_)) {
        throw EADSDatabaseError(AE_FOLDER_NOT_FOUND,
                                QStringLiteral("Die Verbindung zur Datenbank \"%1\" kann nicht hergestellt werden: "
                                               "der Ordner existiert nicht.")
                                    .arg(path_));
    }
    connected_ = connected;
}

} // namespace ads
