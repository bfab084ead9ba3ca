#pragma once

#include <QColor>
#include <QPalette>

#include <cstdint>

class QWidget;

// Colour numbers of the component kit: 0x00BBGGRR for a plain colour,
// 0x80000000 (or 0xFF000000) plus an index for a system colour, clNone and
// clDefault. System colours become palette roles through one table
// (docs/lookandfeel.md lists it), so they follow the desktop's colours.
namespace kit {

constexpr std::int32_t clNone = 0x1FFFFFFF;
constexpr std::int32_t clDefault = 0x20000000;
constexpr std::int32_t clWhite = 0xFFFFFF;
constexpr std::int32_t clGray = 0x808080;

constexpr std::int32_t SystemColour(int index)
{
    return static_cast<std::int32_t>(0x80000000u + static_cast<std::uint32_t>(index));
}
constexpr std::int32_t clWindow = SystemColour(5);
constexpr std::int32_t clWindowText = SystemColour(8);
constexpr std::int32_t clBtnFace = SystemColour(15);
constexpr std::int32_t clBtnShadow = SystemColour(16);

// True for a system colour number.
bool IsSystemColour(std::int32_t colour);
// The palette role a system colour stands for (index 0 to 30); Window for
// indexes outside the table.
QPalette::ColorRole SystemColourRole(int index);
// The colour to draw: a plain colour as it is, a system colour from the
// palette, clNone transparent, clDefault an invalid colour (the caller keeps
// its default).
QColor ToQColor(std::int32_t colour, const QPalette &palette);
// A plain colour number of an RGB colour.
std::int32_t FromQColor(const QColor &colour);

// Shows the colour number in one palette role of the widget (filling its
// background when the role is Window); clDefault and clNone give the role back
// to the application palette.
void ApplyColour(QWidget *widget, QPalette::ColorRole role, std::int32_t colour);

} // namespace kit
