/*
 * Creates the actions for the shown topic, puts them into menus and passes each trigger on to the
 * view, the find bar, the navigation or the zoom. The actions are made first and then shared by
 * the menu bar and the context menu, so the creation steps have a fixed order. Zoom changes go
 * through TopicZoom, which decides whether the view needs a new value. The navigation reports its
 * changes by signal, and the back and forward actions are enabled from its history.
 */
#include "helpview/ui/viewcommands.h"

#include "helpview/ui/findbar.h"
#include "helpview/ui/helpcontent.h"
#include "helpview/ui/topicnavigation.h"
#include "widgets/oxmenu.h"

#include <QAction>
#include <QBoxLayout>
#include <QMouseEvent>
#include <QPrintPreviewDialog>
#include <QPrinter>

namespace helpview {

ViewCommands::ViewCommands(const ViewParts &parts, QObject *parent)
    : QObject(parent),
      parts_(parts),
      findBar_(new FindBar(parts.view, parts.window)),
      navigation_(new TopicNavigation(parts.tree, this)),
      zoom_(parts.settingsFolder, parts.layoutPrefix)
{
    parts_.topicColumn->addWidget(findBar_);
    // The order matters: the context menu reuses print_ from createFileItems() and copy_,
    // selectAll_ and find_ from createMenus(), and updateNavigation() uses back_ and forward_,
    // which are null until createMenus() has run.
    createFileItems();
    createMenus();
    createContextMenu();
    // Brings the view to the stored zoom at once; changeZoom() would act only on a later change.
    parts_.view->SetZoom(zoom_.percent());
    parts_.view->SetWheelZoomHandler([this](int steps) { changeZoom(zoom_.Step(steps)); });
    connect(navigation_, &TopicNavigation::changed, this, &ViewCommands::updateNavigation);
    updateNavigation();
}

// Defined here, where QPrinter is a complete type: the header only declares it, and the unique_ptr
// needs the full type to delete the printer.
ViewCommands::~ViewCommands() = default;

QAction *ViewCommands::action(const QString &name, const QString &text, const QList<QKeySequence> &keys,
                              std::function<void()> run)
{
    auto *item = new QAction(text, parts_.window);
    item->setObjectName(name);
    item->setShortcuts(keys);
    // The window owns the action, but this object is the connection's context, so the connection
    // ends when either of them is destroyed.
    connect(item, &QAction::triggered, this, std::move(run));
    // Shortcuts work wherever the focus is in the window, menus open or not.
    parts_.window->addAction(item);
    return item;
}

void ViewCommands::createFileItems()
{
    // The print function is copied into the connection here, so parts.print has to hold a callable
    // before construction; triggering an empty std::function throws.
    print_ = action(QStringLiteral("drucken1"), QStringLiteral("&Drucken…"), {QKeySequence::Print}, parts_.print);
    preview_ = action(QStringLiteral("seitenansicht1"), QStringLiteral("Seiten&ansicht"), {},
                      [this] { ShowPrintPreview(); });
    // Each insertion goes directly above closeItem, so calls in reading order give print, preview,
    // separator, close.
    parts_.fileMenu->insertAction(parts_.closeItem, print_);
    parts_.fileMenu->insertAction(parts_.closeItem, preview_);
    parts_.fileMenu->insertSeparator(parts_.closeItem);
}

void ViewCommands::createMenus()
{
    copy_ = action(QStringLiteral("kopieren1"), QStringLiteral("&Kopieren"), {QKeySequence::Copy},
                   [this] { parts_.view->Copy(); });
    selectAll_ = action(QStringLiteral("allesmarkieren1"), QStringLiteral("&Alles markieren"),
                        {QKeySequence::SelectAll}, [this] { parts_.view->SelectAll(); });
    find_ = action(QStringLiteral("imthemasuchen1"), QStringLiteral("Im Thema &suchen…"),
                   {QKeySequence(Qt::CTRL | Qt::Key_F)}, [this] { findBar_->Open(); });
    findNext_ = action(QStringLiteral("weitersuchen1"), QStringLiteral("&Weitersuchen"), {QKeySequence(Qt::Key_F3)},
                       [this] { findBar_->FindNext(); });
    findPrevious_ = action(QStringLiteral("rueckwaertssuchen1"), QStringLiteral("&Rückwärts suchen"),
                           {QKeySequence(Qt::SHIFT | Qt::Key_F3)}, [this] { findBar_->FindPrevious(); });
    // Two shortcuts, because on some keyboard layouts the plus sign shares a key with "=" and
    // would need Shift as well.
    zoomIn_ = action(QStringLiteral("vergroessern1"), QStringLiteral("&Vergrößern"),
                     {QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)},
                     [this] { changeZoom(zoom_.In()); });
    zoomOut_ = action(QStringLiteral("verkleinern1"), QStringLiteral("Ver&kleinern"),
                      {QKeySequence(Qt::CTRL | Qt::Key_Minus)}, [this] { changeZoom(zoom_.Out()); });
    zoomReset_ = action(QStringLiteral("originalgroesse1"), QStringLiteral("&Originalgröße"),
                        {QKeySequence(Qt::CTRL | Qt::Key_0)}, [this] { changeZoom(zoom_.Reset()); });
    back_ = action(QStringLiteral("zurueck1"), QStringLiteral("&Zurück"), {QKeySequence(Qt::ALT | Qt::Key_Left)},
                   [this] { navigation_->Back(); });
    forward_ = action(QStringLiteral("vorwaerts1"), QStringLiteral("&Vorwärts"),
                      {QKeySequence(Qt::ALT | Qt::Key_Right)}, [this] { navigation_->Forward(); });

