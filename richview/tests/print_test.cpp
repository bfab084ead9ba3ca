#include "testdocs.h"

#include "richview/rvprint.h"

#include "qtprinters.h"
#include "sandbox.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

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
    EXPECT_EQ(text.count(QChar('\f')), 2); // the page break puts "Neue Seite." on page 2
    EXPECT_LT(text.indexOf("Bild:"), text.indexOf('\f'));
    EXPECT_GT(text.indexOf("Neue Seite."), text.indexOf('\f'));

    const QString info = testdocs::pdfInfo(pdf);
    EXPECT_TRUE(info.contains(QRegularExpression("Title:\\s+Hilfe\\.{11}\\n"))) << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression("Pages:\\s+2\\n")));

    // 20 mm are 56.7 points: no word starts left of or above that.
    const QString boxes = testdocs::pdfText(pdf, {"-bbox"});
    const QRegularExpression word("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\"");
    double left = 1e9;
    double top = 1e9;
    for (auto it = word.globalMatch(boxes); it.hasNext();) {
        const auto match = it.next();
        left = std::min(left, match.captured(1).toDouble());
        top = std::min(top, match.captured(2).toDouble());
    }
    EXPECT_GE(left, 56.0);
    EXPECT_LT(left, 62.0);
    EXPECT_GE(top, 56.0);
}

TEST(Printing, EmptyDocumentGivesNoJob)
{
    SandboxDir dir;
    RvDocument document;
    EXPECT_EQ(richview::PrintDocumentToPdf(document, dir.file("leer.pdf")), 0);
    EXPECT_FALSE(QFile::exists(dir.file("leer.pdf")));
}

} // namespace
