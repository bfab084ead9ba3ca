/*
 * Turns errno values into German user text, sorts out those that the machine causes, and digs the
 * value out of a caught exception. The three functions do not call each other but fit together:
 * SystemErrorOf yields a number the other two accept. Its 0 for an exception without a code makes
 * IsEnvironmentError return false.
 */
#include "common/core/systemerror.h"

#include "common/core/errors.h"

#include <cerrno>
#include <cstring>
#include <system_error>

namespace common {

QString SystemErrorText(int error)
{
    switch (error) {
    case ENOSPC: return QStringLiteral("kein Platz mehr auf dem Datenträger");
    case EDQUOT: return QStringLiteral("das Speicherkontingent des Benutzers ist erschöpft");
    case EROFS: return QStringLiteral("das Dateisystem ist schreibgeschützt");
    case EACCES: return QStringLiteral("keine Berechtigung");
    case EPERM: return QStringLiteral("der Vorgang ist nicht erlaubt");
    case EIO: return QStringLiteral("Ein-/Ausgabefehler des Datenträgers");
    case EFBIG: return QStringLiteral("die Datei wäre größer, als das System erlaubt");
    case ENOENT: return QStringLiteral("die Datei oder das Verzeichnis gibt es nicht");
    case ENOTDIR: return QStringLiteral("ein Teil des Pfades ist kein Verzeichnis");
    case EISDIR: return QStringLiteral("das ist ein Verzeichnis");
    case EEXIST: return QStringLiteral("die Datei gibt es schon");
    case ENOTEMPTY: return QStringLiteral("das Verzeichnis ist nicht leer");
    case EBUSY: return QStringLiteral("die Datei ist belegt");
    case ETXTBSY: return QStringLiteral("die Datei wird gerade ausgeführt");
    case ENAMETOOLONG: return QStringLiteral("der Name ist zu lang");
    case ELOOP: return QStringLiteral("zu viele symbolische Verweise");
    case EMFILE:
    case ENFILE: return QStringLiteral("zu viele offene Dateien");
    case ENOMEM: return QStringLiteral("nicht genug Arbeitsspeicher");
    case EXDEV: return QStringLiteral("die Pfade liegen auf verschiedenen Dateisystemen");
    case EMLINK: return QStringLiteral("zu viele Verweise auf die Datei");
    case ESTALE: return QStringLiteral("die Netzwerkdatei ist nicht mehr gültig");
    // EWOULDBLOCK has the same value as EAGAIN on Linux, so a separate case for it would not
    // compile.
    case EAGAIN: return QStringLiteral("die Ressource ist vorübergehend nicht verfügbar");
    case EINVAL: return QStringLiteral("ungültiges Argument");
    case EBADF: return QStringLiteral("die Datei ist nicht (mehr) geöffnet");
    case EPIPE: return QStringLiteral("der Empfänger hat die Verbindung geschlossen");
    default:
        // The C library's text goes in last, so a percent sign in it is not taken for a
        // placeholder.
        return QStringLiteral("Systemfehler %1: %2").arg(error).arg(QString::fromLocal8Bit(std::strerror(error)));
    }
}

bool IsEnvironmentError(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EROFS:
    case EACCES:
    case EPERM:
    case EIO:
    case EFBIG:
        return true;
    // Errors with a text of their own above, such as ENOENT or EBUSY, also end here, as does 0.
    default:
        return false;
    }
}

int SystemErrorOf(const std::exception &error)
{
    if (const auto *own = dynamic_cast<const OrtivoError *>(&error))
        return own->systemError();
    // Codes of other categories are not errno values. A std::ios_base::failure, for example,
    // usually has the iostream category, whose code 1 would otherwise read as EPERM.
    if (const auto *system = dynamic_cast<const std::system_error *>(&error))
        return system->code().category() == std::generic_category()
                       || system->code().category() == std::system_category()
                   ? system->code().value()
                   : 0;
    return 0;
}

} // namespace common
