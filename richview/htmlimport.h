#pragma once

#include "richview/rvdocument.h"

#include <QBuffer>
#include <QStringList>

// Importing HTML and Markdown into topic documents.
//
//   TRvHtmlImporter importer;                 // DefaultFontName "Verdana"
//   importer.setPictureFolder(folderOfPage, sourceRoot);
//   importer.ImportHtml(html, document);      // or ImportMarkdown(markdown, document)
//   importer.warnings();                      // pictures left out, with the reason
//
// Pictures referenced by a relative path (a backslash counts as '/') are
// embedded under that path with '/' when they lie inside the source root; "data:" pictures are decoded. Addresses of other computers,
// absolute paths and files outside the root are never read: such a picture
// shows a small placeholder and is named in the warnings. Scripts, style
// sheets and other linked resources are never loaded.
namespace richview {

class TRvHtmlImporter {
public:
    QString DefaultFontName = QStringLiteral("Verdana");
    double DefaultFontSize = 10;

    // Relative picture paths are taken from `folder`; pictures must lie inside
    // `root` (the folder itself when empty). Without a folder no file is read.
    void setPictureFolder(const QString &folder, const QString &root = QString());

    // Replaces the document's content with the imported text.
    void ImportHtml(const QString &html, RvDocument &document);
    void ImportMarkdown(const QString &markdown, RvDocument &document);

    const QStringList &warnings() const { return warnings_; }

    // The picture files the last import read or missed inside the picture
    // folder, as absolute paths in the order first asked for.
    const QStringList &pictureFiles() const { return pictureFiles_; }

private:
    void prepare(RvDocument &document);
    void embedPictures(RvDocument &document);
    std::optional<Picture> resolvePicture(const QString &name);

    QString folder_;
    QString root_;
    QStringList warnings_;
    QStringList pictureFiles_;
};

// The targets of the hypertext links in the document, each once, in text order.
QStringList LinkTargets(const QTextDocument &document);

// Makes every hypertext link plain text: no target, no link colour, no underline.
void LinksToText(QTextDocument &document);

// Font sizes above the HTML scale (size="8" and more) are taken as points, as
// help pages written for the older viewer expect; everything else is unchanged.
QString normalizedHtml(const QString &html);

// Converts HTML text into a topic document held in a memory stream: the
// stream is emptied, receives the whole document and stands at position 0.
// Everything the conversion creates is freed also when a step fails.
class TRVHTMLRVFConverter {
public:
    void ConvertHtmlToRvf(const QString &html, QBuffer &stream);
};

} // namespace richview
