/*
 * Presents the owner widget's font as properties. Family and size are read from the widget at each
 * call and written back through a changed copy; only the colour number is kept here.
 */
#include "widgets/tfont.h"

#include "widgets/tcolor.h"

#include <QWidget>

TFont::TFont(QWidget *owner) : QObject(owner), owner_(owner), color_(kit::clWindowText)
{
    setObjectName(QStringLiteral("qt_kit_font"));
}

QString TFont::name() const
{
    return owner_->font().family();
}

void TFont::setName(const QString &name)
{
    if (name.isEmpty())
        return;
    QFont font = owner_->font();
    QStringList families = font.families();
    if (!families.isEmpty() && families.first() == name)
        return;
    // Removing the name everywhere first avoids a duplicate: with families A, B, C, choosing C
    // leaves A, B, then B, and ends as C, B.
    families.removeAll(name);
    if (!families.isEmpty())
        families.removeFirst();
    families.prepend(name);
    font.setFamilies(families);
    owner_->setFont(font);
}

int TFont::size() const
{
    const QFont font = owner_->font();
    // pointSize() is -1 for a font set in pixels; 16 pixels then give 12 points.
    return font.pointSize() > 0 ? font.pointSize() : qRound(font.pixelSize() * 72.0 / 96.0);
}

void TFont::setSize(int points)
{
    if (points <= 0 || points > 200)
        return;
    QFont font = owner_->font();
    font.setPointSize(points);
    owner_->setFont(font);
}

void TFont::setColor(std::int32_t colour)
{
    color_ = colour;
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        kit::ApplyColour(owner_, role, colour);
}
