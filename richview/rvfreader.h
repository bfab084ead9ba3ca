#pragma once

#include "richview/rvdocument.h"

#include <QByteArrayView>
#include <QIODevice>
#include <QTextCursor>

// Reading topic files (docs/formats/rvf.md). Reading is bounded by the data:
// every count and length is checked against the bytes that remain, tables are
// nested at most rvf::kMaxTableDepth deep, and unknown chunks, operations and
// properties are skipped. A file that breaks off or is damaged part-way leaves
// what was read before the damage in the document.
namespace richview {

struct RvfReadResult {
    bool ok = false;
    QString error;                  // German text when !ok
    int majorVersion = 0;
    int minorVersion = 0;
    int paragraphs = 0;
    int pictures = 0;               // picture occurrences in the text
    int tables = 0;
};

// Reads the topic file's bytes into the document at the cursor's position.
// The document's pictures, properties and styles are added to.
RvfReadResult ReadRvf(QByteArrayView data, RvDocument &document, QTextCursor cursor);

// Empties the document, then reads the file into it.
RvfReadResult LoadRvfFile(const QString &path, RvDocument &document);

// True when the bytes start with the topic file signature.
bool LooksLikeRvf(QByteArrayView data);

} // namespace richview
