#pragma once

#include <QByteArray>
#include <QString>

// The topic index as authors save it. The viewer reads the index in
// Windows-1252; editors on Linux save UTF-8, often with a byte-order mark.
// A build turns such an index into the Windows-1252 bytes the viewer reads.
namespace helpdoc {

struct IndexConversion {
    QByteArray windows1252; // the index as the viewer reads it, when error is empty
    bool wasUtf8 = false;   // the source was UTF-8 (a byte-order mark or non-ASCII UTF-8)
    QString error;          // "Zeile 3, Spalte 7: …" for a character Windows-1252 lacks
};

// The source index in Windows-1252. A byte-order mark or bytes that are valid
// UTF-8 with characters beyond ASCII make it UTF-8; any other bytes are taken
// as Windows-1252 already.
IndexConversion convertSourceIndex(const QByteArray &bytes);

// True when an index the viewer reads as Windows-1252 was saved as UTF-8: it
// starts with a byte-order mark, or is valid UTF-8 and holds characters
// beyond ASCII, which the viewer would show as "Ã¼" for "ü".
bool isUtf8InWindows1252Clothing(const QByteArray &bytes);

} // namespace helpdoc
