#pragma once

#include <QString>
#include <QStringList>

// Where the help content lives. Nothing is cached: every call works the
// value out anew from the program's folder and command line.
//
//   HelpFolder(arguments)       program folder + "helpview_sys/" (an installed copy:
//                               the help folder of its layout), or program folder +
//                               the first argument with a trailing '/'; an argument
//                               that is already an absolute path is used as it is
//   TopicIndexPath(folder)      folder + "idx/idx.Tree", creating "idx/" on each call
//   TopicDocumentPath(folder, id) folder + id + ".rvf", empty for an id leading outside
namespace helpview {

// The help folder for the program's arguments (arguments[0] is the program).
QString HelpFolder(const QStringList &arguments, const QString &applicationFolder);
QString HelpFolder(const QStringList &arguments);

// The topic index file of the help folder. Creates the folder "idx/" and its
// missing parents each time; a failure to create them is not reported.
QString TopicIndexPath(const QString &helpFolder);

// The topic document of a document id: the help folder, the id, ".rvf". The
// id may name a subfolder ("kapitel/seite"; a backslash counts as '/'). An id
// that is absolute or climbs out with ".." gives an empty path: such a topic
// counts as missing and nothing outside the help folder is read.
QString TopicDocumentPath(const QString &helpFolder, const QString &documentId);

} // namespace helpview
