/*
 * Checks which skin entry reaches which control, how components are listed and assigned to owners,
 * and when the colour-only form preparation hands over to an installed hook. The skin tests build
 * a form with named parts, apply skin text from memory or from a sandbox file, and read the
 * properties back. Colour numbers hold blue, green and red from the high byte to the low one, so
 * clRed is 0x0000FF and clBlue 0xFF0000. The last test registers a class and a hook and has to
 * remove both again.
 */
#include "common/core/formhook.h"
#include "lookandfeel/core/classregistry.h"
#include "lookandfeel/core/propcache.h"
#include "lookandfeel/core/skinfile.h"
#include "lookandfeel/ui/colorwrapper.h"
#include "lookandfeel/ui/components.h"
#include "lookandfeel/ui/lookapply.h"
#include "testkit.h"
#include "widgets/tcolor.h"
#include "widgets/tflatbutton.h"
#include "widgets/tflatpanel.h"
#include "widgets/thtmlabel.h"
#include "widgets/owner.h"
#include "widgets/tlistbox.h"
#include "widgets/tpanel.h"

#include "sandbox.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QFile>

using namespace lookandfeel;

namespace {

void skin(const QByteArray &text, QObject *form)
{
    ApplySkin(TSkinFile::FromBytes(text), form);
}

// A list box class of a program that merely descends from the kit's.
class TOwnList : public TListBox {
    Q_OBJECT

public:
    using TListBox::TListBox;
};

// A form with one part of each kind the skin tests address. The form is declared first because the
// parts are constructed with it, or with the panel, as their parent. The order of the parts
// matters too: the listing expected by the debug test follows it, with Tree straight after the
// Frame that contains it.
struct HelpForm {
    testkit::TTestForm form {"MainForm"};
    TPanel *frame = new TPanel(&form);
    TListBox *tree = new TListBox(frame);
    TListBox *other = new TListBox(&form);
    TOwnList *own = new TOwnList(&form);
    TFlatButton *button = new TFlatButton(&form);
    TFlatPanel *flat = new TFlatPanel(&form);
    THTMLabel *label = new THTMLabel(&form);
    testkit::TShortcutPopup *popup = new testkit::TShortcutPopup(&form);
    testkit::ToxMenu *menu = new testkit::ToxMenu(&form);

    HelpForm()
    {
        frame->setObjectName(QStringLiteral("Frame"));
        tree->setObjectName(QStringLiteral("Tree"));
        other->setObjectName(QStringLiteral("Other"));
        own->setObjectName(QStringLiteral("Own"));
        button->setObjectName(QStringLiteral("Button"));
        flat->setObjectName(QStringLiteral("Flat"));
        label->setObjectName(QStringLiteral("Label"));
        popup->setObjectName(QStringLiteral("Popup"));
        menu->setObjectName(QStringLiteral("Menu"));
    }
};

} // namespace

TEST(ColorWrapper, PerControlEntryWinsOverPerClassEntry)
{
    HelpForm f;
    skin("MainForm.Tree|Color=clbtnface\r\nTListBox_Color=$FF\r\nTPanel_Color=clYellow\r\n", &f.form);
    // Compared as unsigned because a system colour has the top bit set and is negative as a 32-bit
    // signed number.
    EXPECT_EQ(static_cast<std::uint32_t>(f.tree->color()), 0x8000000Fu); // owned by the panel, named by the form
    EXPECT_EQ(f.other->color(), 0xFF);
    EXPECT_EQ(f.own->color(), kit::clWindow); // a descendant is another class
    EXPECT_EQ(f.frame->color(), 0x00FFFF);
}

// "red" without the "cl" prefix is no skin colour name, so Frame takes the TPanel entry, while the
// -1 given for Other is a valid number and is applied.
TEST(ColorWrapper, ValuesThatAreNoColourFallBackToTheClassEntry)
{
    HelpForm f;
    skin("MainForm.Frame|Color=red\r\nTPanel_Color=clLime\r\nMainForm.Other|Color=-1\r\n", &f.form);
    EXPECT_EQ(f.frame->color(), 0x00FF00);
    EXPECT_EQ(f.other->color(), -1); // -1 is a colour number, only integer settings skip it
}

// Both spellings are present with different colours, and the blue result shows that the entry
// without the prefix was read. The second form has no entry of its own and takes the one for forms
// in general.
TEST(ColorWrapper, TheFormReadsItsOwnNameWithoutPrefix)
{
    HelpForm f;
    skin("MainForm.MainForm|Color=clRed\r\nMainForm|Color=clBlue\r\n", &f.form);
    EXPECT_EQ(f.form.color, 0xFF0000);
    testkit::TTestForm second("Zweit");
    skin("Form_Color=clAqua\r\n", &second);
    EXPECT_EQ(second.color, 0xFFFF00);
}

