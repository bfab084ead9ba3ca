/*
 * Holds one title for the whole process, created on first use, and answers with Qt's application
 * name while it is empty.
 */
#include "common/core/apptitle.h"

#include <QCoreApplication>

namespace common {

namespace {

QString &StoredTitle()
{
    static QString title;
    return title;
}

} // namespace

void SetApplicationTitle(const QString &title)
{
    StoredTitle() = title;
}

QString ApplicationTitle()
{
    return StoredTitle().isEmpty() ? QCoreApplication::applicationName() : StoredTitle();
}

} // namespace common
