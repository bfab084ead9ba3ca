#pragma once

#include "helpview/ui/helpcontent.h"

#include <QEvent>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

class QPrinter;
class QTreeWidgetItem;
class TSplitterX;
class TTreeView;
class TSizeGripXP;
class ToxMenu;

namespace helpview {
class SearchPanel;
class ViewCommands;
}

namespace common {
struct TActivationRequest;
}

namespace helpview {

// The help viewer's window: the table of contents as a tree on the left, the
// selected topic in a read-only document view on the right, buttons to print
// and close below. The tree is built and topics are shown on events the
// window posts to itself, so a showing or a selection change completes first.
class THelpviewMain : public QWidget {
    Q_OBJECT
    // The form's colour as skin files give it (a colour number).
    Q_PROPERTY(int Color READ color WRITE setColor)

public:
    // The private messages of the window, posted with no parameters.
    static constexpr QEvent::Type WM_BUILD_INDEX = QEvent::Type(1024 + 300);
    static constexpr QEvent::Type WM_SHOW_TOPIC = QEvent::Type(1024 + 3);

    static constexpr int kDesignWidth = 665;
    static constexpr int kDesignHeight = 360; // below the menu bar
    static constexpr const char *kLayoutPrefix = "user_helpview_sys";
    static QString PrintTitle();

    // The arguments are the program's, the program itself first. The
    // layout is kept in the settings file of the folder (empty: the default
    // beside the program).
    explicit THelpviewMain(const QStringList &arguments, const QString &settingsFolder = {},
                           QWidget *parent = nullptr);
    ~THelpviewMain() override;

    std::int32_t color() const { return color_; }
    void setColor(std::int32_t colour);

    QString helpFolder() const;
    // The topic of the selected node; none for the root or no selection.
    std::optional<TID2> selectedTopic() const;
    IDocumentView *documentView() const { return rv_; }
    // The search above the tree.
    SearchPanel *searchPanel() const { return search_; }
    // Printing, copying, finding in the topic, back and forward, zoom.
    ViewCommands *commands() const { return commands_; }

    // Handles an activation request of another program: restores, raises and
    // activates the window, keeps it on top and shows the requested topic.
    void ActivationRequest(const common::TActivationRequest &request);
    // Selects the first tree node whose document id is the one given.
    bool SelectTopic(const QString &documentId);

    // Replaceable for tests: the printer dialog (true to print) and the
    // plain message box.
    void setPrinterDialog(std::function<bool(QPrinter &)> dialog) { printerDialog_ = std::move(dialog); }
    void setMessageBox(std::function<void(const QString &)> box) { messageBox_ = std::move(box); }
    // Number of topics shown since the window was created.
    int topicsShown() const { return topicsShown_; }

    // The event handlers under their designer names.
    void fprintClick();
    void fcancelClick();
    void beenden1Click();

signals:
    void topicShown();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void createComponents();
    QWidget *createTreePanel();
    void createSearch(QWidget *panel);
    QWidget *createBottomPanel();
    void createMenu();
    void ownComponents();
    void FormCreate();
    void BuildIndex();
    void ShowTopic();
    void TreeChange(QTreeWidgetItem *node);
    void OpenSearchResult(const QString &documentId, const QString &query);
    void SplitterX1CanResize(TSplitterX *splitter, int &newSize, bool &accept);
    void clearTree();
    void postToSelf(QEvent::Type type);
    void fitFrameOnce();

    QStringList arguments_;
    QString settingsFolder_;
    ToxMenu *oxMenu1_ = nullptr;
    QWidget *PL_ = nullptr;
    TTreeView *Tree_ = nullptr;
    SearchPanel *search_ = nullptr;
    // The query whose hits the next topic shown highlights.
    QString highlightQuery_;
    TSplitterX *SplitterX1_ = nullptr;
    QWidget *PC_ = nullptr;
    IDocumentView *rv_ = nullptr;
    ViewCommands *commands_ = nullptr;
    QWidget *Panel3_ = nullptr;
    TSizeGripXP *sizeGrip_ = nullptr;
    // The topics of the tree's nodes; a node holds the index of its topic.
    std::vector<TID2> topics_;
    std::optional<int> selected_;
    std::function<bool(QPrinter &)> printerDialog_;
    std::function<void(const QString &)> messageBox_;
    int topicsShown_ = 0;
    bool keepingOnTop_ = false;
    bool frameFitted_ = false;
    std::int32_t color_;
};

} // namespace helpview
