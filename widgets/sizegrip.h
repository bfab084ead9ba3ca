#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QCursor>

class QPainter;
class QWidget;

// Turns the bottom-right corner (bottom-left for right-to-left layouts) of any
// widget into a size grip without changing the widget: an event filter in
// front of the widget's own handling paints ridges or dots into a 15 × 15
// square after the widget has painted, shows the sizing cursor there and
// starts a resize of the top-level window on a press. A maximised window has
// no grip.
class TSizeGrip : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool Enabled READ isEnabled WRITE setEnabled)
    Q_PROPERTY(QWidget *TargetControl READ targetControl WRITE setTargetControl)
    Q_PROPERTY(TSizeGripStyle Style READ style WRITE setStyle)

public:
    enum TSizeGripStyle { sgsClassic, sgsWinXP };
    Q_ENUM(TSizeGripStyle)

    static constexpr int kGripSize = 15;

    // The target becomes the owner when it is a widget.
    explicit TSizeGrip(QObject *owner);
    ~TSizeGrip() override;

    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    QWidget *targetControl() const { return target_; }
    void setTargetControl(QWidget *target);
    TSizeGripStyle style() const { return style_; }
    void setStyle(TSizeGripStyle style);

    bool isAttached() const { return attached_; }
    // The grip square in the target's coordinates; empty while detached.
    QRect gripRect() const { return gripRect_; }

    virtual QRect GetGripRect() const;
    virtual void PaintGrip(QPainter &painter, const QRect &rect) const;

protected:
    TSizeGrip(QObject *owner, TSizeGripStyle style);
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void attach();
    void detach();
    void invalidateGrip();
    bool rightToLeft() const;
    bool windowMaximized() const;
    bool inGrip(QPoint pos) const;
    void paintAfterTarget(QEvent *event);
    bool handleMouse(QEvent *event);
    void showSizingCursor(bool on);
    void targetDestroyed();

    bool enabled_ = true;
    TSizeGripStyle style_ = sgsClassic;
    QWidget *target_ = nullptr;
    bool attached_ = false;
    QRect gripRect_;
    bool painting_ = false;
    bool cursorShown_ = false;
    bool targetHadCursor_ = false;
    QCursor targetCursor_;
    bool targetTracked_ = false;
    // The project's own drag where no window manager resizes.
    bool dragging_ = false;
    QPoint dragStart_;
    QRect windowAtStart_;
};

// The size grip with the dots of the newer look by default.
class TSizeGripXP : public TSizeGrip {
    Q_OBJECT

public:
    explicit TSizeGripXP(QObject *owner);
};
