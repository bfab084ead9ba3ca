/*
 * Keeps two process-wide strings whose accessors return references, so callers can change them.
 */
#include "dbmend/core/runstate.h"

namespace dbmend {

QString &ExpertPath()
{
    static QString path;
    return path;
}

QString &RunStamp()
{
    static QString stamp = QStringLiteral("Unbekannt");
    return stamp;
}

} // namespace dbmend
