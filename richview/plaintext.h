#pragma once

#include <QString>
#include <QTextDocument>

// A topic document as plain text, for reading and for comparing: one line per
// paragraph; a table row is one line with its cells separated by TAB; list
// items keep their bullet or number, nested items are indented by two
// spaces per level; pictures leave nothing; the text ends with a line break
// (an empty document gives an empty text).
namespace richview {

QString PlainTextOf(const QTextDocument &document);

} // namespace richview
