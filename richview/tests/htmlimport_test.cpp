/*
 * Feeds HTML and Markdown to the importer and compares the resulting document with what the page
 * should give. Several cases do not stop at the imported document: they encode it, read the bytes
 * into a second document and inspect that copy, so they check what a stored topic keeps. Other
 * cases call the tag clean-up, the plain text output and the link functions directly. The picture
 * cases share a sandbox folder, which has to be set on the importer before the import because
 * relative picture names are looked up there.
 */
#include "testdocs.h"

#include "richview/plaintext.h"
#include "richview/richview.h"

#include "qtprinters.h"
#include "sandbox.h"

#include <gtest/gtest.h>

#include <QTextBlock>
#include <QTextTable>

namespace {

using richview::RvDocument;

// Searches fragment by fragment, and a fragment is a run of text with one format. A text that
// crosses a change of format is therefore not found, so callers pass a word that lies inside one
// run; the first hit in document order wins.
QTextCharFormat formatOfText(const QTextDocument &document, const QString &text)
{
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().text().contains(text))
                return it.fragment().charFormat();
        }
    }
    // For a text that is not found the result is a format with no properties, which fails a check
    // for a set value but passes a check that something is absent.
    return {};
}

TEST(WelcomePage, ConvertsToBreakThenBoldGreyTwentyFourPoint)
{
    // The tags are closed in the wrong order and the outer FONT is not closed at all; bold, size
    // and colour must reach the text all the same.
    const QString welcome = QStringLiteral(
        "<b><FONT size=\"24\"><FONT color=\"#808080\"><br>Willkommen zu Ortivo</b></Font>");
    QBuffer stream;
    stream.open(QIODevice::ReadWrite);
    // Old content leaves the position behind its last byte, so the checks below show that the
    // conversion replaces the content and rewinds the stream.
    stream.write("alter Inhalt, der verschwinden muss");
    richview::TRVHTMLRVFConverter converter;
    converter.ConvertHtmlToRvf(welcome, stream);
    // The view reads from this same stream further down without a seek, so the position has to be
    // 0 here.
    EXPECT_EQ(stream.pos(), 0);
    EXPECT_TRUE(richview::LooksLikeRvf(stream.data()));

    richview::TRichView view;
    view.Clear();
    ASSERT_TRUE(view.InsertRVFFromStream(stream)) << view.LastError().toStdString();
    view.Format();
    // The br becomes a line separator inside the paragraph, not a second paragraph.
    EXPECT_EQ(view.document()->blockCount(), 1);
    EXPECT_EQ(view.document()->begin().text(), QString(QChar::LineSeparator) + QStringLiteral("Willkommen zu Ortivo"));
    const QTextCharFormat format = formatOfText(*view.document(), QStringLiteral("Willkommen"));
    EXPECT_EQ(format.font().pointSizeF(), 24);
    EXPECT_TRUE(format.font().bold());
    EXPECT_EQ(format.foreground().color(), QColor(0x80, 0x80, 0x80));
}

TEST(WelcomePage, TextWithoutFontGetsVerdana)
{
    RvDocument document;
    richview::TRvHtmlImporter importer;
    importer.ImportHtml(QStringLiteral("<p>ohne Schrift</p><p><font face=\"Courier New\">mit</font></p>"), document);
    RvDocument copy;
    ASSERT_TRUE(richview::ReadRvf(richview::EncodeRvf(document), copy, QTextCursor(&copy)).ok);
    EXPECT_EQ(formatOfText(copy, "ohne").fontFamilies().toStringList(), QStringList {"Verdana"});
    EXPECT_EQ(formatOfText(copy, "mit").fontFamilies().toStringList(), QStringList {"Courier New"});
}

TEST(FontSizes, AboveTheHtmlScaleArePoints)
{
    // HTML font sizes run from 1 to 7, so 3 stays as it is while 12 and 24 become point sizes in a
    // style. Only the attribute is exchanged: colour before it stays, and the same words outside a
    // tag are left alone.
    EXPECT_EQ(richview::normalizedHtml("<FONT size=\"24\">x</FONT>"), "<FONT style=\"font-size:24pt\">x</FONT>");
    EXPECT_EQ(richview::normalizedHtml("<font color=red size=12>x"), "<font color=red style=\"font-size:12pt\">x");
    EXPECT_EQ(richview::normalizedHtml("<font size=\"3\">x</font>"), "<font size=\"3\">x</font>");
    EXPECT_EQ(richview::normalizedHtml("<p>size=\"24\"</p>"), "<p>size=\"24\"</p>");
    // A script goes together with its content, whatever the case of its tags and even with a space
    // before the closing bracket; one without an end tag takes the rest of the page with it.
    EXPECT_EQ(richview::normalizedHtml("a<SCRIPT type=x>alert(1)</script >b<link rel=stylesheet href=x.css>c"), "abc");
    EXPECT_EQ(richview::normalizedHtml("a<script>kein Ende"), "a");
}

