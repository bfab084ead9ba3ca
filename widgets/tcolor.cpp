#include "widgets/tcolor.h"

#include <QApplication>
#include <QWidget>

#include <array>

namespace kit {

namespace {

// Windows system colour index -> palette role.
constexpr std::array<QPalette::ColorRole, 31> kSystemRoles {{
    QPalette::Midlight,        // 0 scroll bar
    QPalette::Dark,            // 1 desktop background
    QPalette::Highlight,       // 2 active caption
    QPalette::Mid,             // 3 inactive caption
    QPalette::Window,          // 4 menu
    QPalette::Base,            // 5 window
    QPalette::Shadow,          // 6 window frame
    QPalette::WindowText,      // 7 menu text
    QPalette::Text,            // 8 window text
    QPalette::HighlightedText, // 9 caption text
    QPalette::Window,          // 10 active border
    QPalette::Window,          // 11 inactive border
    QPalette::Mid,             // 12 application work space
    QPalette::Highlight,       // 13 highlight
    QPalette::HighlightedText, // 14 highlight text
    QPalette::Button,          // 15 button face
    QPalette::Mid,             // 16 button shadow
    QPalette::PlaceholderText, // 17 grey text
    QPalette::ButtonText,      // 18 button text
    QPalette::WindowText,      // 19 inactive caption text
    QPalette::Light,           // 20 button highlight
    QPalette::Dark,            // 21 3D dark shadow
    QPalette::Midlight,        // 22 3D light
    QPalette::ToolTipText,     // 23 info text
    QPalette::ToolTipBase,     // 24 info background
    QPalette::Window,          // 25 (unused index)
    QPalette::Link,            // 26 hot light
    QPalette::Highlight,       // 27 gradient active caption
    QPalette::Mid,             // 28 gradient inactive caption
    QPalette::Highlight,       // 29 menu highlight
    QPalette::Window,          // 30 menu bar
}};

} // namespace

bool IsSystemColour(std::int32_t colour)
{
    const auto high = static_cast<std::uint32_t>(colour) >> 24;
    return high == 0x80 || high == 0xFF;
}

QPalette::ColorRole SystemColourRole(int index)
{
    return index >= 0 && index < int(kSystemRoles.size()) ? kSystemRoles[index] : QPalette::Window;
}

QColor ToQColor(std::int32_t colour, const QPalette &palette)
{
    if (colour == clNone)
        return Qt::transparent;
    if (colour == clDefault)
        return {};
    const auto bits = static_cast<std::uint32_t>(colour);
    if (IsSystemColour(colour))
        return palette.color(SystemColourRole(int(bits & 0xFF)));
    return QColor(int(bits & 0xFF), int((bits >> 8) & 0xFF), int((bits >> 16) & 0xFF));
}

std::int32_t FromQColor(const QColor &colour)
{
    return colour.red() | (colour.green() << 8) | (colour.blue() << 16);
}

void ApplyColour(QWidget *widget, QPalette::ColorRole role, std::int32_t colour)
{
    QPalette palette = widget->palette();
    const QColor shown = ToQColor(colour, QApplication::palette(widget));
    const bool own = shown.isValid() && colour != clNone;
    palette.setColor(role, own ? shown : QApplication::palette(widget).color(role));
    widget->setPalette(palette);
    if (role == QPalette::Window)
        widget->setAutoFillBackground(own);
}

} // namespace kit
