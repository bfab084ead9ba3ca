#pragma once

#include "common/ui/minihtml.h"

#include <QStringList>
#include <QWidget>

#include <functional>

// A label that lays out and draws a text in the small HTML dialect, wraps it to
// its width and, with auto-sizing, grows to fit it. It takes no focus; a click
// on a link opens the link's target and then tells the owner.
class TSBHTM : public QWidget {
    Q_OBJECT
    Q_PROPERTY(TAlign Align READ align WRITE setAlign)
    Q_PROPERTY(bool AutoSizing READ autoSizing WRITE setAutoSizing)
    Q_PROPERTY(TAutoSizeType AutoSizeType READ autoSizeType WRITE setAutoSizeType)
    Q_PROPERTY(TBevel BevelInner READ bevelInner WRITE setBevelInner)
    Q_PROPERTY(TBevel BevelOuter READ bevelOuter WRITE setBevelOuter)
    Q_PROPERTY(int BevelWidth READ bevelWidth WRITE setBevelWidth)
    Q_PROPERTY(int BorderWidth READ borderWidth WRITE setBorderWidth)
    Q_PROPERTY(QStringList HTMLText READ htmlText WRITE setHtmlLines)

public:
    enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
    enum TAutoSizeType { asVertical, asHorizontal, asBoth };
    enum TBevel { bvNone, bvLowered, bvRaised, bvSpace };
    Q_ENUM(TAlign)
    Q_ENUM(TAutoSizeType)
    Q_ENUM(TBevel)

    explicit TSBHTM(QWidget *parent = nullptr);

    TAlign align() const { return align_; }
    void setAlign(TAlign align);
    bool autoSizing() const { return autoSizing_; }
    void setAutoSizing(bool on);
    TAutoSizeType autoSizeType() const { return autoSizeType_; }
    void setAutoSizeType(TAutoSizeType type);
    TBevel bevelInner() const { return bevelInner_; }
    void setBevelInner(TBevel bevel);
    TBevel bevelOuter() const { return bevelOuter_; }
    void setBevelOuter(TBevel bevel);
    int bevelWidth() const { return bevelWidth_; }
    void setBevelWidth(int width);
    int borderWidth() const { return borderWidth_; }
    void setBorderWidth(int width);

    QStringList htmlText() const { return lines_; }
    // Assigning the text as a whole drops every CR and LF from it.
    void setHtmlText(const QString &text);
    // Setting the lines keeps them as they are; they are drawn joined without separator.
    void setHtmlLines(const QStringList &lines);

    // Called after a clicked link was handed to the document launcher.
    void setLinkHandler(std::function<void()> handler) { linkHandler_ = std::move(handler); }

    // Lays the text out now (as painting would) and applies auto-sizing.
    common::minihtml::Result layoutNow();
    // The link under a point of the label, or an empty text.
    QString linkAt(const QPoint &point) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    common::minihtml::Style style() const;
    QRect textRect() const;
    bool sizesVertically() const;
    bool sizesHorizontally() const;
    common::minihtml::Result runLayout(QPainter *painter, const QPoint *hit) const;
    void applyAutoSize(const common::minihtml::Result &result);
    void applyDocking();
    void drawBevel(QPainter &painter, QRect &rect, TBevel bevel) const;
    void textChanged();

    TAlign align_ = alNone;
    bool autoSizing_ = false;
    TAutoSizeType autoSizeType_ = asVertical;
    TBevel bevelInner_ = bvNone;
    TBevel bevelOuter_ = bvNone;
    int bevelWidth_ = 1;
    int borderWidth_ = 0;
    QStringList lines_;
    QString prepared_;
    QString hoveredLink_;
    std::function<void()> linkHandler_;
};