    // The table copies the action pointers as they are now, so it has to come after the
    // assignments above. A nullptr in a list stands for a separator.
    const struct {
        const char *name;
        const char *title;
        QList<QAction *> items;
    } menus[] {
        {"Bearbeiten1", "&Bearbeiten", {copy_, selectAll_, nullptr, find_, findNext_, findPrevious_}},
        {"Ansicht1", "&Ansicht", {zoomIn_, zoomOut_, zoomReset_}},
        {"Gehezu1", "&Gehe zu", {back_, forward_}},
    };
    for (const auto &entry : menus) {
        auto *menu = new ToxPopupMenu(QString::fromUtf8(entry.title), parts_.menuBar);
        menu->setObjectName(QLatin1String(entry.name));
        for (QAction *item : entry.items) {
            if (item)
                menu->addAction(item);
            else
                menu->addSeparator();
        }
        parts_.menuBar->addMenu(menu);
    }
}

void ViewCommands::createContextMenu()
{
    contextMenu_ = new ToxPopupMenu(QString(), parts_.view->widget());
    contextMenu_->setObjectName(QStringLiteral("ThemaMenu"));
    // These are the same QAction objects as in the menu bar, so a change to their text or enabled
    // state shows in both places.
    contextMenu_->addAction(copy_);
    contextMenu_->addAction(selectAll_);
    contextMenu_->addSeparator();
    contextMenu_->addAction(find_);
    contextMenu_->addSeparator();
    contextMenu_->addAction(print_);
    parts_.view->SetContextMenu(contextMenu_);
}

void ViewCommands::TopicShown()
{
    findBar_->TopicChanged();
    navigation_->TopicShown();
}

bool ViewCommands::CloseFindBar()
{
    return findBar_->Close();
}

bool ViewCommands::TakeEvent(const QEvent &event)
{
    if (event.type() != QEvent::MouseButtonPress)
        return false;
    // The cast is valid only because the type was checked above: a MouseButtonPress event is a
    // QMouseEvent.
    const Qt::MouseButton button = static_cast<const QMouseEvent &>(event).button();
    if (button == Qt::BackButton)
        navigation_->Back();
    else if (button == Qt::ForwardButton)
        navigation_->Forward();
    else
        return false;
    // A side button counts as taken even when the history has nowhere to go; any other button is
    // left to the caller.
    return true;
}

// The preview lays the pages out as printing does: the same margins and job title.
void ViewCommands::ShowPrintPreview()
{
    // The printer is a member because the dialog only borrows it and open() returns while the
    // dialog is still showing; a local one would be destroyed too early. It is created on first
    // use, and later previews reuse it with its settings.
    if (!previewPrinter_)
        previewPrinter_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    auto *preview = new QPrintPreviewDialog(previewPrinter_.get(), parts_.window);
    preview->setObjectName(QStringLiteral("Seitenansicht"));
    preview->setWindowTitle(QStringLiteral("Seitenansicht"));
    preview->setAttribute(Qt::WA_DeleteOnClose);
    // The dialog emits this whenever it has to lay out its pages, so Print() can run several times
    // for one preview.
    connect(preview, &QPrintPreviewDialog::paintRequested, this,
            [this](QPrinter *printer) { parts_.view->Print(*printer, parts_.printTitle); });
    preview->open();
}

void ViewCommands::changeZoom(bool changed)
{
    // Steps at either end of the range and a reset at 100 % report no change, which spares the
    // view a needless call.
    if (changed)
        parts_.view->SetZoom(zoom_.percent());
}

void ViewCommands::updateNavigation()
{
    back_->setEnabled(navigation_->history().CanGoBack());
    forward_->setEnabled(navigation_->history().CanGoForward());
}

} // namespace helpview
