#pragma once

#include <QObject>
#include <QString>

#include <cstdint>

class QWidget;

// The font of a kit component as an object-valued property ("Font"), so that
// look files reach it by the paths Font.Name, Font.Size and Font.Color.
class TFont : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Name READ name WRITE setName)
    Q_PROPERTY(int Size READ size WRITE setSize)
    Q_PROPERTY(int Color READ color WRITE setColor)

public:
    explicit TFont(QWidget *owner);

    QString name() const;
    // The first family is replaced; the others stay as fallbacks.
    void setName(const QString &name);
    // Points; a font set in pixels counts at 96 pixels per inch.
    int size() const;
    void setSize(int points);
    std::int32_t color() const { return color_; }
    // The text colour of the owner (window, item and button text).
    void setColor(std::int32_t colour);

private:
    QWidget *owner_;
    std::int32_t color_;
};
