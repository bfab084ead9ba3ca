#pragma once

#include "helpdoc.h"

#include "richview/rvdocument.h"

// Reading pages and topics and writing results, shared by the commands.
namespace helpdoc {

// Pages and index files larger than this are refused rather than read whole.
inline constexpr qint64 kMaxPageSize = 64LL * 1024 * 1024;

// Imports the page into the document; pictures are taken from the page's
// folder and must lie inside `pictureRoot`. Returns the importer's warnings.
// Raises common::OrtivoError for a file that cannot be read or is no page.
QStringList importPageInto(const QString &page, const QString &pictureRoot, richview::RvDocument &document);

// Loads a topic file completely; raises common::OrtivoError naming the file
// and the reason when it is no topic file or damaged.
void loadTopic(const QString &path, richview::RvDocument &document);

// Refuses an existing output without --force.
void checkOverwrite(const QString &path, const Options &options);

} // namespace helpdoc