// A class entry does not hide the panel, only the entry for the control does. The -1 for Flat
// counts as absent and leaves it shown. isHidden is asked because isVisible is also false for the
// parts of a form that has not been shown.
TEST(ColorWrapper, VisibilityOnlyPerControl)
{
    HelpForm f;
    skin("TPanel_Visible=0\r\n", &f.form);
    EXPECT_FALSE(f.frame->isHidden());
    skin("MainForm.Frame|Visible=0\r\nMainForm.Flat|Visible=-1\r\n", &f.form);
    EXPECT_TRUE(f.frame->isHidden());
    EXPECT_FALSE(f.flat->isHidden());
}

TEST(ColorWrapper, FlatButtonsTakeColoursAndIntegers)
{
    HelpForm f;
    skin("MainForm.Button|ROUND=4\r\nTFlatButton_ColorDown=clRed\r\nTFlatButton_Margin=2\r\n"
         "TFlatButton_Spacing=-1\r\nTFlatPanel_ColorShadow=clBlack\r\nTHTMLabel_Color=clWhite\r\n",
         &f.form);
    EXPECT_EQ(f.button->round(), 4);
    EXPECT_EQ(f.button->colorDown(), 0x0000FF);
    EXPECT_EQ(f.button->glyphMargin(), 2);
    // The entry of -1 is passed over, so the button keeps the spacing it had.
    EXPECT_EQ(f.button->spacing(), 3);
    EXPECT_EQ(f.flat->colorShadow(), 0);
    EXPECT_EQ(f.label->color(), 0xFFFFFF);
    // A later -1 does not reset the value either: the 4 from the first skin stays.
    skin("MainForm.Button|ROUND=-1\r\n", &f.form);
    EXPECT_EQ(f.button->round(), 4);
}

// The MENUPOP entries reach the popup and the MENU entry reaches the other menu. No MENU_Color is
// given, so the colour of that menu stays 0 although the popup turns red.
TEST(ColorWrapper, MenusTakeColourAndGradient)
{
    HelpForm f;
    skin("MENUPOP_Color=clRed\r\nMENUPOP_FirstColor=clNavy\r\nMENU_FirstColor=$00FF00\r\n", &f.form);
    EXPECT_EQ(f.popup->color, 0x0000FF);
    EXPECT_EQ(f.popup->background_->gradient, 0x800000);
    EXPECT_EQ(f.menu->background_->gradient, 0x00FF00);
    EXPECT_EQ(f.menu->color, 0);
}

