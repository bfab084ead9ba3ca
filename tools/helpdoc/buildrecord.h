#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

#include <optional>

// The record `helpdoc build` leaves in the help folder it made
// (docs/formats/helpdoc-build.md). It marks the folder as the tool's own, so a
// later build brings it up to date without --force, and says from which page
// and pictures each topic was made, so only changed pages are converted again.
namespace helpdoc {

inline const QString kBuildRecordName = QStringLiteral(".helpdoc-build.json");

// Raised whenever pages are converted differently (importer, topic file
// writer), so that the next build converts every page again.
inline constexpr int kConversionRevision = 1;

struct BuiltTopic {
    QString source;                  // the page, relative to the source folder
    QByteArray sha256;               // of the page's bytes, as hexadecimal text
    QMap<QString, QByteArray> pictures; // picture file relative to the source folder -> SHA-256
};

struct BuildRecord {
    QString tool;                    // the helpdoc version that built the folder
    int conversion = 0;              // kConversionRevision of that helpdoc
    QString links;                   // "keep" or "text"
    QMap<QString, BuiltTopic> topics; // topic file relative to the help folder -> how it was made

    QByteArray toJson() const;
};

// The record of the folder; nothing when the folder holds none or one that
// cannot be read as a record.
std::optional<BuildRecord> readBuildRecord(const QString &folder);

// The SHA-256 of the bytes as lower-case hexadecimal text.
QByteArray sha256Hex(const QByteArray &bytes);

} // namespace helpdoc
