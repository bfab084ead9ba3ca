/*
 * Drives a visible document view with topic files from a sandbox. The fixture builds a topic from
 * HTML and saves it but leaves the view empty, so each test loads or inserts what it needs. Tests
 * that measure or click call the load first, then Format, and only then ask for positions, which
 * depend on the finished layout. Page breaks are checked by counting grey pixels in a picture of
 * the widget near the paragraph that begins the page.
 */
#include "testdocs.h"

#include "richview/richview.h"

#include "qtprinters.h"
#include "sandbox.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QTest>
#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QTextBlock>

namespace {

class View : public ::testing::Test {
protected:
    void SetUp() override
    {
        testdocs::writeFile(dir.file("bild.png"), testdocs::pngBytes(40, 30));
        richview::RvDocument document;
        richview::TRvHtmlImporter importer;
        importer.setPictureFolder(dir.path());
        // The link is added as the last paragraph, where the click test finds it through
        // lastBlock.
        importer.ImportHtml(QString::fromUtf8(testdocs::richHtml())
                                + QStringLiteral("<p><a href=\"http://example.invalid/\">Verweis</a></p>"),
                            document);
        path = dir.file("thema.rvf");
        richview::SaveRvfFile(document, path);
        // The tests use pixel positions and ask whether the scroll bar is visible, so the view
        // needs a fixed size and has to be shown.
        view.resize(500, 400);
        view.show();
    }

    // Declared before the view and therefore destroyed after it, so the files outlive the view
    // that loaded them.
    SandboxDir dir;
    QString path;
    richview::TRichView view;
};

TEST_F(View, LoadsTopicFilesAndKeepsWhatADamagedFileGave)
{
    EXPECT_TRUE(view.isReadOnly());
    ASSERT_TRUE(view.LoadRVF(path)) << view.LastError().toStdString();
    view.Format();
    EXPECT_TRUE(view.document()->toPlainText().startsWith("Sicherung"));
    EXPECT_TRUE(view.LastError().isEmpty());

    QFile file(path);
    file.open(QIODevice::ReadOnly);
    const QByteArray bytes = file.readAll();
    file.close();
    // Cutting 40 bytes off the end leaves the beginning readable: the load reports failure, yet
    // the text read up to the damage is shown.
    testdocs::writeFile(dir.file("kaputt.rvf"), bytes.left(bytes.size() - 40));
    EXPECT_FALSE(view.LoadRVF(dir.file("kaputt.rvf")));
    EXPECT_TRUE(view.LastError().contains("kaputt.rvf"));
    EXPECT_TRUE(view.document()->toPlainText().startsWith("Sicherung"));

    EXPECT_FALSE(view.LoadRVF(dir.file("fehlt.rvf")));
    // A file that does not exist gives nothing to keep, and the text of the topic before it must
    // not remain either.
    EXPECT_TRUE(view.document()->isEmpty());

    view.Clear();
    EXPECT_TRUE(view.document()->isEmpty());
    EXPECT_TRUE(view.Document()->pictures().isEmpty());
}

TEST_F(View, ATopicThatCannotBeReadShowsANoticeWithTheReason)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    const QByteArray bytes = file.readAll();
    const struct {
        const char *what;
        QByteArray content; // empty: no file
        const char *reason;
    } cases[] = {
        {"truncated", bytes.left(bytes.size() / 2), "beschädigt oder unvollständig"},
        {"random bytes", QByteArray(300, '\x5A'), "kein Hilfethema"},
        {"missing", {}, "die Datei oder das Verzeichnis gibt es nicht"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The description becomes the file name, for instance "random-bytes.rvf", so no case finds
        // the file of another.
        const QString topic = dir.file(QStringLiteral("%1.rvf").arg(QString::fromUtf8(c.what).replace(' ', '-')));
        if (!c.content.isEmpty())
            testdocs::writeFile(topic, c.content);
        EXPECT_FALSE(view.LoadRVF(topic));
        // Called straight after the failed load, whose path and reason make up the second line of
        // the notice.
        view.ShowUnreadableTopicNotice();
        const QStringList lines = view.document()->toPlainText().split('\n');
        // Ends the test on a wrong number of lines, since the checks below index both.
        ASSERT_EQ(lines.size(), 2);
        EXPECT_EQ(lines[0], richview::kUnreadableTopicNotice);
        EXPECT_TRUE(lines[1].contains(topic)) << lines[1].toStdString();
        EXPECT_TRUE(lines[1].contains(QString::fromUtf8(c.reason))) << lines[1].toStdString();
    }
}

TEST_F(View, InsertsAtTheFirstPositionAndSavesTheWholeDocument)
{
    // Text that is already there shows where the insertion happens: it must end up behind the
    // inserted topic.
    view.Document()->setPlainText(QStringLiteral("Vorher da"));
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    ASSERT_TRUE(view.InsertRVFFromStream(file));
    const QString text = view.document()->toPlainText();
    EXPECT_TRUE(text.startsWith("Sicherung"));
    EXPECT_TRUE(text.endsWith("\nVorher da"));

    QBuffer saved;
    saved.open(QIODevice::WriteOnly);
    ASSERT_TRUE(view.SaveRVFToStream(saved));
    richview::RvDocument copy;
    ASSERT_TRUE(richview::ReadRvf(saved.data(), copy, QTextCursor(&copy)).ok);
    EXPECT_EQ(copy.toPlainText(), text);
    // The default sheet has six text styles and two paragraph styles, which makes 8 stored styles
    // with the text styles in front.
    EXPECT_EQ(copy.styles().size(), 8);
    EXPECT_EQ(copy.styles().first().name, "Normal text");
}

TEST_F(View, DoubleClickSelectsWordRightClickDeselectsCopyGivesTextAndHtml)
{
    ASSERT_TRUE(view.LoadRVF(path));
    view.Format();
    // Lets pending events run, so that the layout is settled before positions are taken from it.
    QTest::qWait(20);
    const QRect first = view.cursorRect(QTextCursor(view.document()->findBlockByNumber(1)));
    // The rectangle is that of the cursor before the first letter of the second paragraph; 12
    // pixels further right the click falls inside the first word. Cursor rectangles are in
    // viewport coordinates, so the mouse events go to the viewport too.
    const QPoint word = first.center() + QPoint(12, 0);
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, word);
    EXPECT_EQ(view.textCursor().selectedText(), "Normaler");