TEST(ColorWrapper, DebugSkinWritesTheListingAndChangesNoColour)
{
    SandboxDir dir;
    HelpForm f;
    const QString skinFile = dir.file(QStringLiteral("helpview.SKM"));
    QFile file(skinFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("DEBUGOUTPUT");
    // Closed first so that the text is on disk when ApplySkinFile opens the file.
    file.close();
    // Neither of the two folder levels exists yet; the listing can only be opened below if both
    // were created.
    const QString listingFolder = dir.file(QStringLiteral("tief/DEBUGSKIN/"));
    ApplySkinFile(skinFile, listingFolder, &f.form);
    QFile listing(listingFolder + QStringLiteral("MainForm-DEBUG.DAT"));
    ASSERT_TRUE(listing.open(QIODevice::ReadOnly));
    EXPECT_EQ(listing.readAll(), QByteArray("MainForm.\r\nFrame\r\nTree\r\nOther\r\nOwn\r\nButton\r\nFlat\r\nLabel\r\n"
                                            "Popup\r\nMenu\r\n"));
    EXPECT_EQ(f.tree->color(), kit::clWindow);
    // One line for the form and nine for its parts.
    EXPECT_EQ(ComponentListing(&f.form).size(), 10);
}

// Layout containers without a name sit between a form and its parts; the
// parts still belong to the form or to the named component above them.
struct LaidOutForm {
    testkit::TTestForm form {"MainForm"};
    QWidget *middle = new QWidget(&form);
    TPanel *left = new TPanel(middle);
    TListBox *tree = new TListBox(left);
    QWidget *row = new QWidget(left);
    TFlatButton *button = new TFlatButton(row);
    TPanel *bottom = new TPanel(&form);
    QAction *close = new QAction(bottom);

    LaidOutForm()
    {
        left->setObjectName(QStringLiteral("Left"));
        tree->setObjectName(QStringLiteral("Tree"));
        button->setObjectName(QStringLiteral("Knopf"));
        bottom->setObjectName(QStringLiteral("Bottom"));
        close->setObjectName(QStringLiteral("beenden1"));
        // This container does have a name, yet the listings expected below leave it out just like
        // the unnamed one, and the button inside it still counts as a part of Left.
        row->setObjectName(QStringLiteral("qt_helper"));
    }
};

// Entries with the form's name reach parts at any depth here: Tree lies under middle and Left,
// Knopf under row as well. The action has no declared owner and is therefore missing from the
// listing.
TEST(ColorWrapper, TheWalkReachesComponentsBelowUnnamedContainers)
{
    LaidOutForm f;
    skin("MainForm.Tree|Color=clRed\r\nMainForm.Left|Color=clLime\r\nMainForm.Knopf|ROUND=5\r\n", &f.form);
    EXPECT_EQ(f.tree->color(), 0x0000FF);
    EXPECT_EQ(f.left->color(), 0x00FF00);
    EXPECT_EQ(f.button->round(), 5);
    // Undeclared parts belong to the nearest named component; an object that
    // is no widget is a component only with a declared owner.
    EXPECT_EQ(ComponentListing(&f.form), QStringList({"MainForm.", "Left", "Tree", "Knopf", "Bottom"}));
    EXPECT_EQ(OwnedComponents(f.left), QList<QObject *>({f.tree, f.button}));
}

// Once the form is the declared owner of all five parts, Left owns nothing, although Tree and
// Knopf still lie inside it, and the action appears in the listing. The look line for
// "TPanel.Knopf" then finds no match, so the rounding stays 0, while "TTestForm.Tree" sets 255.
TEST(ColorWrapper, AFormOwnsTheComponentsItDeclaresWhateverTheirParents)
{
    LaidOutForm f;
    for (QObject *component : std::initializer_list<QObject *> {f.left, f.tree, f.button, f.bottom, f.close})
        kit::SetOwner(component, &f.form);
    EXPECT_EQ(ComponentListing(&f.form),
              QStringList({"MainForm.", "Left", "Tree", "Knopf", "Bottom", "beenden1"}));
    EXPECT_TRUE(OwnedComponents(f.left).isEmpty());
    EXPECT_EQ(OwnerOf(f.tree), &f.form);
    // Look files name a form-owned part by the form's class.
    ApplyLook(TPropCache::FromBytes("TTestForm.Tree<>Color=255\r\nTPanel.Knopf<>Round=7\r\n"), &f.form);
    EXPECT_EQ(f.tree->color(), 255);
    EXPECT_EQ(f.button->round(), 0);
}

// A missing skin file must pass without effect. In the second half "block" is a plain file, so no
// folder can be created beneath it; the listing is lost, but the colour entry after the
// DEBUGOUTPUT line is still applied.
TEST(ColorWrapper, MissingOrUnwritableFilesAreSilent)
{
    SandboxDir dir;
    HelpForm f;
    ApplySkinFile(dir.file(QStringLiteral("fehlt.SKM")), dir.path(), &f.form);
    QFile file(dir.file(QStringLiteral("x.SKM")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("DEBUGOUTPUT\r\nTListBox_Color=clRed");
    file.close();
    QFile blocker(dir.file(QStringLiteral("block")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ApplySkinFile(file.fileName(), dir.file(QStringLiteral("block/DEBUGSKIN/")), &f.form);
    EXPECT_EQ(f.other->color(), 0x0000FF);
}

// While the wrapper class is not registered, the controller prepares the form itself, which shows
// as helpContext 1, and leaves the hook alone. Once it is registered the hook is called instead,
// and helpContext keeps the 0 set just before.
TEST(ColourController, DefersToTheFullLookAndFeelWhenItIsRegistered)
{
    testkit::TTestForm form;
    int hookCalls = 0;
    common::InstallPrepareFormHook([&hookCalls](QWidget *, bool) { ++hookCalls; });
    ApplyColourFormLook(&form, false);
    EXPECT_EQ(hookCalls, 0);
    EXPECT_EQ(form.helpContext, 1);

    RegisterClass(TLookAndFeelWrapper::staticMetaObject);
    form.helpContext = 0;
    ApplyColourFormLook(&form, false);
    EXPECT_EQ(hookCalls, 1);
    EXPECT_EQ(form.helpContext, 0);

    // A controller that is itself the hook does not call itself again.
    common::InstallPrepareFormHook(ApplyColourFormLook);
    ApplyColourFormLook(&form, false);
    UnRegisterClass(TLookAndFeelWrapper::staticMetaObject);
    // Hook and registration would otherwise remain for tests that run later in the same process.
    common::ClearPrepareFormHook();
}

#include "colorwrapper_test.moc"
