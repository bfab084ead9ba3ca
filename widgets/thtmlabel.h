#pragma once

#include <QLabel>

// A label that shows a text in the programs' small HTML dialect.
class THTMLabel : public QLabel {
    Q_OBJECT
    Q_PROPERTY(int BorderWidth READ borderWidth WRITE setBorderWidth)
    Q_PROPERTY(bool Ellipsis READ ellipsis WRITE setEllipsis)

public:
    explicit THTMLabel(QWidget *parent = nullptr);

    void setHtml(const QString &html);
    QString html() const { return html_; }

    int borderWidth() const { return margin(); }
    void setBorderWidth(int width) { setMargin(width); }

    // Cuts a text that does not fit with "..." at the end.
    bool ellipsis() const { return ellipsis_; }
    void setEllipsis(bool on);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateShownText();

    QString html_;
    bool ellipsis_ = false;
};