    view.copy();
    const QMimeData *copied = QApplication::clipboard()->mimeData();
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->text(), "Normaler");
    EXPECT_TRUE(copied->hasHtml());

    // Pressed on the selected word itself: the selection must go even when the click hits it.
    QTest::mousePress(view.viewport(), Qt::RightButton, {}, word);
    EXPECT_FALSE(view.textCursor().hasSelection());
}

TEST_F(View, ClickingHypertextDoesNothingAndPageBreaksAreDrawn)
{
    ASSERT_TRUE(view.LoadRVF(path));
    view.Format();
    const QTextBlock link = view.document()->lastBlock();
    ASSERT_EQ(link.text(), "Verweis");
    const QString before = view.document()->toPlainText();
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.cursorRect(QTextCursor(link)).center() + QPoint(5, 0));
    EXPECT_EQ(view.document()->toPlainText(), before);
    EXPECT_TRUE(view.isVisible());

    const QImage shot = view.grab().toImage();
    // Saves the picture for a look by eye when the environment names a folder; the test result
    // does not depend on it.
    if (const char *folder = std::getenv("ORTIVO_SNAPSHOT_DIR"))
        shot.save(QString::fromLocal8Bit(folder) + "/richview.png");
    QTextBlock broken = view.document()->begin();
    // The policy is a set of flags, so the one for a break before the paragraph is tested by
    // itself.
    while (broken.isValid() && !(broken.blockFormat().pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore))
        broken = broken.next();
    ASSERT_TRUE(broken.isValid());
    // The picture covers the whole widget while cursorRect counts from the viewport, hence the
    // added offset. The line is expected just above the paragraph, within four rows of this
    // position.
    const int y = view.cursorRect(QTextCursor(broken)).top() - 2 + view.viewport()->y();
    int grey = 0;
    for (int yy = y - 4; yy <= y + 4; ++yy) {
        for (int x = 10; x < 200; ++x)
            grey += shot.pixelColor(x, yy) == QColor(Qt::gray) ? 1 : 0;
    }
    EXPECT_GT(grey, 20);
}