class PictureImport : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Only "quelle" is given to the importer. "aussen.png" is a valid picture one level above
        // it, and "kein-bild.png" lies inside but holds plain text, so location and content are
        // tested apart.
        QDir().mkpath(dir.file("quelle/bilder"));
        testdocs::writeFile(dir.file("quelle/bilder/ok.png"), testdocs::pngBytes(20, 10));
        testdocs::writeFile(dir.file("aussen.png"), testdocs::pngBytes(20, 10));
        testdocs::writeFile(dir.file("quelle/kein-bild.png"), "kein Bild");
    }
    SandboxDir dir;
};

TEST_F(PictureImport, EmbedsInsidePicturesAndNeverFetchesOthers)
{
    // Both placeholders are filled by one call of arg, so a percent sign with a digit in the
    // sandbox path is not taken for a placeholder.
    const QString html = QStringLiteral(
        "<script>document.write('Skripttext')</script>"
        "<link rel=\"stylesheet\" href=\"http://example.invalid/x.css\">"
        "<p>A<img src=\"bilder/ok.png\">B<img src=\"bilder\\ok.png\" width=\"40\"></p>"
        "<p><img src=\"../aussen.png\"><img src=\"%1\"><img src=\"http://example.invalid/x.png\">"
        "<img src=\"file:///etc/hostname\"><img src=\"kein-bild.png\"><img src=\"fehlt.png\">"
        "<img src=\"data:image/png;base64,%2\"></p>")
                             .arg(dir.file("aussen.png"), QString::fromLatin1(testdocs::pngBytes(3, 3).toBase64()));
    RvDocument document;
    richview::TRvHtmlImporter importer;
    importer.setPictureFolder(dir.file("quelle"));
    importer.ImportHtml(html, document);

    EXPECT_FALSE(document.toPlainText().contains("Skripttext"));
    // The same file named with '/' and with '\\' (as pages written on Windows do) is stored once
    // under its name with '/'; then the data picture.
    EXPECT_EQ(document.pictures().size(), 2) << document.pictures().keys().join(' ').toStdString();
    EXPECT_TRUE(document.pictures().contains("bilder/ok.png"));
    // Of nine pictures three are embedded, two of them the same file. The other six are the
    // relative and the absolute path outside, the http and the file address, the text file and the
    // absent file.
    EXPECT_EQ(importer.warnings().size(), 6) << importer.warnings().join('\n').toStdString();
    EXPECT_TRUE(importer.warnings().join('\n').contains("außerhalb des Quellordners"));

    // The given width keeps the picture's proportions; missing pictures show the placeholder.
    RvDocument copy;
    ASSERT_TRUE(richview::ReadRvf(richview::EncodeRvf(document), copy, QTextCursor(&copy)).ok);
    for (QTextBlock block = copy.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextImageFormat image = it.fragment().charFormat().toImageFormat();
            if (image.isValid() && image.width() == 40) {
                EXPECT_EQ(image.name(), "bilder/ok.png");
                // The file has 20 × 10 pixels, so a width of 40 gives a height of 40 × 10 / 20 =
                // 20.
                EXPECT_EQ(image.height(), 20);
            }
        }
    }
    // The refused picture keeps its name in the copy. The file itself has 20 × 10 pixels, so a
    // size of 16 × 16 proves that its content was not taken in.
    const QImage placeholder = copy.resource(QTextDocument::ImageResource, QUrl("../aussen.png")).value<QImage>();
    EXPECT_EQ(placeholder.size(), QSize(16, 16));
}

