// The repair utility's windows under the look-and-feel, as the program
// starts it: each built-in look, a look of the administrator's own, a size
// level, and a look folder that cannot be used.
#include "msgbox/sb.h"
#include "dbmend/core/baselist.h"
#include "dbmend/ui/progresswindow.h"
#include "dbmend/ui/repairwindow.h"
#include "lookandfeel/core/lookfiles.h"
#include "lookandfeel/ui/lookandfeel.h"
#include "lookandfeel/ui/sizelevels.h"
#include "platform/folders.h"
#include "widgets/tcolor.h"
#include "widgets/tflatbutton.h"
#include "widgets/tflatpanel.h"
#include "widgets/tpanel.h"

#include "fakeui.h"
#include "sandbox.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace dbmend;

namespace {

QColor rgb(std::uint32_t bgr)
{
    // Red sits in the lowest byte: 0xB3F8FF becomes red 255, green 248, blue 179.
    return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

class LookedWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDir(program.path()).mkpath(QStringLiteral("daten"));
        // The base list names one folder, and that folder holds an empty db.md5; the form is built
        // on this sandbox.
        writeFile(program.file(QStringLiteral("daten/db.md5")), "");
        WriteBaseList(program.file(QStringLiteral("BASE.LST")), {program.file(QStringLiteral("daten"))});
    }
    // The size record lies in the look folder and not in the sandbox, so it is removed here;
    // otherwise the levels of one test would reach the next.
    void TearDown() override { QFile::remove(sizeRecord()); }

    static QString sizeRecord()
    {
        // The name is derived from the running executable, which here is the test program and not
        // dbmend.
        return lookandfeel::LookFolder()
               + lookandfeel::SizeLevelFileName(QFileInfo(platform::applicationFilePath()).fileName());
    }

    void snapshot(QWidget &window, const QString &name)
    {
        // ORTIVO_SNAPSHOT_DIR=<folder> keeps a picture of each look for a look by eye.
        if (const QString folder = qEnvironmentVariable("ORTIVO_SNAPSHOT_DIR"); !folder.isEmpty())
            window.grab().save(folder + QStringLiteral("/") + name + QStringLiteral(".png"));
    }

    SandboxDir program;
};

} // namespace

TEST_F(LookedWindowTest, EveryBuiltInLookColoursTheWindowAndTheBox)
{
    struct Case {
        const char *look;
        std::uint32_t surface;
    };
    const Case cases[] = {{"Pastell", 0xFFFFFF},  {"Dark", 0xD3D3D3},     {"Yellow", 0xB3F8FF},
                          {"Brown", 0x555E66},    {"Darkblue", 0x996633}, {"Pastell Round", 0xFFFFFF}};
    const lookandfeel::TLookAndFeelSession session;
    for (const Case &c : cases) {
        // The look is chosen before the form is built, while one session spans all passes of the
        // loop.
        lookandfeel::ProcessLookFolder().SetCurrentLook(QString::fromLatin1(c.look));
        TF_Repair form(program.path(), std::make_unique<FakeRunUi>());
        form.show();
        const QImage shot = form.grab().toImage();
        snapshot(form, QStringLiteral("look-") + QString::fromLatin1(c.look));
        EXPECT_EQ(form.ListBox1->color(), int(c.surface)) << c.look;
        // Compares a painted pixel with the expected surface, since a correct color property alone
        // does not show that the widget draws with it.
        EXPECT_EQ(QColor(shot.pixel(form.ListBox1->geometry().center())), rgb(c.surface)) << c.look;
        // The button's colour is the same in all looks: red 255, green 225, blue 121. The point 4
        // pixels in from the corner also lies on the button when its corners are rounded by 6.
        EXPECT_EQ(QColor(shot.pixel(form.FlatButton1->geometry().topLeft() + QPoint(4, 4))), rgb(0x79E1FF))
            << c.look;
        EXPECT_EQ(form.FlatButton1->round(), QLatin1String(c.look) == QLatin1String("Pastell Round") ? 6 : 0);
        EXPECT_EQ(form.ListBox1->font().family(), QStringLiteral("Tahoma")) << c.look;

        TFSB_BOX box;
        box.setupMessage(TFSB_BOX::Mode::Question, QStringLiteral("Eine <b>Frage</b>?"), QStringLiteral("Hilfe"), {});
        box.show();
        snapshot(box, QStringLiteral("box-") + QString::fromLatin1(c.look));
        EXPECT_EQ(box.Pmsg->color(), int(c.surface)) << c.look;
        EXPECT_EQ(box.FINPE->color(), int(c.surface)) << c.look;
        EXPECT_EQ(box.Panel2->color(), kit::clBtnFace) << c.look; // set again after the look
        EXPECT_EQ(box.FlatPanel1->color(), 0xFFFFFF) << c.look;

        // Opens the progress window before ProgressWindow() is dereferenced; CloseProgress ends it
        // before the next look is set.
        ShowProgress(QStringLiteral("Schritt"), 0, 10, 5);
        snapshot(*ProgressWindow(), QStringLiteral("progress-") + QString::fromLatin1(c.look));
        EXPECT_EQ(ProgressWindow()->Panel1->color(), int(c.surface)) << c.look;
        CloseProgress();
    }
}

