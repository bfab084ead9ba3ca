/*
 * Sets up thin label, picture and bevel widgets; the label keeps its colour number beside the
 * palette's Window role and owns its TFont as a child.
 */
#include "widgets/tlabel.h"

#include "widgets/tcolor.h"
#include "widgets/tfont.h"

TLabel::TLabel(const QString &text, QWidget *parent)
    : QLabel(text, parent), color_(kit::clNone), font_(new TFont(this))
{
}

void TLabel::setColor(std::int32_t colour)
{
    color_ = colour;
    kit::ApplyColour(this, QPalette::Window, colour);
}

TImage::TImage(QWidget *parent) : QLabel(parent)
{
}

TBevel::TBevel(QWidget *parent) : QFrame(parent)
{
    setFrameShadow(QFrame::Sunken);
}
