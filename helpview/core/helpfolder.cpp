/*
 * Works out the paths of the help content as plain strings: first the help folder, then the topic
 * index and the documents inside it. The results are joined without adding a separator, so folders
 * passed in must end in '/'. Only TopicIndexPath touches the disk.
 */
#include "helpview/core/helpfolder.h"

#include "common/core/files.h"
#include "platform/folders.h"

namespace helpview {

QString HelpFolder(const QStringList &arguments, const QString &applicationFolder)
{
    const QString argument = arguments.size() > 1 ? arguments.at(1) : QString();
    if (argument.isEmpty())
        return applicationFolder + QStringLiteral("helpview_sys/");
    if (argument.startsWith(QLatin1Char('/')))
        return common::WithTrailingSeparator(argument);
    return applicationFolder + common::WithTrailingSeparator(argument);
}

QString HelpFolder(const QStringList &arguments)
{
    if (arguments.value(1).isEmpty())
        return platform::defaultHelpFolder();
    return HelpFolder(arguments, common::ApplicationFolder());
}

QString TopicIndexPath(const QString &helpFolder)
{
    const QString folder = helpFolder + QStringLiteral("idx/");
    common::CreateDirectoryChain(folder);
    return folder + QStringLiteral("idx.Tree");
}

QString TopicDocumentPath(const QString &helpFolder, const QString &documentId)
{
    const QString id = QString(documentId).replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Backslashes are already converted here, so an id starting with one is refused too.
    if (id.startsWith(QLatin1Char('/')))
        return QString();
    // Only a whole part equal to ".." is refused: "kap/../x" gives an empty path, while "..x" is
    // an ordinary name.
    for (const QStringView part : QStringView(id).split(QLatin1Char('/'))) {
        if (part == QLatin1String(".."))
            return QString();
    }
    return helpFolder + id + QStringLiteral(".rvf");
}

} // namespace helpview