TEST_F(LookedWindowTest, AnOwnLookAndASizeLevel)
{
    const QString folder = lookandfeel::LookFolder();
    // The first line addresses a class, the second a single widget of one form. The name in
    // brackets is the one given to SetCurrentLook below.
    writeFile(folder + QStringLiteral("LookAndFeel[Firma].txt"),
              "TPanel<>Color=$00FF00<>Font.Name=DejaVu Serif\r\nTF_Repair.FlatButton_cancel<>Color=clRed\r\n");
    // Levels are set for each window class, so the form and the box can differ within one session.
    writeFile(sizeRecord(), "TF_Repair=1\r\nTFSB_BOX=2\r\n");
    lookandfeel::ProcessLookFolder().SetCurrentLook(QStringLiteral("Firma"));
    const lookandfeel::TLookAndFeelSession session;
    TF_Repair form(program.path(), std::make_unique<FakeRunUi>());
    form.show();
    snapshot(form, QStringLiteral("look-firma-level1"));
    EXPECT_EQ(form.findChild<TPanel *>(QStringLiteral("Panel1"))->color(), 0x00FF00);
    EXPECT_EQ(form.FlatButton_cancel->color(), 0x0000FF);
    // Neither line of the look names this button, so it keeps its design colour although its
    // neighbour turned red.
    EXPECT_EQ(form.FlatButton1->color(), kit::clBtnFace);
    // 378 * 5 / 4 is 472 in whole numbers, so the form must be wider than 452 pixels; the 20 are
    // tolerance.
    EXPECT_GT(form.width(), 378 * 5 / 4 - 20);
    EXPECT_EQ(form.ListBox1->itemHeight(), 33); // 28 times 1.2

    // The box keeps the width of its level and its panels stay at the bottom.
    TFSB_BOX box;
    box.setupMessage(TFSB_BOX::Mode::Question, QStringLiteral("Eine <b>Frage</b>?"), QStringLiteral("Hilfe"), {});
    box.show();
    snapshot(box, QStringLiteral("box-firma-level2"));
    // 406 * 14 / 10 gives 568, less a tolerance of 30: the box must be wider than 538.
    EXPECT_GT(box.width(), 406 * 14 / 10 - 30);
    EXPECT_EQ(box.Pquestion->width(), box.width());
    // QRect::bottom() and right() name the last pixel inside, hence the 1 taken off height and
    // width.
    EXPECT_EQ(box.Pquestion->geometry().bottom(), box.height() - 1);
    EXPECT_EQ(box.Panel1->geometry().right(), box.width() - 1);
}

TEST_F(LookedWindowTest, AnUnusableLookFolderLeavesTheDesign)
{
    const QString folder = lookandfeel::LookFolder();
    QDir(folder).removeRecursively();
    // The folder path ends in a slash, as the joins with file names above show; cleanPath drops it
    // so that a file can take the folder's place.
    writeFile(QDir::cleanPath(folder), "kein Ordner");
    lookandfeel::TLookFolder blocked(folder);
    // Creating the looks directly throws, whereas the session below must start all the same and
    // leave the form its design colours.
    EXPECT_ANY_THROW(blocked.EnsureBuiltInLooks());
    {
        const lookandfeel::TLookAndFeelSession session;
        TF_Repair form(program.path(), std::make_unique<FakeRunUi>());
        EXPECT_EQ(form.FlatButton1->color(), kit::clBtnFace);
        EXPECT_EQ(form.ListBox1->color(), kit::clWindow);
    }
    // The blocking file goes only after the session has ended; left in place, it would keep later
    // tests from using the look folder.
    QFile::remove(QDir::cleanPath(folder));
}
