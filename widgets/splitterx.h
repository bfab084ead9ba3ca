#pragma once

#include <QWidget>

#include <functional>

// A splitter bar docked between two controls of a box layout. Dragging it
// changes the size of the control on its docked side (the one before it for
// left and top docking, the one after it for right and bottom docking). It
// paints two light lines along its leading edge and a grey grip in its middle.
class TSplitterX : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int Color READ color WRITE setColor)
    Q_PROPERTY(int MinSize READ minSize WRITE setMinSize)
    Q_PROPERTY(TAlign Align READ align WRITE setAlign)

public:
    enum TAlign { alTop, alBottom, alLeft, alRight };
    Q_ENUM(TAlign)

    // Asked before every size change with the new size; it may change the size
    // or refuse the change.
    using CanResizeHandler = std::function<void(TSplitterX *splitter, int &newSize, bool &accept)>;

    explicit TSplitterX(QWidget *parent = nullptr);

    int color() const { return color_; } // 0x00BBGGRR
    void setColor(int color);
    int gripColor() const { return gripColor_; }
    int minSize() const { return minSize_; }
    void setMinSize(int size) { minSize_ = size; }
    TAlign align() const { return align_; }
    void setAlign(TAlign align);
    void setCanResizeHandler(CanResizeHandler handler) { canResize_ = std::move(handler); }

    // The control whose size the splitter changes, none when it has no such neighbour.
    QWidget *resizedControl() const;
    bool isVerticalBar() const { return align_ == alLeft || align_ == alRight; }
    // Asks the handler, holds an accepted size at the minimum and applies it.
    // False when the size was refused.
    bool requestSize(int newSize);

signals:
    void moved(int size);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    int controlSize(const QWidget *control) const;
    void updateShape();

    int color_ = 12383742;
    int gripColor_ = 0x808080;
    int minSize_ = 30;
    TAlign align_ = alLeft;
    CanResizeHandler canResize_;
    bool dragging_ = false;
    int dragStart_ = 0;
    int sizeAtStart_ = 0;
};
