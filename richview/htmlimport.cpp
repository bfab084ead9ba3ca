/*
 * Turns HTML or Markdown into a topic document that carries its pictures, or HTML into topic file
 * bytes in a buffer. An import empties the document, lets Qt parse the text, and then walks the
 * pictures Qt found: a name is resolved to bytes once, and every place that uses it gets its final
 * name and size. Warnings and the list of picture files start afresh with each import, while the
 * picture folder stays set and has to be given before the import that needs it. The link functions
 * work on any finished document.
 */
#include "richview/htmlimport.h"

#include "richview/rvfwriter.h"
#include "richview/rvstyle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QUrl>

#include <vector>

namespace richview {

namespace {

// Scripts are never run and linked resources never loaded; Qt's reader would
// show a script's text or drop what follows a linked style sheet, so both go.
QString withoutScriptsAndLinks(const QString &html)
{
    // The lazy match stops at the first closing tag, so text between two scripts stays. A script
    // that is never closed matches up to the end of the text and takes everything after it along.
    static const QRegularExpression script(QStringLiteral(R"(<script\b.*?(</script\s*>|$))"),
                                           QRegularExpression::CaseInsensitiveOption
                                               | QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression link(QStringLiteral(R"(<link\b[^>]*>)"), QRegularExpression::CaseInsensitiveOption);
    QString result = html;
    result.remove(script);
    result.remove(link);
    return result;
}

} // namespace

// Copies the text between the matches as it is and replaces just the size attribute: size="12" in
// a font tag becomes style="font-size:12pt", and the attributes around it stay.
QString normalizedHtml(const QString &input)
{
    const QString html = withoutScriptsAndLinks(input);
    static const QRegularExpression fontSize(
        QStringLiteral(R"((<font\b[^>]*?)\bsize\s*=\s*["']?\s*(\d+)\s*["']?)"),
        QRegularExpression::CaseInsensitiveOption);
    QString result;
    result.reserve(html.size());
    qsizetype last = 0;
    for (auto it = fontSize.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const int size = match.capturedView(2).toInt();
        // Sizes up to 7 belong to the HTML scale and are left to Qt. A number too large for int
        // reads as 0 and is left alone too, while 900 is capped to 500pt below.
        if (size <= 7)
            continue;
        result.append(QStringView(html).mid(last, match.capturedStart() - last));
        result.append(match.capturedView(1));
        result.append(QStringLiteral("style=\"font-size:%1pt\"").arg(qMin(size, 500)));
        last = match.capturedEnd();
    }
    // The rest behind the last replaced size; with nothing replaced, last is still 0 and this is
    // the whole text.
    result.append(QStringView(html).mid(last));
    return result;
}

void TRvHtmlImporter::setPictureFolder(const QString &folder, const QString &root)
{
    folder_ = folder;
    root_ = root.isEmpty() ? folder : root;
}

// Both imports start here, so results of an earlier import never mix with the new ones. It also
// drops the document's old pictures, properties and styles, so callers must set those after
// importing.
void TRvHtmlImporter::prepare(RvDocument &document)
{
    warnings_.clear();
    pictureFiles_.clear();
    document.clearAll();
    QFont font(DefaultFontName);
    font.setPointSizeF(DefaultFontSize);
    document.setDefaultFont(font);
}

void TRvHtmlImporter::ImportHtml(const QString &html, RvDocument &document)
{
    prepare(document);
    document.setHtml(normalizedHtml(html));
    embedPictures(document);
}

void TRvHtmlImporter::ImportMarkdown(const QString &markdown, RvDocument &document)
{
    prepare(document);
    document.setMarkdown(markdown, QTextDocument::MarkdownDialectGitHub);
    embedPictures(document);
}

namespace {

// Splits at the first comma: in "data:image/gif;base64,..." the part before it says how the rest
// is encoded. Without ";base64" the rest is percent-encoded. The stated image type is ignored,
// since probePicture looks at the bytes themselves.
std::optional<QByteArray> dataUrlBytes(const QString &name)
{
    const qsizetype comma = name.indexOf(QLatin1Char(','));
    if (comma < 0)
        return std::nullopt;
    const QStringView head = QStringView(name).left(comma);
    const QByteArray payload = name.mid(comma + 1).toLatin1();
    if (head.endsWith(QLatin1String(";base64"), Qt::CaseInsensitive)) {
        auto decoded = QByteArray::fromBase64Encoding(payload);
        if (!decoded)
            return std::nullopt;
        return *decoded;
    }
    return QByteArray::fromPercentEncoding(payload);
}

bool insideFolder(const QString &path, const QString &root)
{
    // Canonical paths have ".." and symbolic links resolved, so a link inside the root that points
    // elsewhere counts as outside. They are empty for a file that does not exist, which gives
    // false.
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    const QString canonical = QFileInfo(path).canonicalFilePath();
    // The added '/' keeps "/src/help2/a.png" from passing as inside "/src/help". The root "/"
    // needs its own case, as it would otherwise be compared as "//".
    return !canonicalRoot.isEmpty() && !canonical.isEmpty()
           && (canonical.startsWith(canonicalRoot + QLatin1Char('/')) || canonicalRoot == QLatin1String("/"));
}

} // namespace

// Finds the bytes for one picture name as written in the page. Each way of failing adds one
// warning and returns nothing, so the caller need not report anything.
std::optional<Picture> TRvHtmlImporter::resolvePicture(const QString &name)
{
    if (name.startsWith(QLatin1String("data:"), Qt::CaseInsensitive)) {
        const auto bytes = dataUrlBytes(name);
        auto picture = bytes ? probePicture(*bytes) : std::nullopt;
        if (!picture)
            warnings_.append(QStringLiteral("Eingebettetes Bild kann nicht gelesen werden oder ist zu groß."));
        return picture;
    }
    const QString path = QString(name).replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QUrl url(path);
    // A drive letter reads as a scheme, so "C:\bilder\a.png" is turned away here along with web
    // addresses; "\\server\a.png" has become "//server/a.png" and fails on the leading '/'.
    if (!url.scheme().isEmpty() || path.startsWith(QLatin1Char('/')) || url.isLocalFile()) {
        warnings_.append(QStringLiteral("Bild „%1“ liegt nicht im Quellordner und wird nicht übernommen.").arg(name));
        return std::nullopt;
    }
    if (folder_.isEmpty()) {
        warnings_.append(QStringLiteral("Bild „%1“ wird nicht übernommen (kein Quellordner).").arg(name));
        return std::nullopt;
    }
    // The path of the URL is decoded and has no query or fragment: "my%20pic.png?x=1" names the
    // file "my pic.png".
    const QString file = QDir(folder_).absoluteFilePath(url.path());
    // Must come before the folder check, which would report a missing file as lying outside.
    if (!QFileInfo(file).isFile()) {
        pictureFiles_.append(QDir::cleanPath(file));
        warnings_.append(QStringLiteral("Bild „%1“ fehlt.").arg(name));
        return std::nullopt;
    }
    if (!insideFolder(file, root_)) {
        warnings_.append(QStringLiteral("Bild „%1“ liegt außerhalb des Quellordners und wird nicht übernommen.").arg(name));
        return std::nullopt;
    }
    // Noted before opening, so a file that turns out too large or unreadable is listed as well.
    pictureFiles_.append(QDir::cleanPath(file));
    QFile input(file);
    if (input.size() > kMaxPictureBytes || !input.open(QIODevice::ReadOnly)) {
        warnings_.append(QStringLiteral("Bild „%1“ ist zu groß oder kann nicht gelesen werden.").arg(name));
        return std::nullopt;
    }
    auto picture = probePicture(input.readAll());
    if (!picture)
        warnings_.append(QStringLiteral("Bild „%1“ ist kein lesbares Bild oder zu groß.").arg(name));
    return picture;
}

namespace {

// A picture's name as the document keeps it: a path written for Windows
// ("bilder\klein.gif") with '/' so that it names the same file here.
QString pictureName(const QString &name)
{
    if (name.startsWith(QLatin1String("data:"), Qt::CaseInsensitive))
        return name;
    return QString(name).replace(QLatin1Char('\\'), QLatin1Char('/'));
}

// Width and height of the picture as shown: what the page asks for, the
// missing side in the picture's proportions, else its own size.
void completeSize(QTextImageFormat &image, QSize size)
{
    // Callers use this when at least one side is missing; with both set, the height would be
    // overwritten. A picture of 200 x 100 with a requested width of 50 gets the height 50 * 100 /
    // 200 = 25. A zero side gives 0 instead of a division by zero.
    const bool hasWidth = image.hasProperty(QTextFormat::ImageWidth);
    const bool hasHeight = image.hasProperty(QTextFormat::ImageHeight);
    if (!hasWidth && !hasHeight) {
        image.setWidth(size.width());
        image.setHeight(size.height());
    } else if (hasWidth) {
        image.setHeight(size.width() > 0 ? image.width() * size.height() / size.width() : 0);
    } else {
        image.setWidth(size.height() > 0 ? image.height() * size.width() / size.height() : 0);
    }
}

} // namespace

void TRvHtmlImporter::embedPictures(RvDocument &document)
{
    QHash<QString, std::optional<Picture>> resolved;
    for (PicturePlace &place : picturePlaces(document)) {
        const QString name = pictureName(place.format.name());
        // The same form RvDocument::loadResource looks a picture up by; a key built differently
        // would show the placeholder. "a%20b.png" and "a b.png" share one key.
        const QString key = QUrl(name).toString();
        if (!resolved.contains(key)) {
            auto picture = resolvePicture(place.format.name());
            // Failures are remembered too, so a missing picture used ten times gives one warning.
            resolved.insert(key, picture);
            if (picture)
                document.addPicture(key, *picture);
        }
        const std::optional<Picture> picture = resolved.value(key);
        const bool sized = place.format.hasProperty(QTextFormat::ImageWidth)
                           && place.format.hasProperty(QTextFormat::ImageHeight);
        // Nothing to write back: the name is already right, and there is either no picture to
        // measure or both sides are given. A missing picture with a backslash in its name still
        // gets the new name.
        if (name == place.format.name() && (!picture || sized))
            continue;
        place.format.setName(name);
        // The size goes into the format, so the layout needs no decoding.
        if (picture && !sized)
            completeSize(place.format, picture->size);
        // Changing a format leaves the text length alone, so the places gathered before the loop
        // stay valid.
        QTextCursor cursor(&document);
        cursor.setPosition(place.position);
        cursor.setPosition(place.position + place.length, QTextCursor::KeepAnchor);
        cursor.setCharFormat(place.format);
    }
}

QStringList LinkTargets(const QTextDocument &document)
{
    QStringList targets;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QString target = it.fragment().charFormat().anchorHref();
            // A link with mixed formatting, such as one bold word, is split into several fragments
            // with the same target; the check keeps it to one entry.
            if (!target.isEmpty() && !targets.contains(target))
                targets.append(target);
        }
    }
    return targets;
}

