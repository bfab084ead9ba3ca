/*
 * Prints documents to PDF files in a sandbox and reads those files back with command line tools,
 * so pages, title, text, margins and picture sizes are judged from the finished file. The number
 * returned by the print call is the page count, with 0 for a document that has nothing to print.
 * One case also draws documents into an image and measures the ink, to compare an imported
 * document with the same one after encoding and reading.
 */
#include "testdocs.h"

#include "richview/rvprint.h"

#include "qtprinters.h"
#include "sandbox.h"

#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTextBlock>

namespace {

using richview::RvDocument;

TEST(Printing, PdfHasTextPagesTitleAndMargins)
{
    SandboxDir dir;
    testdocs::writeFile(dir.file("bild.png"), testdocs::pngBytes(40, 30));
    RvDocument document;
    richview::TRvHtmlImporter importer;
    importer.setPictureFolder(dir.path());
    importer.ImportHtml(QString::fromUtf8(testdocs::richHtml()), document);
    const QString pdf = dir.file("thema.pdf");
    EXPECT_EQ(richview::PrintDocumentToPdf(document, pdf), 2);

    const QString text = testdocs::pdfText(pdf);
    for (const char *part : {"Sicherung", "Erstens", "Kopf", "Zweite Zeile.", "Neue Seite."})
        EXPECT_TRUE(text.contains(QString::fromUtf8(part))) << part;
    // The text of each page ends with a form feed, so two pages give two of them, and the first
    // one marks where page 1 ends in the comparisons below.
    EXPECT_EQ(text.count(QChar('\f')), 2); // the page break puts "Neue Seite." on page 2
    EXPECT_LT(text.indexOf("Bild:"), text.indexOf('\f'));
    EXPECT_GT(text.indexOf("Neue Seite."), text.indexOf('\f'));

    const QString info = testdocs::pdfInfo(pdf);
    // The line break in the pattern fixes the number of dots at exactly eleven.
    EXPECT_TRUE(info.contains(QRegularExpression("Title:\\s+Hilfe\\.{11}\\n"))) << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression("Pages:\\s+2\\n")));

    // 20 mm are 56.7 points: no word starts left of or above that.
    const QString boxes = testdocs::pdfText(pdf, {"-bbox"});
    const QRegularExpression word("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\"");
    // Both start far beyond any page so that the first word replaces them. If no word matched,
    // left would stay at 1e9 and fail its upper bound.
    double left = 1e9;
    double top = 1e9;
    for (auto it = word.globalMatch(boxes); it.hasNext();) {
        const auto match = it.next();
        left = std::min(left, match.captured(1).toDouble());
        top = std::min(top, match.captured(2).toDouble());
    }
    EXPECT_GE(left, 56.0);
    // The upper bound shows that the text begins at the margin and is not merely somewhere to the
    // right of it.
    EXPECT_LT(left, 62.0);
    EXPECT_GE(top, 56.0);
}

// The printed size in millimetres of each picture in the PDF, from the
// pixels and the resolution it was placed with.
std::vector<QSizeF> printedPictures(const QString &pdf)
{
    QProcess process;
    process.start(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf});
    // If the tool cannot be started there is no output and the list stays empty, which the caller
    // notices by the number of pictures.
    process.waitForFinished(30000);
    std::vector<QSizeF> sizes;
    const QStringList lines = QString::fromUtf8(process.readAllStandardOutput()).split('\n');
    // The first two lines of the list are the column titles and a rule.
    for (const QString &line : lines.mid(2)) {
        const QStringList columns = line.simplified().split(' ');
        // Columns 12 and 13 hold the horizontal and vertical resolution, so a row needs at least
        // 14 columns. Rows of another type, such as the mask of a transparent picture, would
        // otherwise count as further pictures.
        if (columns.size() < 14 || columns[2] != "image")
            continue;
        // Pixels divided by pixels per inch give inches: 200 pixels at 96 per inch are 2.08 inches
        // or 52.9 mm.
        sizes.push_back(QSizeF(columns[3].toDouble() / columns[12].toDouble() * 25.4,
                               columns[4].toDouble() / columns[13].toDouble() * 25.4));
    }
    return sizes;
}

