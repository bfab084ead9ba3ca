#pragma once

#include <QWidget>

class QPainter;

namespace common::minihtml {
struct Result;
}

// A label that shows a text in the programs' small HTML dialect, drawn by the
// project's one mini-HTML layout (common/ui/minihtml.h). The text is wrapped to
// the width and centred vertically; with Ellipsis it stays on one line and a
// part that does not fit ends in "…".
class THTMLabel : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int BorderWidth READ borderWidth WRITE setBorderWidth)
    Q_PROPERTY(bool Ellipsis READ ellipsis WRITE setEllipsis)

public:
    explicit THTMLabel(QWidget *parent = nullptr);

    void setHtml(const QString &html);
    QString html() const { return html_; }

    // Blank margin around the text.
    int borderWidth() const { return borderWidth_; }
    void setBorderWidth(int width);

    bool ellipsis() const { return ellipsis_; }
    void setEllipsis(bool on);

    // The text as it is laid out at the current size, with its drawn pieces.
    common::minihtml::Result layout() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    common::minihtml::Result runLayout(QPainter *painter, bool record) const;
    QRect textRect() const;

    QString html_;
    QString prepared_;
    int borderWidth_ = 0;
    bool ellipsis_ = false;
};
