/*
 * Applies look texts to a small widget tree and checks which properties change. A text is parsed
 * into a property cache, and ApplyLook then matches the entries against the components below the
 * root, by class or by owner class and object name. The menu and grid tests cover entries that get
 * special treatment. The last test takes the longer way, from the name of the current look through
 * its file in the look folder to the widgets.
 */
#include "lookandfeel/core/lookfiles.h"
#include "lookandfeel/core/propcache.h"
#include "lookandfeel/ui/lookapply.h"
#include "testkit.h"
#include "widgets/tcolor.h"
#include "widgets/tflatbutton.h"
#include "widgets/tlistbox.h"
#include "widgets/tpanel.h"

#include "sandbox.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace lookandfeel;

namespace {

// Parses the text anew for each call, so whatever a second call leaves in place comes from the
// widgets and not from an earlier cache.
void apply(const QByteArray &look, QObject *root)
{
    ApplyLook(TPropCache::FromBytes(look), root);
}

// A small form: a panel holding a list box and a button, a grid and menus.
struct Form {
    // Declared first because the widgets below take it as their parent while the members are
    // initialised. It also owns them through the Qt parent chain, so the plain pointers need no
    // delete.
    testkit::TTestForm form {"LookForm"};
    TPanel *panel = new TPanel(&form);
    // The list and the button sit one level deeper than the panel, so reaching them shows that the
    // look goes below the direct children of the form.
    TListBox *list = new TListBox(panel);
    TFlatButton *button = new TFlatButton(panel);
    testkit::TI_DBGrid *grid = new testkit::TI_DBGrid(&form);
    testkit::ToxMenu *menuBar = new testkit::ToxMenu(&form);
    testkit::ToxPopupMenu *popup = new testkit::ToxPopupMenu(&form);
    testkit::TShortcutPopup *shortcuts = new testkit::TShortcutPopup(&form);

    Form()
    {
        // Object names form the second half of keys such as TTestForm.Panel1.
        panel->setObjectName(QStringLiteral("Panel1"));
        list->setObjectName(QStringLiteral("ListBox1"));
        button->setObjectName(QStringLiteral("FlatButton1"));
        grid->setObjectName(QStringLiteral("Grid"));
        menuBar->setObjectName(QStringLiteral("MainMenu"));
        popup->setObjectName(QStringLiteral("Popup"));
        shortcuts->setObjectName(QStringLiteral("Shortcuts"));
    }
};

} // namespace

TEST(ApplyLook, SetsColoursAndFontsByClass)
{
    Form f;
    apply("TListBox<>Color=ecLightYellow<>Font.Name=Arial\r\n"
          "TFlatButton<>Color=clGold<>Round=6<>Font.Size=11\r\n"
          "TPanel<>Color=kein Wert<>Visible=0\r\n",
          &f.form);
    EXPECT_EQ(f.list->color(), 0xB3F8FF);
    // The number holds blue, green and red from the high byte down: 0xB3F8FF is blue B3, green F8,
    // red FF, and so QColor(0xFF, 0xF8, 0xB3).
    EXPECT_EQ(f.list->palette().color(QPalette::Base), QColor(0xFF, 0xF8, 0xB3));
    EXPECT_EQ(f.list->font().family(), QStringLiteral("Arial"));
    EXPECT_EQ(f.button->color(), 0x79E1FF);
    EXPECT_EQ(f.button->round(), 6);
    EXPECT_EQ(f.button->font().pointSize(), 11);
    EXPECT_EQ(f.panel->color(), 0);     // no colour and no number: black
    EXPECT_FALSE(f.panel->isHidden()); // visibility is no integer
}

TEST(ApplyLook, OwnerAndNameKeysReachOneComponent)
{
    Form f;
    // A local object with a parent must be destroyed before that parent, or the parent would
    // delete it as well. Being declared after the form ensures that order.
    TListBox second(f.panel);
    second.setObjectName(QStringLiteral("ListBox2"));
    apply("TPanel.ListBox2<>Color=clRed\r\nTTestForm.Panel1<>Color=clLime", &f.form);
    EXPECT_EQ(second.color(), 0x0000FF);
    // ListBox1 has the same class and the same owner as ListBox2 but another name, so it keeps its
    // default colour.
    EXPECT_EQ(f.list->color(), kit::clWindow);
    EXPECT_EQ(f.panel->color(), 0x00FF00);
}

