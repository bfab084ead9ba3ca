/*
 * Turns pages and topic files on disk into documents. For a page, the suffix picks the kind, the
 * bytes are read, hashed and decoded, and the importer for that kind fills the document, which
 * then gets its styles, title and source name. A topic file has its format checked before the
 * document is touched. Refusals made here are raised as common::OrtivoError with a German message
 * that names the file.
 */
#include "pages.h"

#include "buildrecord.h"
#include "files.h"

#include "common/core/win1252.h"
#include "richview/htmlimport.h"
#include "richview/rvfformat.h"
#include "richview/rvfreader.h"
#include "richview/rvstyle.h"

#include <QFileInfo>
#include <QStringDecoder>

namespace helpdoc {

namespace {

// UTF-8 (also with a byte order mark or a charset that says so) or, for bytes
// that are no valid UTF-8, Windows-1252 as older help pages are written.
// A page that names ISO-8859-1 is read as Windows-1252 too, as browsers do:
// such pages use its euro sign and quotation marks.
QString decodePage(const QByteArray &bytes, PageKind kind)
{
    if (kind == PageKind::Html) {
        // When the page names no charset this decoder is UTF-8, and the page goes on to the UTF-8
        // attempt below. A charset Qt does not support gives an invalid decoder and takes the same
        // way.
        QStringDecoder decoder = QStringDecoder::decoderForHtml(bytes);
        if (decoder.isValid() && decoder.name() == QLatin1String("ISO-8859-1"))
            return common::fromWin1252(std::string_view(bytes.constData(), std::size_t(bytes.size())));
        if (decoder.isValid() && decoder.name() != QLatin1String("UTF-8")) {
            // Decoding happens on the conversion to QString, so the declared type matters: with
            // `auto`, hasError() would be asked before the bytes were read.
            QString text = decoder.decode(bytes);
            if (!decoder.hasError())
                return text;
        }
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    // A lone byte 0x80 is an error here, so such a page falls through to Windows-1252, where that
    // byte is the euro sign.
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    return common::fromWin1252(std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

// The page's text; its bytes are let go before the import, which holds the
// text several times over while it works.
QString readPage(const QString &page, PageKind kind, QByteArray &sha256)
{
    const QByteArray bytes = readWholeFile(page, kMaxPageSize);
    // Checked before decoding, because a zero byte is valid UTF-8 and would pass. UTF-16 text in
    // Latin letters contains such bytes and is refused too.
    if (bytes.contains('\0'))
        throw common::OrtivoError(QStringLiteral("„%1“ enthält Binärdaten und ist keine Textseite.").arg(page));
    sha256 = sha256Hex(bytes);
    return decodePage(bytes, kind);
}

} // namespace

PageKind pageKindOf(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("html") || suffix == QLatin1String("htm"))
        return PageKind::Html;
    if (suffix == QLatin1String("md") || suffix == QLatin1String("markdown"))
        return PageKind::Markdown;
    return PageKind::None;
}

ImportedPage importPageInto(const QString &page, const QString &pictureRoot, richview::RvDocument &document,
                            const Options &options)
{
    const PageKind kind = pageKindOf(page);
    if (kind == PageKind::None)
        throw common::OrtivoError(
            QStringLiteral("„%1“ ist keine HTML- oder Markdown-Seite (.html, .htm, .md).").arg(page));
    ImportedPage imported;
    const QString text = readPage(page, kind, imported.sha256);
    richview::TRvHtmlImporter importer;
    importer.setPictureFolder(QFileInfo(page).absolutePath(), pictureRoot);
    if (kind == PageKind::Html)
        importer.ImportHtml(text, document);
    else
        importer.ImportMarkdown(text, document);
    document.styles() = richview::TRVStyle().namedStyles();
    // Read only after the import, which can set the title. A page without one adds no "title"
    // property, rather than an empty one.
    if (!document.metaInformation(QTextDocument::DocumentTitle).isEmpty())
        document.properties().insert(QStringLiteral("title"), document.metaInformation(QTextDocument::DocumentTitle));
    document.properties().insert(QStringLiteral("source"), QFileInfo(page).fileName());
    imported.warnings = importer.warnings();
    imported.pictureFiles = importer.pictureFiles();
    if (options.linksAsText)
        richview::LinksToText(document);
    else if (const QString links = linkWarning(richview::LinkTargets(document)); !links.isEmpty())
        imported.warnings.append(links + QStringLiteral("; mit --links text werden sie als Text übernommen."));
    return imported;
}

QString linkWarning(const QStringList &targets)
{
    if (targets.isEmpty())
        return {};
    // Both values go into one arg() call, which fills the places in a single pass. Chained calls
    // would take the "%20" in a link target for a place to fill.
    return QStringLiteral("Verweise werden im Hilfefenster nicht verfolgt (%1, etwa „%2“)")
        .arg(counted(int(targets.size()), "Verweisziel", "Verweisziele"), targets.first());
}

void loadTopic(const QString &path, richview::RvDocument &document)
{
    const QByteArray bytes = readWholeFile(path, richview::rvf::kMaxFileSize);
    if (!richview::LooksLikeRvf(bytes))
        throw common::OrtivoError(QStringLiteral("„%1“ ist kein Hilfethema (.rvf).").arg(path));
    // Up to here a refused file leaves the document as it was. From here on its old content is
    // gone, even when reading then fails.
    document.clearAll();
    const richview::RvfReadResult result = richview::ReadRvf(bytes, document, QTextCursor(&document));
    if (!result.ok)
        throw common::OrtivoError(QStringLiteral("„%1“: %2").arg(path, result.error));
}

void checkOverwrite(const QString &path, const Options &options)
{
    // Without --force an existing folder is reported as existing already; with --force the second
    // test still refuses it, since a folder cannot be overwritten as a file.
    if (!options.force && QFileInfo::exists(path))
        throw common::OrtivoError(
            QStringLiteral("„%1“ gibt es schon; --force überschreibt die Datei.").arg(path));
    if (QFileInfo(path).isDir())
        throw common::OrtivoError(QStringLiteral("„%1“ ist ein Ordner.").arg(path));
}

} // namespace helpdoc
