/*
 * Checks the general widgets through their public interface: caption text, signals for keys,
 * layout results and pixels of a grabbed image. Colours are mostly set by property name, so these
 * tests also fail when a property is renamed or no longer declared. Positions are chosen by hand
 * to fall inside the part under test, so a change of a default margin or a border width can move
 * them off target.
 */
#include "widgets/kittranslations.h"
#include "widgets/teditcombo.h"
#include "widgets/tflatbutton.h"
#include "widgets/tflatpanel.h"
#include "widgets/tflatprogressbar.h"
#include "widgets/tgauge.h"
#include "widgets/thtmlabel.h"
#include "widgets/tpanel.h"
#include "widgets/ttreeview.h"

#include "common/ui/minihtml.h"

#include "qtprinters.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

TEST(WidgetKit, ClassNamesAreTheComponentNames)
{
    EXPECT_STREQ(THTMLabel().metaObject()->className(), "THTMLabel");
    EXPECT_STREQ(TFlatButton().metaObject()->className(), "TFlatButton");
    EXPECT_STREQ(TGauge().metaObject()->className(), "TGauge");
    EXPECT_STREQ(TFlatPanel().metaObject()->className(), "TFlatPanel");
    EXPECT_STREQ(TEditCombo().metaObject()->className(), "TEditCombo");
    EXPECT_STREQ(TTreeView().metaObject()->className(), "TTreeView");
}

TEST(KitTranslations, QtsOwnDialogsSpeakGerman)
{
    // The lookups below search the translators installed in the application, so this has to
    // succeed first. Each lookup needs the exact context and English source text, including the
    // '&' of the mnemonic.
    ASSERT_TRUE(kit::InstallGermanQtTexts());
    const struct {
        const char *context;
        const char *english;
        const char *german;
    } texts[] = {{"QPlatformTheme", "Cancel", "Abbrechen"},
                 {"QPrintDialog", "Print", "Drucken"},
                 {"QPrintDialog", "&Options >>", "&Einstellungen >>"}};
    for (const auto &t : texts)
        EXPECT_EQ(QCoreApplication::translate(t.context, t.english), QString::fromUtf8(t.german)) << t.english;
}

TEST(TFlatButton, CaptionLineBreaksAndMnemonic)
{
    TFlatButton button;
    button.setCaption("Daten<br>rekonstrurieren");
    EXPECT_EQ(button.text(), "Daten\nrekonstrurieren");
    button.setCaption("A<BR/>B");
    EXPECT_EQ(button.text(), "A\nB");
}

TEST(TFlatButton, EnterAndEscapeAreReportedWithTheirKeyOtherKeysAreNot)
{
    TFlatButton button;
    QList<int> keys;
    int clicks = 0;
    QObject::connect(&button, &TFlatButton::selectNext, [&keys](int key) { keys << key; });
    QObject::connect(&button, &TFlatButton::clicked, [&clicks] { ++clicks; });
    // Return, Enter and Escape are consumed by the button and come out through selectNext. A has
    // no effect, and Space reaches QAbstractButton, which clicks, hence exactly one click for five
    // keys.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape, Qt::Key_A, Qt::Key_Space})
        QTest::keyClick(&button, key);
    EXPECT_EQ(keys, QList<int>({Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}));
    EXPECT_EQ(clicks, 1);
}

TEST(TFlatButton, DisabledButtonShowsItsDisabledGlyph)
{
    QPixmap normal(16, 16);
    normal.fill(Qt::red);
    QPixmap disabled(16, 16);
    disabled.fill(Qt::gray);
    TFlatButton button;
    button.resize(60, 25);
    button.setGlyph(normal);
    button.setDisabledGlyph(disabled);
    // With the default margin of 10 this is (18, 12). The 16 pixel glyph covers columns 10 to 25
    // and rows 4 to 19 of the 25 pixel high button, so the point is well inside.
    const QPoint glyphCentre(button.glyphMargin() + 8, 12);
    EXPECT_EQ(button.grab().toImage().pixelColor(glyphCentre), QColor(Qt::red));
    button.setEnabled(false);
    EXPECT_EQ(button.grab().toImage().pixelColor(glyphCentre), QColor(Qt::gray));

    // Without a disabled glyph of its own the style greys the normal one.
    TFlatButton plain;
    plain.resize(60, 25);
    plain.setGlyph(normal);
    plain.setEnabled(false);
    // The grey depends on the style in use, so the test asks just for a colour other than red.
    EXPECT_NE(plain.grab().toImage().pixelColor(glyphCentre), QColor(Qt::red));
}

TEST(TEditCombo, EditablePromptCheckBoxAndListState)
{
    TEditCombo combo;
    combo.resize(200, 21);
    EXPECT_TRUE(combo.isEditable());
    EXPECT_EQ(combo.itemHeight(), 19);
    combo.setPrompt("Eingabe");
    EXPECT_EQ(combo.lineEdit()->placeholderText(), "Eingabe");
    combo.setCheckBox(true);
    EXPECT_TRUE(combo.hasCheckBox());
    // The check box gets its room from the left text margin of the edit field, so the text doesn't
    // run under it.
    EXPECT_GT(combo.lineEdit()->textMargins().left(), 0);
    combo.addItems({"a", "b"});
    combo.show();
    EXPECT_FALSE(combo.isListOpen());
    combo.showPopup();
    EXPECT_TRUE(combo.isListOpen());
    combo.hidePopup();
    EXPECT_FALSE(combo.isListOpen());
}

