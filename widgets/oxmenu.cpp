/*
 * Paints a menu bar and popup menus from one shared set of colours, options, font and background.
 * Each menu holds a TOxMenuLook, and its paintEvent fills the background first and then draws each
 * visible action with the look's helpers. Changes to the font or background objects reach the menu
 * through their changed signals, while colour and options are plain members, so the menus' setters
 * ask for the repaint themselves.
 */
#include "widgets/oxmenu.h"

#include <QPaintEvent>
#include <QPainter>

TOxFont::TOxFont(QObject *parent) : QObject(parent) {}

void TOxFont::setName(const QString &name)
{
    name_ = name;
    emit changed();
}

void TOxFont::setSize(int size)
{
    size_ = size;
    emit changed();
}

void TOxFont::setColor(int color)
{
    color_ = color;
    emit changed();
}

// An empty name or a size of zero or less keeps what the base font has, as Qt rejects point sizes
// that are not positive.
QFont TOxFont::toFont(const QFont &base) const
{
    QFont font = base;
    if (!name_.isEmpty())
        font.setFamily(name_);
    if (size_ > 0)
        font.setPointSize(size_);
    return font;
}

TOxBackground::TOxBackground(QObject *parent) : QObject(parent) {}

void TOxBackground::setStyle(TOxBackgroundStyle style)
{
    style_ = style;
    emit changed();
}

void TOxBackground::setGradient(int color)
{
    gradient_ = color;
    emit changed();
}

TOxMenuLook::TOxMenuLook(QWidget *menu)
    : QObject(menu), font(new TOxFont(this)), background(new TOxBackground(this)), menu_(menu)
{
    // A font change must also reach the widget's own font, from which Qt computes the item sizes;
    // a background change needs just a repaint.
    connect(font, &TOxFont::changed, this, &TOxMenuLook::applyFont);
    connect(background, &TOxBackground::changed, menu, qOverload<>(&QWidget::update));
    // Brings in the default font, for which no signal was sent.
    applyFont();
}

void TOxMenuLook::applyFont()
{
    menu_->setFont(font->toFont(menu_->font()));
    menu_->update();
}

// Red sits in the lowest byte: 0xEEDCC8 gives red 0xC8, green 0xDC and blue 0xEE.
QColor TOxMenuLook::fromColorRef(int value)
{
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

void TOxMenuLook::fillBackground(QPainter &painter, const QRect &rect) const
{
    const QColor base = fromColorRef(color);
    if (!(options & oxmenu::oxmBackground) || background->style() == TOxBackground::oxmSolid) {
        painter.fillRect(rect, base);
        return;
    }
    const bool horizontal = background->style() == TOxBackground::oxmHorzGradient;
    // The end point sets the direction, top right for a horizontal run and bottom left for a
    // vertical one.
    QLinearGradient gradient(rect.topLeft(), horizontal ? rect.topRight() : rect.bottomLeft());
    gradient.setColorAt(0, base);
    gradient.setColorAt(1, fromColorRef(background->gradient()));
    painter.fillRect(rect, gradient);
}

QColor TOxMenuLook::textColor() const
{
    return fromColorRef(font->color());
}

void TOxMenuLook::drawCaption(QPainter &painter, const QRect &rect, int flags, const QString &text,
                              bool enabled) const
{
    // The white copy goes first, one pixel down and right, so the caption covers it. Disabled
    // captions get none.
    if (enabled && (options & oxmenu::oxm3DFont)) {
        painter.setPen(QColor(255, 255, 255));
        painter.drawText(rect.translated(1, 1), flags, text);
    }
    painter.setPen(enabled ? textColor() : QColor(0x80, 0x80, 0x80));
    painter.drawText(rect, flags, text);
}

void TOxMenuLook::drawHighlight(QPainter &painter, const QRect &rect)
{
    painter.save();
    painter.setPen(QColor(0x33, 0x66, 0x99));
    painter.setBrush(QColor(0xC1, 0xD2, 0xEE));
    painter.drawRect(rect.adjusted(0, 0, -1, -1));
    painter.restore();
}

// The look is both a member and a QObject child of the menu. As a member it is destroyed first and
// leaves the child list, so it is not deleted twice.
ToxMenu::ToxMenu(QWidget *parent) : QMenuBar(parent), look_(this)
{
    // A native menu bar would be drawn by the desktop, and paintEvent would not be used.
    setNativeMenuBar(false);
}

void ToxMenu::setColor(int color)
{
    look_.color = color;
    update();
}

void ToxMenu::setOptions(TOxMenuOptions options)
{
    look_.options = options;
    update();
}

void ToxMenu::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    look_.fillBackground(painter, rect());
    painter.setFont(font());
    for (QAction *action : actions()) {
        const QRect box = actionGeometry(action);
        if (!action->isVisible() || box.isEmpty())
            continue;
        const bool hot = action == activeAction() && action->isEnabled();
        if (hot && (look_.options & oxmenu::oxmHotTrack))
            TOxMenuLook::drawHighlight(painter, box.adjusted(1, 1, -1, -1));
        look_.drawCaption(painter, box, Qt::AlignCenter | Qt::TextShowMnemonic, action->text(),
                          action->isEnabled());
    }
}

ToxPopupMenu::ToxPopupMenu(const QString &title, QWidget *parent) : QMenu(title, parent), look_(this) {}

void ToxPopupMenu::setColor(int color)
{
    look_.color = color;
    update();
}

void ToxPopupMenu::setOptions(TOxMenuOptions options)
{
    look_.options = options;
    update();
}

void ToxPopupMenu::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    look_.fillBackground(painter, rect());
    painter.setPen(QColor(0x80, 0x80, 0x80));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    painter.setFont(font());
    for (QAction *action : actions())
        paintItem(painter, action);
}

void ToxPopupMenu::paintItem(QPainter &painter, QAction *action)
{
    const QRect box = actionGeometry(action);
    if (!action->isVisible() || box.isEmpty())
        return;
    if (action->isSeparator()) {
        const int y = box.center().y();
        painter.setPen(QColor(0xA0, 0xA0, 0xA0));
        // Starts to the right of the picture column, so the line runs below the captions only.
        painter.drawLine(box.left() + kPictureColumn + 4, y, box.right() - 4, y);
        return;
    }
    if (action == activeAction() && action->isEnabled())
        TOxMenuLook::drawHighlight(painter, box.adjusted(2, 0, -2, 0));
    // The picture starts (24 - 16) / 2 + 2 = 6 pixels from the left. In a box 20 high the centre
    // is row 9, so it covers rows 2 to 17.
    const QRect picture(box.left() + (kPictureColumn - 16) / 2 + 2, box.center().y() - 7, 16, 16);
    if (!action->icon().isNull())
        action->icon().paint(&painter, picture, Qt::AlignCenter,
                             action->isEnabled() ? QIcon::Normal : QIcon::Disabled);
    const QRect textBox = box.adjusted(kPictureColumn + 8, 0, -8, 0);
    // Text after a tab is cut off, because the shortcut is drawn separately from the action's own
    // key sequence.
    const QString caption = action->text().section(QLatin1Char('\t'), 0, 0);
    const int flags = Qt::AlignVCenter | Qt::TextShowMnemonic;
    look_.drawCaption(painter, textBox, flags | Qt::AlignLeft, caption, action->isEnabled());
    const QString shortcut = action->shortcut().toString(QKeySequence::NativeText);
    if (!shortcut.isEmpty())
        look_.drawCaption(painter, textBox, flags | Qt::AlignRight, shortcut, action->isEnabled());
}