TEST_F(PictureImport, HugePicturesAreRefused)
{
    // One bit per pixel keeps these 54 million pixels below 7 MB here; at four bytes per pixel
    // they would need 216 MB.
    QImage huge(9000, 6000, QImage::Format_Mono);
    huge.fill(0);
    huge.save(dir.file("quelle/riesig.png"), "PNG");
    RvDocument document;
    richview::TRvHtmlImporter importer;
    importer.setPictureFolder(dir.file("quelle"));
    importer.ImportHtml(QStringLiteral("<img src=\"riesig.png\">"), document);
    EXPECT_TRUE(document.pictures().isEmpty());
    EXPECT_EQ(importer.warnings().size(), 1);
}

TEST_F(PictureImport, MarkdownWithTableListAndPicture)
{
    const QString markdown = QStringLiteral("# Titel\n\nText mit **fett**.\n\n- eins\n- zwei\n\n"
                                            "| A | B |\n|---|---|\n| 1 | 2 |\n\n![Bild](bilder/ok.png)\n");
    RvDocument document;
    richview::TRvHtmlImporter importer;
    importer.setPictureFolder(dir.file("quelle"));
    importer.ImportMarkdown(markdown, document);
    EXPECT_TRUE(importer.warnings().isEmpty()) << importer.warnings().join('\n').toStdString();
    RvDocument copy;
    const auto result = richview::ReadRvf(richview::EncodeRvf(document), copy, QTextCursor(&copy));
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.tables, 1);
    EXPECT_EQ(result.pictures, 1);
    EXPECT_EQ(copy.toPlainText(), document.toPlainText());
    EXPECT_TRUE(formatOfText(copy, "fett").font().bold());
    EXPECT_EQ(copy.begin().blockFormat().headingLevel(), 1);
}

TEST(PlainText, RowsAreTabSeparatedListsKeepMarkersAndTheTextEndsWithABreak)
{
    // A level of nesting indents by two spaces. A cell over two columns still gives both fields,
    // hence the tab after "Kopf", and paragraphs inside a cell are joined by a space so that a row
    // stays on one line. A picture leaves nothing, so the spaces around it meet. An empty document
    // gets no final break.
    const struct {
        const char *html;
        const char *text;
    } cases[] = {
        {"<p>Eins<br>zwei</p><p>drei</p>", "Eins\nzwei\ndrei\n"},
        {"<ul><li>A<ul style=\"list-style-type:circle\"><li>B</li></ul></li><li>C</li></ul>", "• A\n  ◦ B\n• C\n"},
        {"<ol><li>Erst</li><li>Dann</li></ol>", "1. Erst\n2. Dann\n"},
        {"<table><tr><td colspan=2>Kopf</td></tr><tr><td>a</td><td><p>b</p><p>c</p></td></tr></table>",
         "Kopf\t\na\tb c\n"},
        {"<p>Bild <img src=\"x.png\"> hier</p>", "Bild  hier\n"},
        {"", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.html);
        RvDocument document;
        richview::TRvHtmlImporter().ImportHtml(QString::fromUtf8(c.html), document);
        EXPECT_EQ(richview::PlainTextOf(document).toStdString(), c.text);
    }
}

TEST(Links, AreListedOnceAndBecomePlainText)
{
    RvDocument document;
    richview::TRvHtmlImporter().ImportHtml(
        QStringLiteral("<p><a href=\"a.html\">eins</a> und <a href=\"a.html\">zwei</a>, <a name=\"marke\">hier</a>"
                       "</p><table><tr><td><a href=\"http://example.invalid/\">drei</a></td></tr></table>"),
        document);
    EXPECT_EQ(richview::LinkTargets(document), QStringList({"a.html", "http://example.invalid/"}));
    // Taken before the links are turned into text, as the colour they must have afterwards.
    const QColor plain = formatOfText(document, "und").foreground().color();
    richview::LinksToText(document);
    EXPECT_TRUE(richview::LinkTargets(document).isEmpty());
    for (const char *text : {"eins", "zwei", "drei"}) {
        const QTextCharFormat format = formatOfText(document, text);
        EXPECT_FALSE(format.isAnchor()) << text;
        EXPECT_FALSE(format.fontUnderline()) << text;
        EXPECT_EQ(format.foreground().color(), plain) << text;
    }
    // The words stay, also that of the named anchor, which was not listed as a target. The last
    // break belongs to the empty paragraph that follows a table at the end of a document.
    EXPECT_EQ(document.toPlainText(), "eins und zwei, hier\ndrei\n");
}

} // namespace
