/*
 * Builds the help window and carries a choice in the tree through to the shown topic. BuildIndex()
 * reads the help folder and fills the tree and topics_; an item with a topic holds its index into
 * topics_. A selection just notes that index in selected_ and posts WM_SHOW_TOPIC, and ShowTopic()
 * runs later from the event loop with whatever is selected by then. Building the index is posted
 * in the same way when the window is shown. Tree, topics_ and selected_ belong together and are
 * cleared together.
 */
#include "helpview/ui/helpviewmain.h"

#include "common/core/apptitle.h"
#include "common/core/files.h"
#include "common/core/formhook.h"
#include "common/core/helpactivation.h"
#include "common/ui/monitors.h"
#include "helpview/ui/artwork.h"
#include "helpview/ui/formlayout.h"
#include "helpview/ui/searchpanel.h"
#include "helpview/ui/treedraw.h"
#include "helpview/ui/viewcommands.h"
#include "widgets/owner.h"
#include "widgets/oxmenu.h"
#include "widgets/sizegrip.h"
#include "widgets/splitterx.h"
#include "widgets/tcolor.h"
#include "widgets/tflatbutton.h"
#include "widgets/thtmlabel.h"
#include "widgets/tlabel.h"
#include "widgets/tpanel.h"
#include "widgets/ttreeview.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QScrollBar>
#include <QShortcut>

#include <utility>