TEST(WidgetKit, GaugeAndProgressBarTakeTheirColoursByPropertyName)
{
    // Colour numbers are 0x00BBGGRR, as look files give them.
    TGauge gauge;
    gauge.resize(100, 20);
    gauge.setProgress(50);
    TFlatProgressBar bar;
    bar.resize(100, 20);
    bar.setPosition(50);
    // Both widgets stand at 50 of 100, so x = 10 lies in the done part and x = 90 in the rest,
    // while (0, 0) is on the border. The bar, for example, fills 49 of its 98 inner columns.
    const struct {
        QWidget *widget;
        const char *property;
        int colour;
        QPoint where;
    } cases[] = {
        {&gauge, "ForeColor", 0x0000FF, QPoint(10, 10)}, {&gauge, "BackColor", 0x00FF00, QPoint(90, 10)},
        {&gauge, "Color", 0xFF0000, QPoint(0, 0)},       {&bar, "ColorElement", 0x00FFFF, QPoint(10, 10)},
        {&bar, "Color", 0xFF00FF, QPoint(90, 10)},        {&bar, "ColorBorder", 0x808080, QPoint(0, 0)},
    };
    for (const auto &c : cases) {
        // setProperty() returns false for a name the class doesn't declare, so a misspelt or
        // removed property stops the test here.
        ASSERT_TRUE(c.widget->setProperty(c.property, c.colour)) << c.property;
        // Red is the lowest byte: 0x00FFFF becomes (255, 255, 0), which is yellow, and 0xFF0000
        // becomes blue.
        const QColor expected(c.colour & 0xFF, (c.colour >> 8) & 0xFF, (c.colour >> 16) & 0xFF);
        EXPECT_EQ(c.widget->grab().toImage().pixelColor(c.where), expected) << c.property;
    }
}

TEST(TPanel, ARaisedBevelRunsAlongTheOuterEdges)
{
    TPanel panel;
    panel.resize(20, 10);
    panel.setBevelOuter(TPanel::bvRaised);
    const QImage image = panel.grab().toImage();
    const QRgb light = panel.palette().color(QPalette::Light).rgb();
    // The dark side uses Mid, not Dark. Both colours come from the panel's own palette, so the
    // test holds under any theme.
    const QRgb shadow = panel.palette().color(QPalette::Mid).rgb();
    EXPECT_EQ(image.pixel(5, 0), light);
    EXPECT_EQ(image.pixel(0, 5), light);
    EXPECT_EQ(image.pixel(5, 9), shadow);
    EXPECT_EQ(image.pixel(19, 5), shadow);
    // The bevel takes one pixel on each side, which leaves 18 by 8 of the 20 by 10 panel for the
    // contents.
    EXPECT_EQ(panel.contentsRect(), QRect(1, 1, 18, 8));
}

TEST(TGauge, PercentFollowsProgressBetweenMinimumAndMaximum)
{
    // The percentage is the share of the range covered: 15 in 10..20 is 5 of 10, so 50. Progress
    // outside the range counts as the nearest limit (5 in 0..2 gives 100, -3 gives 0), and an
    // empty range counts as done instead of dividing by zero.
    struct Case { int min, max, progress, percent; };
    const Case cases[] = {
        {0, 2, 0, 0}, {0, 2, 1, 50}, {0, 2, 2, 100}, {0, 2, 5, 100}, {0, 2, -3, 0},
        {0, 0, 0, 100}, {0, 1, 0, 0}, {10, 20, 15, 50},
    };
    for (const Case &c : cases) {
        TGauge gauge;
        gauge.setMinValue(c.min);
        gauge.setMaxValue(c.max);
        gauge.setProgress(c.progress);
        EXPECT_EQ(gauge.percentDone(), c.percent) << c.min << ".." << c.max << " at " << c.progress;
    }
}

TEST(THTMLabel, EllipsisCutsTheTextToTheWidthOnOneLine)
{
    THTMLabel label;
    label.resize(80, 20);
    label.setEllipsis(true);
    label.setHtml("<b>/ein/sehr/langer/ordner/fuer/den/expertenmodus/</b>");
    const common::minihtml::Result result = label.layout();
    // A single fragment means the text was neither wrapped nor split; the checks below index it,
    // so the test must stop if it is missing.
    ASSERT_EQ(result.fragments.size(), 1u);
    EXPECT_TRUE(result.fragments[0].text.endsWith(QChar(0x2026)));
    EXPECT_TRUE(result.fragments[0].font.bold());
    EXPECT_LE(result.fragments[0].box.right(), 80);
    // The cut affects the layout alone; html() still returns the full text.
    EXPECT_EQ(label.html(), "<b>/ein/sehr/langer/ordner/fuer/den/expertenmodus/</b>");
}

TEST(THTMLabel, DrawsTheDialectWithItsColoursAndWraps)
{
    THTMLabel label;
    label.resize(300, 44);
    label.setBorderWidth(3);
    label.setHtml("Vorher<FONT color=\"#FF0000\"> rot und rot</FONT>!");
    const common::minihtml::Result result = label.layout();
    QString red;
    QString black;
    // The layout may split a run into several fragments, so the pieces are joined by colour in
    // their order. The black text collects what stands before and after the FONT element, giving
    // "Vorher!", and the red text keeps its leading space.
    for (const auto &fragment : result.fragments)
        (fragment.color == QColor(255, 0, 0) ? red : black) += fragment.text;
    EXPECT_EQ(red, " rot und rot");
    EXPECT_EQ(black, "Vorher!");
    EXPECT_GE(result.fragments.front().box.left(), 3);

    // The same text no longer fits on one line at 60 pixels, so it has to wrap.
    label.resize(60, 44);
    EXPECT_GT(label.layout().lineCount, 1);
}
