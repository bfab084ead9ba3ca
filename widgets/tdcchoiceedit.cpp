/*
 * Keeps the field colour as a kit colour number and shows it through the Base role.
 */
#include "widgets/tdcchoiceedit.h"

#include "widgets/tcolor.h"
#include "widgets/tfont.h"

TDCChoiceEdit::TDCChoiceEdit(QWidget *parent) : TEditCombo(parent), color_(kit::clWindow), font_(new TFont(this))
{
}

void TDCChoiceEdit::setColor(std::int32_t colour)
{
    color_ = colour;
    kit::ApplyColour(this, QPalette::Base, colour);
}