namespace helpview {

namespace {

// Holds an item's index into topics_. An item without a topic has no value under this role, and
// that is how the two are told apart.
const int kTopicRole = Qt::UserRole;
const int kLeftPanelWidth = 250;
const int kSpacer = 3;
const int kBottomPanelHeight = 41;
const int kButtonPanelWidth = 204;
const QColor kGrey(0x80, 0x80, 0x80);

// A size in pixels does not follow the screen's font resolution, so the text keeps fitting the
// panels and buttons with their fixed pixel sizes.
QFont tahoma(int pixelSize, bool bold = false)
{
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

QWidget *spacer(const QString &name, QWidget *parent)
{
    auto *bevel = new TBevel(parent);
    bevel->setObjectName(name);
    bevel->setFixedSize(kSpacer, kSpacer);
    return bevel;
}

TPanel *panel(const QString &name, const char *align, TPanel::TPanelBevel bevel, QWidget *parent)
{
    auto *frame = new TPanel(parent);
    frame->setObjectName(name);
    // The property docks nothing by itself, the layouts do that; formlayout.cpp reads it to find
    // the controls a splitter sizes.
    frame->setProperty("Align", QString::fromLatin1(align));
    frame->setBevelOuter(bevel);
    return frame;
}

} // namespace

QString THelpviewMain::PrintTitle()
{
    return QStringLiteral("Hilfe...........");
}

THelpviewMain::THelpviewMain(const QStringList &arguments, const QString &settingsFolder, QWidget *parent)
    : QWidget(parent), arguments_(arguments), settingsFolder_(settingsFolder), color_(kit::clBtnFace)
{
    setObjectName(QStringLiteral("HelpviewMain"));
    setWindowTitle(QStringLiteral("Hilfe"));
    setWindowIcon(artwork::windowIcon());
    setFont(tahoma(11));
    // Both dialogs are reached through function members, so fprintClick() and BuildIndex() depend
    // on an answer or a text and not on the dialog classes.
    printerDialog_ = [this](QPrinter &printer) {
        QPrintDialog dialog(&printer, this);
        dialog.setObjectName(QStringLiteral("psd"));
        return dialog.exec() == QDialog::Accepted;
    };
    messageBox_ = [this](const QString &text) {
        QMessageBox::information(this, common::ApplicationTitle(), text, QMessageBox::Ok);
    };
    // The order matters: FormCreate() restores sizes into components that must exist by then, and
    // the event filter comes last because eventFilter() uses commands_ and search_ without a check
    // for null.
    createComponents();
    FormCreate();
    // Key preview: the window sees key presses before its controls.
    qApp->installEventFilter(this);
}

THelpviewMain::~THelpviewMain()
{
    // The filter goes first, so no event reaches eventFilter() while the window is being taken
    // apart.
    qApp->removeEventFilter(this);
    clearTree();
}

void THelpviewMain::createComponents()
{
    auto *form = new QVBoxLayout(this);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(0);
    createMenu();
    form->setMenuBar(oxMenu1_);

    auto *middle = new QWidget(this);
    auto *columns = new QHBoxLayout(middle);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(0);
    PL_ = createTreePanel();
    PL_->setParent(middle);
    SplitterX1_ = new TSplitterX(middle);
    SplitterX1_->setObjectName(QStringLiteral("SplitterX1"));
    SplitterX1_->setCanResizeHandler([this](TSplitterX *splitter, int &newSize, bool &accept) {
        SplitterX1CanResize(splitter, newSize, accept);
    });
    PC_ = panel(QStringLiteral("PC"), "alClient", TPanel::bvNone, middle);
    auto *pcLayout = new QVBoxLayout(PC_);
    pcLayout->setContentsMargins(0, 0, 0, 0);
    rv_ = CreateDocumentView(PC_);
    pcLayout->addWidget(rv_->widget());
    // The menu and its item are looked up by object name, and the view, the tree and the page's
    // layout are passed on, so all of these have to be created before this point.
    commands_ = new ViewCommands({this, oxMenu1_, findChild<QMenu *>(QStringLiteral("Datei1")),
                                  findChild<QAction *>(QStringLiteral("beenden1")), rv_, Tree_, pcLayout,
                                  settingsFolder_, kLayoutPrefix, PrintTitle(), [this] { fprintClick(); }},
                                 this);
    connect(this, &THelpviewMain::topicShown, commands_, &ViewCommands::TopicShown);
    columns->addWidget(PL_);
    columns->addWidget(SplitterX1_);
    columns->addWidget(PC_, 1);
    form->addWidget(middle, 1);
    form->addWidget(createBottomPanel());
    // Finds the components by name, so it has to follow the creation of the last of them.
    ownComponents();
    // The design height does not count the menu bar, so the bar's height is added.
    resize(kDesignWidth, kDesignHeight + oxMenu1_->sizeHint().height());
    setMinimumSize(500, 400);
}

QWidget *THelpviewMain::createTreePanel()
{
    TPanel *pl = panel(QStringLiteral("PL"), "alLeft", TPanel::bvNone, this);
    // The width at the start; a restored layout may replace it through setSplitterSize().
    pl->setFixedWidth(kLeftPanelWidth);
    Tree_ = new TTreeView(pl);
    Tree_->setObjectName(QStringLiteral("Tree"));
    Tree_->setFrameShape(QFrame::NoFrame);
    Tree_->setHeaderHidden(true);
    Tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Tree_->setFont(tahoma(13));
    Tree_->setIndentation(19);
    Tree_->setIconSize(QSize(16, 16));
    // The tree then measures one row for all, which requires that all rows really have the same
    // height.
    Tree_->setUniformRowHeights(true);
    Tree_->setItemDelegate(new TreeItemDelegate(Tree_));
    // The bold items follow the topmost visible item, so a scroll repaints all.
    connect(Tree_->verticalScrollBar(), &QScrollBar::valueChanged, Tree_->viewport(),
            qOverload<>(&QWidget::update));
    connect(Tree_, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem *current) { TreeChange(current); });
    // Has to come after the tree, which it connects to, and before the grid, which takes its
    // field, status line and results.
    createSearch(pl);
    // The search field and the line about the index sit above the tree; the
    // result list takes the tree's place while the field holds text.
    auto *grid = new QGridLayout(pl);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    grid->addWidget(spacer(QStringLiteral("Bevel1"), pl), 0, 0, 1, 3);
    grid->addWidget(search_->field(), 1, 1);
    grid->setRowMinimumHeight(2, kSpacer);
    grid->addWidget(search_->status(), 3, 1);
    grid->addWidget(spacer(QStringLiteral("Bevel3"), pl), 4, 0);
    grid->addWidget(Tree_, 4, 1);
    grid->addWidget(search_->results(), 4, 1);
    grid->addWidget(spacer(QStringLiteral("Bevel4"), pl), 4, 2);
    grid->addWidget(spacer(QStringLiteral("Bevel2"), pl), 5, 0, 1, 3);
    // The row of the tree and the result list takes all the spare height; the rows above keep
    // theirs.
    grid->setRowStretch(4, 1);
    return pl;
}

void THelpviewMain::createSearch(QWidget *panel)
{
    search_ = new SearchPanel(panel);
    connect(search_, &SearchPanel::activeChanged, Tree_, [this](bool active) { Tree_->setVisible(!active); });
    connect(search_, &SearchPanel::resultChosen, this, &THelpviewMain::OpenSearchResult);
    auto *focusSearch = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F), this);
    connect(focusSearch, &QShortcut::activated, search_, &SearchPanel::Focus);
}

