/*
 * A tree widget that stores its colour number and applies it to the Base role.
 */
#include "widgets/ttreeview.h"

#include "widgets/tcolor.h"

TTreeView::TTreeView(QWidget *parent) : QTreeWidget(parent), color_(kit::clWindow), font_(new TFont(this)) {}

void TTreeView::setColor(std::int32_t colour)
{
    color_ = colour;
    kit::ApplyColour(this, QPalette::Base, colour);
}
