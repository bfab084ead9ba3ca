#pragma once

#include "helpview/ui/topiczoom.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <string>

class QAbstractItemView;
class QAction;
class QBoxLayout;
class QEvent;
class QMenu;
class QPrinter;
class ToxMenu;
class ToxPopupMenu;

namespace helpview {

class FindBar;
class IDocumentView;
class TopicNavigation;

// What the commands work on: the window's parts they reach.
struct ViewParts {
    QWidget *window = nullptr;
    ToxMenu *menuBar = nullptr;
    QMenu *fileMenu = nullptr;
    QAction *closeItem = nullptr;   // the file menu's "Schließen"; new items go above it
    IDocumentView *view = nullptr;
    QAbstractItemView *tree = nullptr;
    QBoxLayout *topicColumn = nullptr; // holds the view; the find bar goes below it
    QString settingsFolder;
    std::string layoutPrefix;
    QString printTitle;
    std::function<void()> print;
};

// The viewer's commands around the shown topic: printing and its preview,
// copying, finding in the topic, back and forward, zoom. Each is an action
// with its shortcut, in the menu bar beside "Datei" and, where it fits, in
// the view's context menu.
class ViewCommands : public QObject {
    Q_OBJECT

public:
    ViewCommands(const ViewParts &parts, QObject *parent);
    ~ViewCommands() override;

    FindBar *findBar() const { return findBar_; }
    TopicNavigation *navigation() const { return navigation_; }
    const TopicZoom &zoom() const { return zoom_; }
    ToxPopupMenu *contextMenu() const { return contextMenu_; }

    // The window has shown a topic.
    void TopicShown();
    // Esc: closes the find bar; false when it was closed.
    bool CloseFindBar();
    // The mouse's side buttons go back and forward; true when taken.
    bool TakeEvent(const QEvent &event);

    void ShowPrintPreview();

private:
    QAction *action(const QString &name, const QString &text, const QList<QKeySequence> &keys,
                    std::function<void()> run);
    void createFileItems();
    void createMenus();
    void createContextMenu();
    void changeZoom(bool changed);
    void updateNavigation();

    ViewParts parts_;
    FindBar *findBar_;
    TopicNavigation *navigation_;
    TopicZoom zoom_;
    ToxPopupMenu *contextMenu_ = nullptr;
    std::unique_ptr<QPrinter> previewPrinter_;
    QAction *print_ = nullptr;
    QAction *preview_ = nullptr;
    QAction *copy_ = nullptr;
    QAction *selectAll_ = nullptr;
    QAction *find_ = nullptr;
    QAction *findNext_ = nullptr;
    QAction *findPrevious_ = nullptr;
    QAction *zoomIn_ = nullptr;
    QAction *zoomOut_ = nullptr;
    QAction *zoomReset_ = nullptr;
    QAction *back_ = nullptr;
    QAction *forward_ = nullptr;
};

} // namespace helpview