QWidget *THelpviewMain::createBottomPanel()
{
    TPanel *panel1 = panel(QStringLiteral("Panel1"), "alBottom", TPanel::bvRaised, this);
    panel1->setFixedHeight(kBottomPanelHeight);
    auto *row = new QHBoxLayout(panel1);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto *label = new THTMLabel(panel1);
    label->setObjectName(QStringLiteral("HTMLabel1"));
    label->setFont(tahoma(21, true));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, kGrey);
    label->setPalette(palette);
    label->setBorderWidth(5);
    label->setHtml(QStringLiteral("<SHAD>Hilfe zu Ortivo</SHAD>"));
    // The label is as wide as its text (shadow and border included).
    const int textWidth = QFontMetrics(label->font()).horizontalAdvance(QStringLiteral("Hilfe zu Ortivo"));
    // For a text 150 wide this gives 150 + 2 × 5 + 2 = 162.
    label->setFixedWidth(textWidth + 2 * label->borderWidth() + 2);
    row->addWidget(label);
    row->addStretch(1);

    Panel3_ = panel(QStringLiteral("Panel3"), "alRight", TPanel::bvNone, panel1);
    Panel3_->setFixedWidth(kButtonPanelWidth);
    auto *fprint = new TFlatButton(Panel3_);
    fprint->setObjectName(QStringLiteral("fprint"));
    fprint->setCaption(QStringLiteral("Drucken"));
    fprint->setGlyph(artwork::printerGlyph());
    // The buttons are placed by hand in a panel 204 wide: this one ends at 97, the next runs from
    // 101 to 187, and 17 pixels stay free at the right.
    fprint->setGeometry(11, 8, 86, 25);
    connect(fprint, &TFlatButton::clicked, this, &THelpviewMain::fprintClick);
    auto *fcancel = new TFlatButton(Panel3_);
    fcancel->setObjectName(QStringLiteral("fcancel"));
    fcancel->setCaption(QStringLiteral("Schließen"));
    fcancel->setToolTip(QStringLiteral("schließen"));
    QFont sansSerif(QStringLiteral("MS Sans Serif"));
    sansSerif.setPixelSize(11);
    fcancel->setFont(sansSerif);
    fcancel->setGeometry(101, 8, 86, 25);
    connect(fcancel, &TFlatButton::clicked, this, &THelpviewMain::fcancelClick);
    row->addWidget(Panel3_);
    return panel1;
}

void THelpviewMain::createMenu()
{
    oxMenu1_ = new ToxMenu(this);
    oxMenu1_->setObjectName(QStringLiteral("oxMenu1"));
    auto *file = new ToxPopupMenu(QStringLiteral("&Datei"), oxMenu1_);
    // createComponents() and ownComponents() look up this name and that of the item below, so a
    // new name has to be changed there too.
    file->setObjectName(QStringLiteral("Datei1"));
    QAction *close = file->addAction(QIcon(artwork::closePicture()), QStringLiteral("&Schließen"));
    close->setObjectName(QStringLiteral("beenden1"));
    connect(close, &QAction::triggered, this, &THelpviewMain::beenden1Click);
    oxMenu1_->addMenu(file);
}

