#pragma once

#include <QMenu>
#include <QMenuBar>

class QPainter;

// The owner-drawn menu family: a menu bar and popup menus drawn by the kit
// with a plain or gradient background and the project's own fonts and
// pictures. Their published properties are what a look-and-feel sets by name:
// `Color` (0x00BBGGRR), `Font` (an object with Name, Size, Color), `Options`
// (which may hold oxmBackground) and `Background` (an object with Style and
// the Gradient colour).

// The font of a menu as an object of its own.
class TOxFont : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Name READ name WRITE setName)
    Q_PROPERTY(int Size READ size WRITE setSize)
    Q_PROPERTY(int Color READ color WRITE setColor)

public:
    explicit TOxFont(QObject *parent = nullptr);

    QString name() const { return name_; }
    void setName(const QString &name);
    int size() const { return size_; } // points
    void setSize(int size);
    int color() const { return color_; }
    void setColor(int color);

    QFont toFont(const QFont &base) const;

signals:
    void changed();

private:
    QString name_ = QStringLiteral("Tahoma");
    int size_ = 8;
    int color_ = 0x000000;
};

// How the background of a menu is filled while oxmBackground is set.
class TOxBackground : public QObject {
    Q_OBJECT
    Q_PROPERTY(TOxBackgroundStyle Style READ style WRITE setStyle)
    Q_PROPERTY(int Gradient READ gradient WRITE setGradient)

public:
    enum TOxBackgroundStyle { oxmSolid, oxmHorzGradient, oxmVertGradient };
    Q_ENUM(TOxBackgroundStyle)

    explicit TOxBackground(QObject *parent = nullptr);

    TOxBackgroundStyle style() const { return style_; }
    void setStyle(TOxBackgroundStyle style);
    int gradient() const { return gradient_; } // 0x00BBGGRR
    void setGradient(int color);

signals:
    void changed();

private:
    TOxBackgroundStyle style_ = oxmHorzGradient;
    int gradient_ = 0xEEDCC8; // a light blue
};

namespace oxmenu {
Q_NAMESPACE
enum TOxMenuOption {
    oxmBackground = 0x1, // draw the Background instead of the plain Color
    oxmHotTrack = 0x2,   // frame the entry under the mouse
    oxm3DFont = 0x4,     // captions with a light shadow
};
Q_DECLARE_FLAGS(TOxMenuOptions, TOxMenuOption)
Q_FLAG_NS(TOxMenuOptions)
} // namespace oxmenu
Q_DECLARE_OPERATORS_FOR_FLAGS(oxmenu::TOxMenuOptions)

// The look shared by menu bar and popup menus.
class TOxMenuLook : public QObject {
    Q_OBJECT

public:
    explicit TOxMenuLook(QWidget *menu);

    int color = 0xFFFFFF;
    oxmenu::TOxMenuOptions options = oxmenu::oxmBackground | oxmenu::oxmHotTrack;
    TOxFont *font;
    TOxBackground *background;

    void fillBackground(QPainter &painter, const QRect &rect) const;
    QColor textColor() const;
    void drawCaption(QPainter &painter, const QRect &rect, int flags, const QString &text,
                     bool enabled) const;
    static void drawHighlight(QPainter &painter, const QRect &rect);
    static QColor fromColorRef(int value);

private:
    void applyFont();
    QWidget *menu_;
};

class ToxMenu : public QMenuBar {
    Q_OBJECT
    Q_PROPERTY(int Color READ color WRITE setColor)
    Q_PROPERTY(QObject *Font READ fontObject CONSTANT)
    Q_PROPERTY(oxmenu::TOxMenuOptions Options READ options WRITE setOptions)
    Q_PROPERTY(QObject *Background READ backgroundObject CONSTANT)

public:
    using TOxMenuOptions = oxmenu::TOxMenuOptions;

    explicit ToxMenu(QWidget *parent = nullptr);

    int color() const { return look_.color; }
    void setColor(int color);
    TOxMenuOptions options() const { return look_.options; }
    void setOptions(TOxMenuOptions options);
    QObject *fontObject() const { return look_.font; }
    QObject *backgroundObject() const { return look_.background; }
    const TOxMenuLook &look() const { return look_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TOxMenuLook look_;
};

class ToxPopupMenu : public QMenu {
    Q_OBJECT
    Q_PROPERTY(int Color READ color WRITE setColor)
    Q_PROPERTY(QObject *Font READ fontObject CONSTANT)
    Q_PROPERTY(oxmenu::TOxMenuOptions Options READ options WRITE setOptions)
    Q_PROPERTY(QObject *Background READ backgroundObject CONSTANT)

public:
    using TOxMenuOptions = oxmenu::TOxMenuOptions;

    explicit ToxPopupMenu(const QString &title, QWidget *parent = nullptr);

    int color() const { return look_.color; }
    void setColor(int color);
    TOxMenuOptions options() const { return look_.options; }
    void setOptions(TOxMenuOptions options);
    QObject *fontObject() const { return look_.font; }
    QObject *backgroundObject() const { return look_.background; }

    // Width of the column that holds the items' pictures.
    static constexpr int kPictureColumn = 24;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void paintItem(QPainter &painter, QAction *action);
    TOxMenuLook look_;
};