// A topic of the given number of paragraphs; the paragraph "Umbruch" begins a new page.
QString longTopic(SandboxDir &dir, int paragraphs, int breakAt)
{
    QString html;
    for (int i = 0; i < paragraphs; ++i) {
        // The break paragraph takes the place of the paragraph with that index, so the total stays
        // the same and its block number equals breakAt. With -1 no paragraph matches and the topic
        // has no break.
        if (i == breakAt)
            html += QStringLiteral("<p style=\"page-break-before:always\">Umbruch</p>");
        else
            html += QStringLiteral("<p>Absatz %1 mit etwas Text.</p>").arg(i);
    }
    richview::RvDocument document;
    richview::TRvHtmlImporter().ImportHtml(html, document);
    // The name depends on the number of paragraphs alone, so a second topic of equal length in the
    // same sandbox replaces the first.
    const QString path = dir.file(QStringLiteral("lang%1.rvf").arg(paragraphs));
    richview::SaveRvfFile(document, path);
    return path;
}

// Takes y in coordinates of the grabbed widget. It looks at 9 rows of 190 pixels and counts exact
// grey only, so smoothed edges of letters in other shades do not add up.
int greyPixelsAround(const QImage &shot, int y)
{
    int grey = 0;
    for (int yy = y - 4; yy <= y + 4; ++yy) {
        for (int x = 10; x < 200; ++x)
            grey += shot.pixelColor(x, yy) == QColor(Qt::gray) ? 1 : 0;
    }
    return grey;
}

TEST_F(View, TextFillsTheWidthLeftByTheScrollBarOnlyALongTopicHas)
{
    // The order matters: a long topic between two short ones shows that the scroll bar appears and
    // also goes away again, with the text width following each time.
    const struct {
        int paragraphs;
        bool scrolls;
    } cases[] = {{3, false}, {300, true}, {2, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.paragraphs);
        ASSERT_TRUE(view.LoadRVF(longTopic(dir, c.paragraphs, -1)));
        view.Format();
        QTest::qWait(20);
        EXPECT_EQ(view.verticalScrollBar()->isVisible(), c.scrolls);
        EXPECT_EQ(qRound(view.document()->textWidth()), view.viewport()->width());
    }
}

TEST_F(View, PageBreaksFarDownAreDrawnWhenScrolledTo)
{
    ASSERT_TRUE(view.LoadRVF(longTopic(dir, 300, 200)));
    view.Format();
    QTextBlock broken = view.document()->findBlockByNumber(200);
    ASSERT_EQ(broken.text(), "Umbruch");
    const int top = int(view.document()->documentLayout()->blockBoundingRect(broken).top());
    // Puts the break in the middle of the viewport, so that the line and the area 60 pixels above
    // it are both visible.
    view.verticalScrollBar()->setValue(top - view.viewport()->height() / 2);
    const QImage shot = view.grab().toImage();
    // Asked for only after scrolling, because the rectangle moves with the scroll position.
    const int y = view.cursorRect(QTextCursor(broken)).top() - 2 + view.viewport()->y();
    EXPECT_GT(greyPixelsAround(shot, y), 20);
    // No grey between ordinary paragraphs: the line belongs to the break and is not drawn
    // elsewhere.
    EXPECT_EQ(greyPixelsAround(shot, y - 60), 0);
}

} // namespace
