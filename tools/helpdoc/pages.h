#pragma once

#include "helpdoc.h"

#include "richview/rvdocument.h"

// Reading pages and topics and writing results, shared by the commands.
namespace helpdoc {

// Pages and index files larger than this are refused rather than read whole.
inline constexpr qint64 kMaxPageSize = 64LL * 1024 * 1024;

// What importing a page gave besides the document.
struct ImportedPage {
    QByteArray sha256;        // of the page's bytes as read, hexadecimal
    QStringList warnings;     // pictures left out, links that the viewer does not follow
    QStringList pictureFiles; // absolute paths of the picture files read
};

// Imports the page into the document; pictures are taken from the page's
// folder and must lie inside `pictureRoot`. Links stay links, or become
// plain text with options.linksAsText. Raises common::OrtivoError for a file
// that cannot be read or is no page.
ImportedPage importPageInto(const QString &page, const QString &pictureRoot, richview::RvDocument &document,
                            const Options &options);

// The warning for a topic with links, or an empty text when it has none.
QString linkWarning(const QStringList &targets);

// Loads a topic file completely; raises common::OrtivoError naming the file
// and the reason when it is no topic file or damaged.
void loadTopic(const QString &path, richview::RvDocument &document);

// Refuses an existing output without --force.
void checkOverwrite(const QString &path, const Options &options);

} // namespace helpdoc
