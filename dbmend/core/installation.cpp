/*
 * Builds the path of a subfolder under a special folder and tries to create it.
 */
#include "dbmend/core/installation.h"

#include "common/core/errors.h"
#include "common/core/files.h"

namespace dbmend {

QString GetCommonFolder(platform::SpecialFolder folder, const QString &subfolder)
{
    const QString base = platform::specialFolderPath(folder);
    // Without a special folder the application folder itself is the result, and the subfolder name
    // is not appended.
    QString result = common::ApplicationFolder();
    if (!base.isEmpty())
        result = common::WithTrailingSeparator(common::WithTrailingSeparator(base) + subfolder);
    try {
        common::CreateDirectoryChain(result);
    } catch (const common::OrtivoError &) {
        // The folder is optional here: callers find out when they use it.
    }
    return result;
}

QString InstallationFolder()
{
    return GetCommonFolder(platform::SpecialFolder::CommonAppData,
                           QStringLiteral("Ortivo-Installation"));
}

} // namespace dbmend