// Every component of the window's definition belongs to the window, whatever
// layout containers stand between them.
void THelpviewMain::ownComponents()
{
    // These are object names. One that is not found is passed over silently, so a new component
    // has to be given its name and be entered here.
    const char *const names[] {"oxMenu1", "Datei1", "beenden1", "PL", "Tree", "Bevel1", "Bevel2", "Bevel3",
                               "Bevel4", "SearchField", "SearchStatus", "SearchResults", "SplitterX1", "PC", "rv", "Panel1", "HTMLabel1", "Panel3", "fprint",
                               "fcancel"};
    for (const char *name : names) {
        if (QObject *component = findChild<QObject *>(QLatin1String(name)))
            kit::SetOwner(component, this);
    }
}

void THelpviewMain::FormCreate()
{
    sizeGrip_ = new TSizeGripXP(Panel3_);
    common::CallPrepareFormHook(this, true);
    // The selection stays visible while the tree has no focus.
    QPalette palette = Tree_->palette();
    palette.setColor(QPalette::Inactive, QPalette::Highlight, palette.color(QPalette::Active, QPalette::Highlight));
    Tree_->setPalette(palette);
    // Runs while the window is still without a frame; fitFrameOnce() makes up for that later.
    RestoreFormLayout(this, settingsFolder_, kLayoutPrefix, -1, 2);
}

void THelpviewMain::setColor(std::int32_t colour)
{
    color_ = colour;
    kit::ApplyColour(this, QPalette::Window, colour);
}

QString THelpviewMain::helpFolder() const
{
    return HelpFolder(arguments_);
}

// An index outside topics_ counts as no topic, just like an empty selection; ShowTopic() then
// shows the welcome page.
std::optional<TID2> THelpviewMain::selectedTopic() const
{
    if (!selected_ || *selected_ < 0 || *selected_ >= int(topics_.size()))
        return std::nullopt;
    return topics_[*selected_];
}

// The event queue owns the event, and the call returns at once. Two selections made before the
// loop runs post two events, and both show the later selection.
void THelpviewMain::postToSelf(QEvent::Type type)
{
    QCoreApplication::postEvent(this, new QEvent(type));
}

void THelpviewMain::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A spontaneous show event comes from the window system, for example when a minimized window
    // returns, and keepingOnTop_ marks the showing in ActivationRequest(). In both cases the tree
    // is already there and is kept.
    if (!event->spontaneous() && !keepingOnTop_)
        postToSelf(WM_BUILD_INDEX);
}

bool THelpviewMain::event(QEvent *event)
{
    if (event->type() == WM_BUILD_INDEX) {
        BuildIndex();
        return true;
    }
    if (event->type() == WM_SHOW_TOPIC) {
        ShowTopic();
        return true;
    }
    // Move and resize are just watched here and still go on to the base class.
    if (event->type() == QEvent::Move || event->type() == QEvent::Resize)
        fitFrameOnce();
    return QWidget::event(event);
}

// The layout was restored before a window manager put its frame around the
// window; once the frame is known the window is fitted again with it.
void THelpviewMain::fitFrameOnce()
{
    // As long as the two rectangles are equal no frame is known, and a later move or resize tries
    // again.
    if (frameFitted_ || !isVisible() || frameGeometry() == geometry())
        return;
    // Set before the fitting, because that may move or resize the window and so lead back here
    // through event().
    frameFitted_ = true;
    // Queued, so the window is not moved while its present move or resize event is still being
    // handled.
    QMetaObject::invokeMethod(this, [this] { common::FitFrameIntoWorkArea(this); }, Qt::QueuedConnection);
}

