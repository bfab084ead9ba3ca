#include "widgets/tflatbutton.h"
#include "widgets/tgauge.h"
#include "widgets/thtmlabel.h"

#include "qtprinters.h"

#include <gtest/gtest.h>

TEST(WidgetKit, ClassNamesAreTheComponentNames)
{
    EXPECT_STREQ(THTMLabel().metaObject()->className(), "THTMLabel");
    EXPECT_STREQ(TFlatButton().metaObject()->className(), "TFlatButton");
    EXPECT_STREQ(TGauge().metaObject()->className(), "TGauge");
}

TEST(TFlatButton, CaptionLineBreaksAndMnemonic)
{
    TFlatButton button;
    button.setCaption("Daten<br>rekonstrurieren");
    EXPECT_EQ(button.text(), "Daten\nrekonstrurieren");
    button.setCaption("A<BR/>B");
    EXPECT_EQ(button.text(), "A\nB");
}

TEST(TGauge, PercentFollowsProgressBetweenMinimumAndMaximum)
{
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

TEST(THTMLabel, EllipsisCutsPlainTextToTheWidth)
{
    THTMLabel label;
    label.resize(80, 20);
    label.setEllipsis(true);
    label.setHtml("<b>/ein/sehr/langer/ordner/fuer/den/expertenmodus/</b>");
    EXPECT_TRUE(label.text().endsWith(QChar(0x2026)) || label.text().endsWith("..."));
    EXPECT_EQ(label.html(), "<b>/ein/sehr/langer/ordner/fuer/den/expertenmodus/</b>");
}