TEST(ApplyLook, PopupMenuEntryReachesDerivedMenusAndSwitchesToGradient)
{
    Form f;
    apply("ToxPopupMenu<>Color=clWhite<>Background.Gradient=clBtnShadow<>Font.Name=Tahoma", &f.form);
    for (testkit::ToxPopupMenu *menu : {f.popup, static_cast<testkit::ToxPopupMenu *>(f.shortcuts)}) {
        EXPECT_EQ(menu->color, 0xFFFFFF);
        // clBtnShadow has its top bit set and is negative as an int, hence the comparison as
        // unsigned.
        EXPECT_EQ(static_cast<std::uint32_t>(menu->background_->gradient), 0x80000010u);
        EXPECT_EQ(menu->background_->style, testkit::TBackground::oxmHorzGradient);
        // The options start with the banner flag alone (1). Adding the background flag (2) must
        // keep the banner, which gives 3.
        EXPECT_TRUE(menu->options.testFlag(testkit::oxm::oxmBackground));
        EXPECT_TRUE(menu->options.testFlag(testkit::oxm::oxmBanner));
    }
    // The menu bar is no popup menu and has had no entry so far, so its background is still solid.
    EXPECT_EQ(f.menuBar->background_->style, testkit::TBackground::oxmSolid);

    apply("ToxMenu<>Color=clWhite\r\nTShortcutPopup<>Color=clRed", &f.form);
    // The ToxMenu entry names no gradient, yet the style changes to one.
    EXPECT_EQ(f.menuBar->background_->style, testkit::TBackground::oxmHorzGradient);
    EXPECT_EQ(f.shortcuts->color, 0x0000FF); // its own entry wins over the family's
}

TEST(ApplyLook, GridFontNameGoesToTheGlobalNameAndEndsTheLine)
{
    Form f;
    // The order of the pairs matters here: Color stands before Font.Name and is applied, while
    // Font.Size stands after it and is dropped.
    apply("TI_DBGrid<>Color=clRed<>Font.Name=Arial<>Font.Size=14", &f.form);
    EXPECT_EQ(f.grid->globalFontName, QStringLiteral("Arial"));
    EXPECT_EQ(f.grid->color, 0x0000FF);
    EXPECT_NE(f.grid->font().family(), QStringLiteral("Arial"));
    EXPECT_NE(f.grid->font().pointSize(), 14);
}

TEST(ApplyLook, ANewLookKeepsWhatItDoesNotMention)
{
    Form f;
    apply("TListBox<>Color=clRed<>Font.Name=Arial", &f.form);
    // Applying a look does not reset anything first. The second text names the colour alone, so
    // Arial from the first one stays.
    apply("TListBox<>Color=clLime", &f.form);
    EXPECT_EQ(f.list->color(), 0x00FF00);
    EXPECT_EQ(f.list->font().family(), QStringLiteral("Arial"));
}

TEST(ApplyLook, BadFilesChangeNothingTheyMayNot)
{
    Form f;
    const QByteArray cases[] = {
        "",
        QByteArray("\0\x01\x02TListBox<>Color=1", 19),
        "TListBox\r\nTListBox<>\r\nTListBox<>==\r\nTListBox<>Color\r\nTListBox<>Unbekannt=1",
        "TUnbekannt<>Color=1\r\n.<>Color=1\r\n<>Color=1",
        "TListBox<>Font.Name.Size.Color.X=1<>Font..=3<>.=4",
    };
    // One form serves all the cases, so a change made by an early text would also show in the
    // later rounds.
    for (const QByteArray &look : cases) {
        apply(look, &f.form);
        EXPECT_EQ(f.list->color(), kit::clWindow);
        // Qt's setProperty creates a dynamic property when the name is not declared. An empty list
        // proves that unknown names such as Unbekannt are not written that way.
        EXPECT_TRUE(f.list->dynamicPropertyNames().isEmpty());
    }
}

TEST(CurrentLook, IsReadFromTheLookFolder)
{
    SandboxDir dir;
    // The path ends in a slash because file names are appended to it directly, as with
    // folder.path() below.
    TLookFolder folder(dir.path() + QStringLiteral("/"));
    Form f;
    ApplyCurrentLook(folder, &f.form); // Pastell, written on first use
    EXPECT_EQ(f.button->color(), 0x79E1FF);
    EXPECT_EQ(f.list->color(), 0xFFFFFF);

    folder.SetCurrentLook(QStringLiteral("Dark"));
    ApplyCurrentLook(folder, &f.form);
    // This is the value of ecDarkKaki, which the Dark look gives to TPanel.
    EXPECT_EQ(f.panel->color(), 0xD3D3D3);

    // A look may be made current before its file exists; the file is needed when the look is
    // applied.
    folder.SetCurrentLook(QStringLiteral("Firma"));
    QFile own(folder.path() + LookFileName(QStringLiteral("Firma")));
    ASSERT_TRUE(own.open(QIODevice::WriteOnly));
    own.write("TPanel<>Color=$123456\r\n");
    // QFile buffers what is written. Without closing it first, ApplyCurrentLook could read a file
    // that is still empty.
    own.close();
    ApplyCurrentLook(folder, &f.form);
    EXPECT_EQ(f.panel->color(), 0x123456);

    // No file belongs to this name. Applying it leaves the form as it was, so the panel keeps the
    // colour of the previous look.
    folder.SetCurrentLook(QStringLiteral("Verschwunden"));
    ApplyCurrentLook(folder, &f.form);
    EXPECT_EQ(f.panel->color(), 0x123456);
}