// Key preview: the search takes its keys first (Esc in a filled search field
// clears it), then an open find bar its Esc; any other Esc closes the window.
// The mouse's side buttons go back and forward wherever they are pressed.
bool THelpviewMain::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    // The filter sits on the application and sees the events of all its objects. Those of
    // non-widgets and of other windows, such as a print dialog, pass through; the test for a
    // widget has to come before the cast.
    if ((type != QEvent::KeyPress && type != QEvent::MouseButtonPress) || !watched->isWidgetType()
        || static_cast<QWidget *>(watched)->window() != this)
        return QWidget::eventFilter(watched, event);
    if (commands_->TakeEvent(*event))
        return true;
    if (type != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    // Nothing but key presses comes this far, which the cast relies on.
    const auto *key = static_cast<QKeyEvent *>(event);
    if (search_->TakeKey(watched, *key))
        return true;
    // Esc is used up either way, so the focused control does not get it as well.
    if (key->key() == Qt::Key_Escape) {
        if (!commands_->CloseFindBar())
            close();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void THelpviewMain::closeEvent(QCloseEvent *event)
{
    // The button, the menu item and Esc all end in close() and so come through here, where the
    // size and position can still be read.
    SaveFormLayout(this, settingsFolder_, kLayoutPrefix, -1, false);
    event->accept();
}

void THelpviewMain::clearTree()
{
    // Without the blocker, removing the current item could call TreeChange() and post a topic that
    // no longer exists.
    const QSignalBlocker blocker(Tree_);
    Tree_->clear();
    topics_.clear();
    selected_.reset();
}

void THelpviewMain::BuildIndex()
{
    clearTree();
    const TopicTree tree = BuildTopicTreeFromFolder(helpFolder());
    {
        // Setting the current item below must not select a topic through TreeChange(). The blocker
        // ends with this scope, before the search and the message.
        const QSignalBlocker blocker(Tree_);
        Tree_->setUpdatesEnabled(false);
        // The items are linked to their parents before any of them enters
        // the tree, so the tree takes them in one insertion.
        std::vector<QTreeWidgetItem *> items;
        std::vector<QList<QTreeWidgetItem *>> children(tree.nodes.size());
        QList<QTreeWidgetItem *> topLevel;
        items.reserve(tree.nodes.size());
        const QIcon page(artwork::treeImage(0));
        const QIcon square(artwork::treeImage(1));
        // items and children follow the order of tree.nodes, and a parent is an index into it; a
        // negative one means top level. With the parents -1, 0, 0 the first node goes to topLevel
        // and the other two into children[0].
        for (const TopicNode &node : tree.nodes) {
            auto *item = new QTreeWidgetItem({node.text});
            item->setIcon(0, node.hasTopic ? page : square);
            if (node.hasTopic) {
                // The size before the append is the index that the new entry gets.
                item->setData(0, kTopicRole, int(topics_.size()));
                topics_.push_back(node.topic);
            }
            (node.parent >= 0 ? children[node.parent] : topLevel).append(item);
            items.push_back(item);
        }
        for (std::size_t i = 0; i < items.size(); ++i)
            items[i]->addChildren(children[i]);
        Tree_->addTopLevelItems(topLevel);
        // Comes after the insertion, since expanding works on items that are in the tree.
        Tree_->expandAll();
        Tree_->scrollToTop();
        // The keyboard starts at the root, which stays unselected.
        if (!topLevel.isEmpty())
            Tree_->selectionModel()->setCurrentIndex(Tree_->indexFromItem(topLevel.first()),
                                                     QItemSelectionModel::NoUpdate);
        Tree_->setUpdatesEnabled(true);
    }
    search_->Open(helpFolder(), tree);
    // The message waits until the user closes it, so it comes after the tree and the search are
    // filled with what could be read.
    if (!tree.error.isEmpty())
        messageBox_(tree.error);
    // The topic of the topmost row is shown first although no row is selected. With an empty tree
    // there is no item and the welcome page comes instead.
    const QTreeWidgetItem *topmost = Tree_->itemAt(0, 0);
    const QVariant topic = topmost ? topmost->data(0, kTopicRole) : QVariant();
    selected_ = topic.isValid() ? std::optional<int>(topic.toInt()) : std::nullopt;
    postToSelf(WM_SHOW_TOPIC);
}

// The node is null when no item is current any more. That and a node without a topic both empty
// selected_, which leads to the welcome page.
void THelpviewMain::TreeChange(QTreeWidgetItem *node)
{
    const QVariant topic = node ? node->data(0, kTopicRole) : QVariant();
    selected_ = topic.isValid() ? std::optional<int>(topic.toInt()) : std::nullopt;
    postToSelf(WM_SHOW_TOPIC);
}

void THelpviewMain::ShowTopic()
{
    // Also resets the view's zoom bookkeeping, which InsertWelcomePage() relies on.
    rv_->Clear();
    const std::optional<TID2> topic = selectedTopic();
    const QString path = topic ? TopicDocumentPath(helpFolder(), topic->DocumentId) : QString();
    if (!path.isEmpty() && common::FileExists(path))
        rv_->LoadRVF(path);
    else
        rv_->InsertWelcomePage();
    // Lays the text out at the current zoom, and so has to come before the hits: scrolling to the
    // first one needs the final positions.
    rv_->Format();
    // The query is used up here. The exchange leaves an empty one behind, so the next topic chosen
    // in the tree comes without these marks.
    if (!highlightQuery_.isEmpty())
        rv_->HighlightHits(std::exchange(highlightQuery_, QString()));
    ++topicsShown_;
    // Sent last, so the commands connected to it find the topic complete.
    emit topicShown();
}

void THelpviewMain::SplitterX1CanResize(TSplitterX *, int &newSize, bool &accept)
{
    // Both limits are excluded: the widths 51 to 399 are accepted.
    accept = newSize > 50 && newSize < 400;
}

// The chosen topic is selected in the tree and shown with the query's hits.
void THelpviewMain::OpenSearchResult(const QString &documentId, const QString &query)
{
    // Noted before the selection, for ShowTopic() to pick up when the posted event arrives. If the
    // tree has no such document it is cleared again, or the next topic would get the marks.
    highlightQuery_ = query;
    const std::optional<TID2> shown = selectedTopic();
    // Choosing the item that is already current would not call TreeChange(), so the showing is
    // posted directly.
    if (shown && shown->DocumentId == documentId)
        postToSelf(WM_SHOW_TOPIC);
    else if (!SelectTopic(documentId))
        highlightQuery_.clear();
}

// Goes through all items in tree order, collapsed branches included, and takes the first with this
// document id. Making it current calls TreeChange(), which posts the showing; when nothing
// matches, the selection stays as it was.
bool THelpviewMain::SelectTopic(const QString &documentId)
{
    for (QTreeWidgetItemIterator it(Tree_); *it; ++it) {
        const QVariant topic = (*it)->data(0, kTopicRole);
        if (topic.isValid() && topics_[topic.toInt()].DocumentId == documentId) {
            Tree_->setCurrentItem(*it);
            Tree_->scrollToItem(*it);
            return true;
        }
    }
    return false;
}

void THelpviewMain::ActivationRequest(const common::TActivationRequest &request)
{
    // Just the minimized state is removed, so a window that was maximized before comes back
    // maximized.
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    raise();
    activateWindow();
    if (!(windowFlags() & Qt::WindowStaysOnTopHint)) {
        // Changing the flag hides the window; showing it again is no new
        // showing of the window, so the tree is not built again.
        const QRect bounds = geometry();
        // Has to be set around show(), which calls showEvent() before it returns.
        keepingOnTop_ = true;
        setWindowFlag(Qt::WindowStaysOnTopHint, true);
        setGeometry(bounds);
        show();
        keepingOnTop_ = false;
    }
    // Done a second time, because a window hidden and shown again by the change of flag has to be
    // brought forward anew.
    raise();
    activateWindow();
    // An id that is not in the tree changes nothing; the topic shown so far stays.
    if (!request.topic.isEmpty())
        SelectTopic(request.topic);
}

void THelpviewMain::fprintClick()
{
    QPrinter printer(QPrinter::HighResolution);
    // The dialog works on this same printer object, so the user's choices are in it when Print()
    // gets it. Cancelling prints nothing.
    if (!printerDialog_(printer))
        return;
    rv_->Print(printer, PrintTitle());
}

void THelpviewMain::fcancelClick()
{
    // Goes through closeEvent(), which saves the layout.
    close();
}

void THelpviewMain::beenden1Click()
{
    // The same way out as the button's, so the layout is saved here too.
    close();
}

} // namespace helpview
