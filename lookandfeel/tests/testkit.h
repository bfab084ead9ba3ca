#pragma once

// Stand-ins for classes of the programs and of the menu family that the
// look-and-feel reaches only by name, with the properties it expects.
#include "widgets/tfont.h"

#include <QDialog>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

namespace testkit {

class TBackground : public QObject {
    Q_OBJECT
    Q_PROPERTY(TBackgroundStyle Style MEMBER style)
    Q_PROPERTY(int Gradient MEMBER gradient)

public:
    enum TBackgroundStyle { oxmSolid, oxmHorzGradient, oxmVertGradient };
    Q_ENUM(TBackgroundStyle)

    TBackgroundStyle style = oxmSolid;
    int gradient = 0;
};

// The menu options as a flag set of their own namespace.
namespace oxm {
Q_NAMESPACE
enum TOxmOption { oxmBanner = 1, oxmBackground = 2, oxm3D = 4 };
Q_DECLARE_FLAGS(TOxmOptions, TOxmOption)
Q_FLAG_NS(TOxmOptions)
} // namespace oxm

class ToxPopupMenu : public QMenu {
    Q_OBJECT
    Q_PROPERTY(int Color MEMBER color)
    Q_PROPERTY(testkit::oxm::TOxmOptions Options READ getOptions WRITE setOptions)
    Q_PROPERTY(QObject *Background READ backgroundObject CONSTANT)
    Q_PROPERTY(QObject *Font READ fontObject CONSTANT)

public:
    explicit ToxPopupMenu(QWidget *parent = nullptr) : QMenu(parent) { background_->setParent(this); }

    QObject *backgroundObject() const { return background_; }
    QObject *fontObject() const { return font_; }
    oxm::TOxmOptions getOptions() const { return options; }
    void setOptions(oxm::TOxmOptions value) { options = value; }

    int color = 0;
    oxm::TOxmOptions options = oxm::oxmBanner;
    TBackground *background_ = new TBackground;
    TFont *font_ = new TFont(this);
};

class ToxMenu : public QMenuBar {
    Q_OBJECT
    Q_PROPERTY(int Color MEMBER color)
    Q_PROPERTY(testkit::oxm::TOxmOptions Options READ getOptions WRITE setOptions)
    Q_PROPERTY(QObject *Background READ backgroundObject CONSTANT)
    Q_PROPERTY(QObject *Font READ fontObject CONSTANT)

public:
    explicit ToxMenu(QWidget *parent = nullptr) : QMenuBar(parent) { background_->setParent(this); }

    QObject *backgroundObject() const { return background_; }
    QObject *fontObject() const { return font_; }
    oxm::TOxmOptions getOptions() const { return options; }
    void setOptions(oxm::TOxmOptions value) { options = value; }

    int color = 0;
    oxm::TOxmOptions options = oxm::oxmBanner;
    TBackground *background_ = new TBackground;
    TFont *font_ = new TFont(this);
};

// A popup menu class of a program, derived from the family's popup menu.
class TShortcutPopup : public ToxPopupMenu {
    Q_OBJECT

public:
    using ToxPopupMenu::ToxPopupMenu;
};

// A grid that keeps one font for all its parts.
class TI_DBGrid : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString GlobalFontName MEMBER globalFontName)
    Q_PROPERTY(QString AdjustGrid MEMBER adjustGrid)
    Q_PROPERTY(int Color MEMBER color)
    Q_PROPERTY(TFont *Font READ lookFont)

public:
    using QWidget::QWidget;
    TFont *lookFont() const { return font_; }

    QString globalFontName;
    QString adjustGrid;
    int color = 0;
    TFont *font_ = new TFont(this);
};

// A form with a colour and a help context, as the programs' forms have them.
class TTestForm : public QDialog {
    Q_OBJECT
    Q_PROPERTY(int Color MEMBER color)
    Q_PROPERTY(int HelpContext MEMBER helpContext)

public:
    explicit TTestForm(const char *name = "MainForm") { setObjectName(QLatin1String(name)); }

    int color = 0;
    int helpContext = 0;
};

} // namespace testkit