void LinksToText(QTextDocument &document)
{
    struct Link {
        int position;
        int length;
        QTextCharFormat format;
    };
    std::vector<Link> links; // gathered first: changing a format merges fragments
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.charFormat().anchorHref().isEmpty())
                links.push_back({fragment.position(), fragment.length(), fragment.charFormat()});
        }
    }
    for (Link &link : links) {
        // The properties are cleared on a copy and the whole format is set again, because merging
        // a format cannot remove a property. Bold or font size stay, but a colour or underline the
        // page gave the link itself goes as well.
        for (int id : {QTextFormat::IsAnchor, QTextFormat::AnchorHref, QTextFormat::ForegroundBrush,
                       QTextFormat::TextUnderlineStyle, QTextFormat::FontUnderline})
            link.format.clearProperty(id);
        QTextCursor cursor(&document);
        cursor.setPosition(link.position);
        cursor.setPosition(link.position + link.length, QTextCursor::KeepAnchor);
        cursor.setCharFormat(link.format);
    }
}

// No picture folder is set, so only "data:" pictures are embedded. The importer is local, and its
// warnings end with it.
void TRVHTMLRVFConverter::ConvertHtmlToRvf(const QString &html, QBuffer &stream)
{
    RvDocument document;
    TRvHtmlImporter importer;
    importer.DefaultFontName = QStringLiteral("Verdana");
    importer.ImportHtml(html, document);
    // After the import, since that empties the styles.
    document.styles() = TRVStyle().namedStyles();
    if (!stream.isOpen())
        stream.open(QIODevice::ReadWrite);
    // Back to the start before emptying, or writing would begin at the old position.
    stream.seek(0);
    stream.buffer().clear();
    SaveRvf(document, stream);
    stream.seek(0);
}

} // namespace richview