TEST(Printing, PicturesLargerThanThePrintableAreaAreScaledDownInProportion)
{
    // A4 less 20 mm on every side leaves 170 × 257 mm; a picture drawn on two
    // pages would be listed twice.
    const struct {
        // At 96 pixels per inch the first picture would be 794 × 397 mm; reduced to 170 mm in
        // width it is 85 mm high. The second would be 79 × 1058 mm, so the height sets the scale.
        // The third fits with 52.9 × 26.5 mm and must not be enlarged.
        QSize pixels;
        double widthMm; // expected, within 1 mm, or 0 when the height decides
        double heightMm;
    } cases[] = {
        {{3000, 1500}, 170, 85},
        {{300, 4000}, 0, 240},
        {{200, 100}, 200 * 25.4 / 96, 100 * 25.4 / 96},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pixels.width());
        SandboxDir dir;
        testdocs::writeFile(dir.file("gross.png"), testdocs::pngBytes(c.pixels.width(), c.pixels.height()));
        RvDocument document;
        richview::TRvHtmlImporter importer;
        importer.setPictureFolder(dir.path());
        importer.ImportHtml(QStringLiteral("<p>Vor dem Bild</p><p><img src=\"gross.png\"></p><p>Nach dem Bild</p>"),
                            document);
        const QString pdf = dir.file("bild.pdf");
        EXPECT_GT(richview::PrintDocumentToPdf(document, pdf), 0);
        const auto printed = printedPictures(pdf);
        ASSERT_EQ(printed.size(), 1u);
        EXPECT_NEAR(printed[0].width() / printed[0].height(), double(c.pixels.width()) / c.pixels.height(), 0.02);
        EXPECT_LE(printed[0].width(), 170.5);
        EXPECT_LE(printed[0].height(), 257.5);
        if (c.widthMm > 0) {
            EXPECT_NEAR(printed[0].width(), c.widthMm, 1);
            EXPECT_NEAR(printed[0].height(), c.heightMm, 1);
        } else {
            EXPECT_GT(printed[0].height(), c.heightMm);
        }
        // Read from the printed document after printing: the reduction for paper must not change
        // the picture's size in the document itself. The picture is the first fragment of the
        // second paragraph.
        const QTextImageFormat shown = document.begin().next().begin().fragment().charFormat().toImageFormat();
        EXPECT_EQ(QSizeF(shown.width(), shown.height()), QSizeF(c.pixels)); // the screen keeps the size
    }
}

// The horizontal extent of the ink of each paragraph, drawn 600 pixels wide.
std::vector<int> inkWidths(QTextDocument &document)
{
    // The width has to be set first, because the height used for the image depends on how the
    // lines wrap.
    document.setTextWidth(600);
    QImage image(600, int(document.size().height()) + 1, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    document.drawContents(&painter);
    painter.end();
    std::vector<int> widths;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QRectF box = document.documentLayout()->blockBoundingRect(block);
        // Start values that no pixel has: a paragraph without ink keeps right < left and is
        // reported as 0.
        int left = image.width();
        int right = -1;
        for (int y = int(box.top()); y < std::min(int(box.bottom()), image.height()); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (image.pixel(x, y) != qRgb(255, 255, 255)) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
            }
        }
        widths.push_back(right < left ? 0 : right - left);
    }
    return widths;
}

TEST(Printing, CodeFromMarkdownKeepsItsWidthOnScreenAndInPdfAfterSaving)
{
    SandboxDir dir;
    RvDocument imported;
    richview::TRvHtmlImporter importer;
    importer.ImportMarkdown(QStringLiteral("Den Ordner `helpdoc build` und mehr.\n\n"
                                           "```\nhelpdoc build quelle hilfe\nzweite Zeile\n```\n"),
                            imported);
    RvDocument saved;
    ASSERT_TRUE(richview::ReadRvf(richview::EncodeRvf(imported), saved, QTextCursor(&saved)).ok);

    const std::vector<int> expected = inkWidths(imported);
    const std::vector<int> shown = inkWidths(saved);
    // The loop reads both lists with one index, so a difference in length has to end the test
    // here.
    ASSERT_EQ(shown.size(), expected.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
        // Two blank paragraphs would agree with 0 and 0; the lower bound makes sure that text was
        // drawn at all.
        EXPECT_GT(expected[i], 60) << i;
        EXPECT_NEAR(shown[i], expected[i], 3) << i;
    }

    const QString pdf = dir.file("code.pdf");
    ASSERT_EQ(richview::PrintDocumentToPdf(saved, pdf), 1);
    const QString text = testdocs::pdfText(pdf);
    for (const char *line : {"Den Ordner helpdoc build und mehr.", "helpdoc build quelle hilfe", "zweite Zeile"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(line))) << line << "\n" << text.toStdString();
}

TEST(Printing, EmptyDocumentGivesNoJob)
{
    SandboxDir dir;
    RvDocument document;
    EXPECT_EQ(richview::PrintDocumentToPdf(document, dir.file("leer.pdf")), 0);
    // With nothing to print, not even an empty file is left behind.
    EXPECT_FALSE(QFile::exists(dir.file("leer.pdf")));
}

} // namespace
