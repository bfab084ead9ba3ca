/*
 * Checks the help window as a whole: its components, skin, index tree, topic display, splitter,
 * stored layout, printing and activation by another call. A test writes index, topics or settings
 * first and then opens the window, which reads them as it starts. Selecting a node shows its topic
 * later, from the event loop, so the tests wait on the growing topicsShown() count rather than on
 * the text. Messages the window would show are collected in a list, and the settings folder
 * belongs to the test, so stored values can be read back after closing.
 */
#include "helpfixture.h"

#include "common/core/helpactivation.h"
#include "helpview/ui/treedraw.h"
#include "lookandfeel/ui/colorwrapper.h"
#include "settings/usermode.h"
#include "widgets/oxmenu.h"
#include "widgets/sizegrip.h"
#include "widgets/splitterx.h"
#include "widgets/tflatbutton.h"
#include "widgets/thtmlabel.h"
#include "widgets/tpanel.h"
#include "widgets/ttreeview.h"

#include <QFileInfo>
#include <QPrinter>
#include <QHelpEvent>
#include <QProcess>
#include <QToolTip>

namespace {

// The number of tabs is the depth below the root: Einleitung is a child of the root and Erste
// Schritte a child of Einleitung. Further fields follow the document name after semicolons, so
// start;x;y has the document start and the second field x. No test writes a document for fehlt.
const QByteArray kChapters = "\tEinleitung<>intro\r\n"
                             "\t\tErste Schritte<>start;x;y\r\n"
                             "\tAdressen<>adr\r\n"
                             "\t\tSuchen<>suchen\r\n"
                             "\t\tDrucken<>fehlt\r\n";

// The default of -99 stands for a missing entry, so an expected 0 can't be met by a value that was
// never stored.
int storedInt(const QString &folder, const char *suffix)
{
    return settings::UserModeReadInteger(std::string("user_helpview_sys") + suffix, -99, folder);
}

using HelpviewMainTest = HelpWindowFixture;

TEST_F(HelpviewMainTest, ComponentsHaveTheirDesignNamesSizesAndTexts)
{
    writeIndex(kChapters);
    openWindow();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Hilfe"));
    EXPECT_EQ(window->objectName(), QStringLiteral("HelpviewMain"));
    // QIcon may give a smaller pixmap than asked for but not a larger one, so an exact match at 48
    // shows that the icon really serves that size.
    for (int size : {16, 32, 48})
        EXPECT_EQ(window->windowIcon().pixmap(size).size(), QSize(size, size)) << size;
    EXPECT_EQ(window->minimumSize(), QSize(500, 400));
    const struct {
        const char *name;
        int width, height; // -1: not fixed
    } sizes[] = {{"PL", 250, -1}, {"SplitterX1", 5, -1}, {"Panel1", -1, 41}, {"Panel3", 204, 39}, // inside the raised bevel of Panel1
                 {"Bevel1", 3, 3}, {"Bevel2", 3, 3}, {"Bevel3", 3, 3}, {"Bevel4", 3, 3}};
    // Measured after the window is shown, when the layout has given the components their real
    // sizes. A side marked -1 changes with the window and is left out.
    for (const auto &s : sizes) {
        const QWidget *widget = window->findChild<QWidget *>(QLatin1String(s.name));
        ASSERT_NE(widget, nullptr) << s.name;
        if (s.width >= 0) {
            EXPECT_EQ(widget->width(), s.width) << s.name;
        }
        if (s.height >= 0) {
            EXPECT_EQ(widget->height(), s.height) << s.name;
        }
    }
    EXPECT_EQ(window->findChild<QWidget *>(QStringLiteral("fprint"))->geometry(), QRect(11, 8, 86, 25));
    EXPECT_EQ(window->findChild<QWidget *>(QStringLiteral("fcancel"))->geometry(), QRect(101, 8, 86, 25));
    EXPECT_EQ(window->findChild<QWidget *>(QStringLiteral("fcancel"))->toolTip(), QStringLiteral("schließen"));
    EXPECT_EQ(window->findChild<THTMLabel *>(QStringLiteral("HTMLabel1"))->html(),
              QStringLiteral("<SHAD>Hilfe zu Ortivo</SHAD>"));
    EXPECT_EQ(tree()->indentation(), 19);
    EXPECT_EQ(tree()->font().pixelSize(), 13);

    const auto *menu = window->findChild<ToxMenu *>(QStringLiteral("oxMenu1"));
    ASSERT_NE(menu, nullptr);
    // The meta-object names the exact class of the object, so a plain QMenu or a further derived
    // class with its own meta-object would fail, which a cast alone would not tell.
    EXPECT_STREQ(menu->metaObject()->className(), "ToxMenu");
    ASSERT_FALSE(menu->actions().isEmpty());
    EXPECT_EQ(menu->actions().first()->text(), QStringLiteral("&Datei"));
    const QMenu *file = menu->actions().first()->menu();
    EXPECT_STREQ(file->metaObject()->className(), "ToxPopupMenu");
    EXPECT_EQ(file->actions().last()->objectName(), QStringLiteral("beenden1"));
    EXPECT_EQ(file->actions().last()->text(), QStringLiteral("&Schließen"));
    EXPECT_FALSE(file->actions().last()->icon().isNull());

    const auto *grip = window->findChild<QWidget *>(QStringLiteral("Panel3"))->findChild<TSizeGripXP *>();
    ASSERT_NE(grip, nullptr);
    EXPECT_TRUE(grip->isAttached());
    EXPECT_EQ(grip->style(), TSizeGrip::sgsWinXP);

    // Pictures for viewing, saved when the variable names a folder. Nothing is compared with them.
    if (const QString snapshots = qEnvironmentVariable("ORTIVO_SNAPSHOT_DIR"); !snapshots.isEmpty()) {
        select(QStringLiteral("Suchen"));
        window->grab().save(snapshots + QStringLiteral("/helpview-main.png"));
        auto *popup = const_cast<QMenu *>(file);
        // The menu has not been opened, so it gets its size here before it is drawn.
        popup->resize(popup->sizeHint());
        popup->grab().save(snapshots + QStringLiteral("/helpview-menu.png"));
    }
}

TEST_F(HelpviewMainTest, TheSkinReachesEveryComponentOfTheWindow)
{
    openWindow();
    SandboxDir skinDir;
    QFile skin(skinDir.file(QStringLiteral("helpview.SKM")));
    ASSERT_TRUE(skin.open(QIODevice::WriteOnly));
    // Each rule names the window, a component and a property, and the last one without a component
    // is for the window itself. The first line asks for the listing that is read below.
    skin.write("DEBUGOUTPUT\r\nHelpviewMain.Tree|Color=clRed\r\nHelpviewMain.PL|Color=clLime\r\n"
               "HelpviewMain.PC|Color=clBlue\r\nHelpviewMain.Panel3|Color=clYellow\r\n"
               "HelpviewMain.fprint|Color=clAqua\r\nHelpviewMain|Color=clMaroon\r\n");
    // Closing writes out the buffered bytes before the skin is read by its file name.
    skin.close();
    lookandfeel::ApplySkinFile(skin.fileName(), skinDir.file(QStringLiteral("DEBUGSKIN/")), window.get());

    QFile listing(skinDir.file(QStringLiteral("DEBUGSKIN/HelpviewMain-DEBUG.DAT")));
    ASSERT_TRUE(listing.open(QIODevice::ReadOnly));
    // Compared whole and in order, so renaming or moving a listed component changes this
    // expectation. The window itself comes first, as its name with a dot and nothing after it.
    EXPECT_EQ(QString::fromLatin1(listing.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts),
              QStringList({"HelpviewMain.", "oxMenu1", "Bearbeiten1", "Ansicht1", "Gehezu1", "Datei1", "beenden1",
                           "PL", "Tree", "SearchField", "SearchStatus", "SearchResults", "Bevel1", "Bevel3", "Bevel4",
                           "Bevel2", "SplitterX1", "PC", "FindBar", "FindField", "FindCount", "FindPrevious",
                           "FindNext", "FindClose", "rv", "ThemaMenu", "Panel1", "HTMLabel1", "Panel3", "fprint",
                           "fcancel"}));
    // Colours are held as blue, green, red from the high byte down: clRed is 0x0000FF, clYellow
    // 0x00FFFF and clAqua 0xFFFF00.
    EXPECT_EQ(window->findChild<TTreeView *>(QStringLiteral("Tree"))->color(), 0x0000FF);
    const struct {
        const char *name;
        int colour;
    } panels[] = {{"PL", 0x00FF00}, {"PC", 0xFF0000}, {"Panel3", 0x00FFFF}};
    for (const auto &panel : panels)
        EXPECT_EQ(window->findChild<TPanel *>(QLatin1String(panel.name))->color(), panel.colour) << panel.name;
    EXPECT_EQ(window->findChild<TFlatButton *>(QStringLiteral("fprint"))->color(), 0xFFFF00);
    EXPECT_EQ(window->color(), 0x000080);
}

TEST_F(HelpviewMainTest, ACutTitleShowsInFullAsToolTip)
{
    // The literals are split after \xfc, the Latin-1 ü, because the c and f that follow are hex
    // digits and would be read into the escape.
    writeIndex("\tTabellen aus der Sicherung zur\xfc" "ckholen, pr\xfc" "fen und wieder in Betrieb nehmen<>lang\r\n"
               "\tKurz<>kurz\r\n");
    openWindow();
    // Sends the tooltip event straight to the viewport, where the tree handles it, instead of
    // hovering and waiting. No visible tooltip gives an empty string.
    const auto toolTipOf = [this](const QString &title) {
        const QRect rect = tree()->visualItemRect(itemNamed(title));
        QHelpEvent event(QEvent::ToolTip, rect.center(), tree()->viewport()->mapToGlobal(rect.center()));
        QApplication::sendEvent(tree()->viewport(), &event);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    const QString longTitle = QString::fromUtf8("Tabellen aus der Sicherung zurückholen, prüfen und wieder in "
                                                "Betrieb nehmen");
    // The short title goes first, since a tooltip may stay visible for a moment after it is told
    // to hide and would then be taken for this one's.
    EXPECT_EQ(toolTipOf(QStringLiteral("Kurz")), QString());
    EXPECT_EQ(toolTipOf(longTitle), longTitle);
}

TEST_F(HelpviewMainTest, WithoutAnIndexTheTreeHoldsTheRootAndTheWelcomePage)
{
    openWindow();
    ASSERT_EQ(tree()->topLevelItemCount(), 1);
    EXPECT_EQ(tree()->topLevelItem(0)->text(0), QStringLiteral("Willkommen"));
    EXPECT_EQ(tree()->topLevelItem(0)->childCount(), 0);
    EXPECT_EQ(shownText(), QStringLiteral("Willkommen zu Ortivo"));
    // This test creates no idx folder, so opening the window did. A missing index isn't reported
    // as an error.
    EXPECT_TRUE(QFileInfo(help.file(QStringLiteral("idx"))).isDir());
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(HelpviewMainTest, TheIndexBecomesAnExpandedTreeWithBoldChapters)
{
    // Without a tab, the entry stands at the top level beside the root, not below it.
    writeIndex(kChapters + "Anhang<>anhang\n");
    openWindow();
    ASSERT_EQ(tree()->topLevelItemCount(), 2);
    const QTreeWidgetItem *root = tree()->topLevelItem(0);
    EXPECT_EQ(root->childCount(), 2);
    EXPECT_EQ(root->child(1)->childCount(), 2);
    EXPECT_EQ(tree()->topLevelItem(1)->text(0), QStringLiteral("Anhang"));
    // Entries without children have nothing to expand and pass as they are.
    for (QTreeWidgetItemIterator it(tree()); *it; ++it)
        EXPECT_TRUE((*it)->childCount() == 0 || (*it)->isExpanded()) << (*it)->text(0).toStdString();
    EXPECT_FALSE(window->selectedTopic().has_value());

    const auto *delegate = tree()->itemDelegate();
    // The bold type comes from the delegate, not from the item, so the font is asked for there.
    // The cast relies on the tree using this delegate class.
    const auto font = [&](const QString &text) {
        const QModelIndex index = tree()->indexFromItem(itemNamed(text));
        return static_cast<const helpview::TreeItemDelegate *>(delegate)->itemFont(index);
    };
    // Having children makes an entry bold, except for the root: Einleitung is bold, its child
    // isn't, and neither is Willkommen, which has two children.
    EXPECT_TRUE(font(QStringLiteral("Einleitung")).bold());
    EXPECT_FALSE(font(QStringLiteral("Erste Schritte")).bold());
    EXPECT_FALSE(font(QStringLiteral("Willkommen")).bold());
    EXPECT_EQ(font(QStringLiteral("Suchen")).family(), QStringLiteral("Tahoma"));
    EXPECT_EQ(font(QStringLiteral("Suchen")).pointSize(), 9);
}

TEST_F(HelpviewMainTest, ABrokenIndexIsReportedAndKeepsTheEntriesBeforeIt)
{
    // The second entry jumps from depth one to depth four. Reading stops there, so Eins stays in
    // the tree and Zwei is not added, although its own line is well formed.
    writeIndex("\tEins<>a\n\t\t\t\tZu tief<>b\n\tZwei<>c\n");
    openWindow();
    EXPECT_EQ(messages, QStringList {QStringLiteral("Baum beschädigt")});
    EXPECT_NE(itemNamed(QStringLiteral("Eins")), nullptr);
    EXPECT_EQ(itemNamed(QStringLiteral("Zwei")), nullptr);
    EXPECT_EQ(shownText(), QStringLiteral("Willkommen zu Ortivo"));
}

TEST_F(HelpviewMainTest, SelectingANodeShowsItsTopicOrTheWelcomePage)
{
    writeIndex(kChapters);
    writeTopic(QStringLiteral("intro"), QStringLiteral("<p>Die Einleitung</p>"));
    writeTopic(QStringLiteral("start"), QStringLiteral("<p>So geht es los</p>"));
    openWindow();
    const struct {
        const char *node;
        const char *shown;
    } cases[] = {{"Einleitung", "Die Einleitung"},
                 {"Erste Schritte", "So geht es los"},
                 {"Drucken", "Willkommen zu Ortivo"}, // its document is missing
                 {"Willkommen", "Willkommen zu Ortivo"}};
    // Each case has to name a different node from the one before, since choosing the current node
    // again changes nothing and select() would time out. The last two show the same text, and just
    // the count tells them apart.
    for (const auto &c : cases) {
        select(QString::fromUtf8(c.node));
        EXPECT_EQ(shownText(), QString::fromUtf8(c.shown)) << c.node;
    }
    select(QStringLiteral("Erste Schritte"));
    EXPECT_EQ(window->selectedTopic()->SecondField, QStringLiteral("x"));
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(HelpviewMainTest, TopicsAreShownOnlyAfterTheSelectionChangeCompletes)
{
    writeIndex(kChapters);
    writeTopic(QStringLiteral("intro"), QStringLiteral("<p>Eins</p>"));
    writeTopic(QStringLiteral("adr"), QStringLiteral("<p>Zwei</p>"));
    openWindow();
    const int before = window->topicsShown();
    tree()->setCurrentItem(itemNamed(QStringLiteral("Einleitung")));
    tree()->setCurrentItem(itemNamed(QStringLiteral("Adressen")));
    // No events have run since the two selections, so the old page is still shown. Once they run,
    // both topics are shown one after the other, which makes before + 2, and the later one stays.
    EXPECT_EQ(window->topicsShown(), before);
    EXPECT_EQ(shownText(), QStringLiteral("Willkommen zu Ortivo"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->topicsShown() == before + 2; }, 5000));
    EXPECT_EQ(shownText(), QStringLiteral("Zwei"));
}

TEST_F(HelpviewMainTest, TheSplitterAcceptsWidthsBetweenItsLimits)
{
    openWindow();
    auto *splitter = window->findChild<TSplitterX *>(QStringLiteral("SplitterX1"));
    const QWidget *pl = window->findChild<QWidget *>(QStringLiteral("PL"));
    const struct {
        int requested;
        bool accepted;
        int width;
    } cases[] = {{50, false, 250}, {51, true, 51}, {400, false, 51}, {399, true, 399}, {200, true, 200}};
    // The cases build on each other, because a refused width leaves the last accepted one: 400 is
    // refused and the panel stays at 51. The outermost accepted values are 51 and 399.
    for (const auto &c : cases) {
        EXPECT_EQ(splitter->requestSize(c.requested), c.accepted) << c.requested;
        // Lets the layout apply the new width before it is measured.
        QApplication::processEvents();
        EXPECT_EQ(pl->width(), c.width) << c.requested;
    }
}

TEST_F(HelpviewMainTest, EscClosesFromAnywhereAndEveryCloseSavesTheLayout)
{
    const Qt::KeyboardModifiers modifiers[] = {Qt::NoModifier, Qt::ShiftModifier,
                                               Qt::ControlModifier | Qt::AltModifier};
    for (const Qt::KeyboardModifiers modifier : modifiers) {
        openWindow();
        window->findChild<TSplitterX *>(QStringLiteral("SplitterX1"))->requestSize(180);
        window->resize(700, 450);
        QTest::keyClick(view()->viewport(), Qt::Key_Escape, modifier);
        EXPECT_FALSE(window->isVisible());
        EXPECT_EQ(storedInt(settingsDir.path(), ".Width"), 700);
        EXPECT_EQ(settings::UserModeReadString("user_helpview_sys.Splitters", "", settingsDir.path()),
                  "user_helpview_sys.SplitterX1=180");
        // Removes what this pass stored, so the next one starts with the default layout and can't
        // pass on old values.
        QFile::remove(settings::UserModeFileName(settingsDir.path()));
    }
    openWindow();
    window->findChild<TFlatButton *>(QStringLiteral("fcancel"))->click();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(storedInt(settingsDir.path(), ".MontorNum"), 0);
    QFile::remove(settings::UserModeFileName(settingsDir.path()));
    openWindow();
    window->findChild<QAction *>(QStringLiteral("beenden1"))->trigger();
    EXPECT_FALSE(window->isVisible());
    // The settings were removed before this window opened, so the value can only come from closing
    // it through the menu.
    EXPECT_EQ(storedInt(settingsDir.path(), ".Height"), window->height());
}

TEST_F(HelpviewMainTest, TheStoredLayoutIsRestoredEvenWhereTheSplitterWouldRefuse)
{
    const QString folder = settingsDir.path();
    // The settings have to be in place before the window is opened, since it takes its layout from
    // them.
    settings::UserModeWriteInteger("user_helpview_sys.Width", 720, folder);
    settings::UserModeWriteInteger("user_helpview_sys.Height", 300, folder);
    settings::UserModeWriteInteger("user_helpview_sys.Left", 40, folder);
    settings::UserModeWriteInteger("user_helpview_sys.Top", 30, folder);
    settings::UserModeWriteInteger("user_helpview_sys.MontorNum", 3, folder);
    settings::UserModeWriteString("user_helpview_sys.Splitters", "user_helpview_sys.SplitterX1=30", folder);
    openWindow();
    // The stored height of 300 is raised to the minimum of 400, while the width of 720 lies above
    // its minimum of 500 and is kept.
    EXPECT_EQ(window->size(), QSize(720, 400));
    EXPECT_EQ(window->pos(), QPoint(40, 30));
    // requestSize() refuses 50 and so would refuse 30, but a stored width is applied without
    // asking it.
    EXPECT_EQ(window->findChild<QWidget *>(QStringLiteral("PL"))->width(), 30);
}

TEST_F(HelpviewMainTest, PrintingGoesThroughTheDialogWithTheJobTitle)
{
    writeIndex(kChapters);
    writeTopic(QStringLiteral("intro"), QStringLiteral("<h1>Einleitung</h1><p>Gedruckter Text</p>"));
    openWindow();
    select(QStringLiteral("Einleitung"));
    const QString pdf = help.file(QStringLiteral("out.pdf"));
    QString title;
    // Returning false cancels the job. The printer is set to the PDF file all the same, so
    // printing in spite of the cancel would leave a file behind.
    window->setPrinterDialog([&](QPrinter &printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        return false;
    });
    window->fprintClick();
    EXPECT_FALSE(QFileInfo::exists(pdf));

    window->setPrinterDialog([&](QPrinter &printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        return true;
    });
    window->fprintClick();
    // The job is finished when fprintClick() returns, so the PDF can be read without waiting.
    ASSERT_TRUE(QFileInfo::exists(pdf));
    QProcess text;
    // The "-" makes pdftotext write to its standard output. This test needs pdftotext and pdfinfo
    // to be installed.
    text.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(10000));
    EXPECT_TRUE(text.readAllStandardOutput().contains("Gedruckter Text"));
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {pdf});
    ASSERT_TRUE(info.waitForFinished(10000));
    // pdfinfo lists the title stored in the document, which shows that the job title reached the
    // PDF.
    EXPECT_TRUE(info.readAllStandardOutput().contains("Hilfe..........."));
}

TEST_F(HelpviewMainTest, AnActivationRestoresRaisesKeepsOnTopAndShowsTheTopic)
{
    writeIndex(kChapters);
    writeTopic(QStringLiteral("suchen"), QStringLiteral("<p>Suchen im Adressbuch</p>"));
    openWindow();
    // Starts from the minimised state, so that the activation has something to restore.
    window->showMinimized();
    const int before = window->topicsShown();
    window->ActivationRequest({QStringLiteral("suchen")});
    EXPECT_FALSE(window->isMinimized());
    // Qt hides a window when its flags change, so setting the stay-on-top flag has to be followed
    // by showing it again.
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->topicsShown() > before; }, 5000));
    EXPECT_EQ(shownText(), QStringLiteral("Suchen im Adressbuch"));
    // Not a new showing: the tree keeps its selection.
    QTest::qWait(50);
    // After the short wait, a late event would have had time to move the selection. The node is
    // known by its document name, the same word that the activation passed.
    EXPECT_EQ(window->selectedTopic()->DocumentId, QStringLiteral("suchen"));
}

} // namespace
