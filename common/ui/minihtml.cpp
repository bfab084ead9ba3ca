/*
 * Lays out and draws a small HTML-like dialect. PrepareText resolves entities and line ends once;
 * Layout then walks the prepared text line by line, measuring each line on a copy of the text
 * state and drawing it on the real one. Both passes send tags through applyTag, so a tag has to
 * change the state alike in both, or the drawn text no longer matches the measured widths and line
 * ends. Without a painter the same walk still yields sizes, fragments and link hits.
 */
#include "common/ui/minihtml.h"

#include "common/ui/systemicons.h"

#include <QFontMetrics>
#include <QHash>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

namespace common::minihtml {

namespace {

// ---------------------------------------------------------------- text preparation

struct Entity {
    QLatin1StringView name;
    QChar character;
};

// &lt;, &gt; and &nbsp; are left out on purpose of the order of steps: replaced here, they would
// act as tag brackets and as blanks to wrap at. pieceText replaces them after the text has been
// split.
const std::array<Entity, 9> kEntities = {{
    {QLatin1StringView("&amp;"), QChar('&')},
    {QLatin1StringView("&quot;"), QChar('"')},
    {QLatin1StringView("&sect;"), QChar(0x00A7)},
    {QLatin1StringView("&permil;"), QChar(0x2030)},
    {QLatin1StringView("&reg;"), QChar(0x00AE)},
    {QLatin1StringView("&copy;"), QChar(0x00A9)},
    {QLatin1StringView("&para;"), QChar(0x00B6)},
    {QLatin1StringView("&trade;"), QChar(0x2122)},
    {QLatin1StringView("&euro;"), QChar(0x20AC)},
}};

// Replacing entities until nothing changes gives the same text as one scan that
// looks back at every ';' (entities cannot overlap, and only a produced '&' can
// start a new one, with the text that follows it). The scan is linear, so a
// text of nested "&amp;amp;..." cannot make the label hang.
QString ReplaceEntities(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        out.append(c);
        if (c != QLatin1Char(';'))
            continue;
        for (const Entity &entity : kEntities) {
            // For "&amp;quot;" the first ';' turns the output into "&", the following "quot;"
            // completes "&quot;", and the second ';' turns that into a quotation mark.
            if (out.endsWith(entity.name, Qt::CaseInsensitive)) {
                out.chop(entity.name.size());
                out.append(entity.character);
                break;
            }
        }
    }
    return out;
}

// Unwraps the first "<#...>" and keeps its content: "a<#x>b" becomes "axb". Later ones stay.
void RemoveFirstHashTag(QString &text)
{
    const qsizetype start = text.indexOf(QLatin1String("<#"));
    if (start < 0)
        return;
    const qsizetype close = text.indexOf(QLatin1Char('>'), start + 2);
    // The closing bracket goes first; it lies behind start, so start remains a valid index.
    if (close >= 0)
        text.remove(close, 1);
    text.remove(start, 2);
}

// ---------------------------------------------------------------- colours

struct NamedColor {
    // Names are in lower case because ColorFromValue lowers the value before it compares.
    const char *name;
    QRgb rgb;
};

const NamedColor kBasicColors[] = {
    {"clred", 0xFF0000},    {"clblack", 0x000000}, {"clblue", 0x0000FF},   {"clgreen", 0x008000},
    {"claqua", 0x00FFFF},   {"clyellow", 0xFFFF00}, {"clfuchsia", 0xFF00FF}, {"clwhite", 0xFFFFFF},
    {"cllime", 0x00FF00},   {"clsilver", 0xC0C0C0}, {"clgray", 0x808080},   {"clolive", 0x808000},
    {"clnavy", 0x000080},   {"clpurple", 0x800080}, {"clteal", 0x008080},   {"clmaroon", 0x800000},
};

struct SystemColor {
    const char *name;
    QPalette::ColorGroup group;
    QPalette::ColorRole role;
};

// The system colours 1 to 24 in their order, each on the palette role that
// plays its part in a Qt desktop.
const SystemColor kSystemColors[] = {
    {"clbackground", QPalette::Active, QPalette::Window},
    {"clactivecaption", QPalette::Active, QPalette::Highlight},
    {"clinactivecaption", QPalette::Inactive, QPalette::Mid},
    {"clmenu", QPalette::Active, QPalette::Window},
    {"clwindow", QPalette::Active, QPalette::Base},
    {"clwindowframe", QPalette::Active, QPalette::Shadow},
    {"clmenutext", QPalette::Active, QPalette::WindowText},
    {"clwindowtext", QPalette::Active, QPalette::Text},
    {"clcaptiontext", QPalette::Active, QPalette::HighlightedText},
    {"clactiveborder", QPalette::Active, QPalette::Window},
    {"clinactiveborder", QPalette::Inactive, QPalette::Window},
    {"clappworkspace", QPalette::Active, QPalette::Dark},
    {"clhighlight", QPalette::Active, QPalette::Highlight},
    {"clhighlighttext", QPalette::Active, QPalette::HighlightedText},
    {"clbtnface", QPalette::Active, QPalette::Button},
    {"clbtnshadow", QPalette::Active, QPalette::Dark},
    {"clgraytext", QPalette::Disabled, QPalette::Text},
    {"clbtntext", QPalette::Active, QPalette::ButtonText},
    {"clinactivecaptiontext", QPalette::Disabled, QPalette::WindowText},
    {"clbtnhighlight", QPalette::Active, QPalette::Light},
    {"cl3ddkshadow", QPalette::Active, QPalette::Shadow},
    {"cl3dlight", QPalette::Active, QPalette::Midlight},
    {"clinfotext", QPalette::Active, QPalette::ToolTipText},
    {"clinfobk", QPalette::Active, QPalette::ToolTipBase},
};

// Reads up to six digits as one number, so "FF0000" is red but "FF" is 0x0000FF, blue. Text that
// is not hexadecimal gives black.
QColor HexColor(QStringView digits)
{
    bool ok = false;
    const uint rgb = digits.left(6).toUInt(&ok, 16);
    return ok ? QColor::fromRgb(rgb) : QColor(Qt::black);
}

// ---------------------------------------------------------------- tags and attributes

bool IsSpace(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// The first quoted value from the position on; empty when there is none.
QString QuotedValueFrom(const QString &tag, qsizetype from)
{
    const qsizetype open = tag.indexOf(QLatin1Char('"'), from);
    if (open < 0)
        return {};
    const qsizetype close = tag.indexOf(QLatin1Char('"'), open + 1);
    return close < 0 ? QString() : tag.mid(open + 1, close - open - 1);
}

// NAME="value": the name must stand on its own (so COLOR is not found inside
// BGCOLOR) and be followed by '=' and a quoted value; otherwise empty.
QString AttributeValue(const QString &tag, QLatin1StringView name)
{
    // The search is case-sensitive. Callers pass the tag and the name in upper case, so the value
    // comes back in upper case as well.
    qsizetype at = 0;
    while ((at = tag.indexOf(name, at)) >= 0) {
        const qsizetype after = at + name.size();
        // In FONT BGCOLOR="#00FF00" COLOR="#FF0000" the first hit for COLOR follows a G and is
        // passed over; the second follows a blank and counts. A name at the very start of the tag
        // does not count either.
        if (at > 0 && IsSpace(tag[at - 1])) {
            qsizetype p = after;
            while (p < tag.size() && IsSpace(tag[p]))
                ++p;
            if (p < tag.size() && tag[p] == QLatin1Char('=')) {
                ++p;
                while (p < tag.size() && IsSpace(tag[p]))
                    ++p;
                if (p < tag.size() && tag[p] == QLatin1Char('"'))
                    return QuotedValueFrom(tag, p);
                // A name with '=' but no quotation mark after it ends the search; later
                // occurrences are not tried.
                return {};
            }
        }
        at = after;
    }
    return {};
}

// Takes the first occurrence of the letter anywhere in the tag and reads the next quoted value, so
// IND X="40" gives 40. A missing letter, value or number gives 0.
int NumberAfterLetter(const QString &upperTag, QChar letter)
{
    const qsizetype at = upperTag.indexOf(letter);
    return at < 0 ? 0 : QuotedValueFrom(upperTag, at).trimmed().toInt();
}

// ---------------------------------------------------------------- layout state

enum class Alignment { Left, Right, Center };

// Everything tags can change, carried from one line to the next. measureLine works on a copy,
// drawLine on the original.
struct TextState {
    QFont font;
    QColor color;
    QColor textBackground; // invalid: transparent
    QColor paragraphBackground;
    Alignment alignment = Alignment::Left;
    int indent = 0;
    int listLevel = 0;
    // Number of the open link in text order, or -1 outside links.
    int link = -1;
    QString linkTarget;
    bool error = false;
    bool shadow = false;
    bool subscript = false;
    bool superscript = false;
    bool hidden = false;
    bool highlight = false;
    // What the closing tag restores; meaningful only while highlight is set.
    QColor colorBeforeHighlight;
    QColor backgroundBeforeHighlight;
    int rotation = 0;
};

// What the measuring pass found out about a line.
struct LineMeasure {
    // Position behind the last character of the line, where the next line starts.
    qsizetype end = 0;
    // Without the blank at the line's end, so right-aligned and centred lines do not look shifted.
    int width = 0;
    // On return from measureLine this includes subExtra and superExtra.
    int height = 0;
    // Text height of the font in force at the start of the line. Icon shifts and the clickable
    // band of links are derived from it.
    int ghHeight = 0;
    int subExtra = 0;
    int superExtra = 0;
    int iconShift = 0; // raises the line's text for icons aligned to top or middle
    Alignment alignment = Alignment::Left; // as the line's paragraph tags left it
    int indent = 0;
};

enum class Pass { Measure, Draw };

// Metrics and measured piece widths per font of one layout run: every line is
// measured and then drawn, so each width is needed at least twice.
class FontCache {
public:
    struct Entry {
        QFont font;
        QFontMetrics metrics;
        QHash<QString, int> widths;
    };

    explicit FontCache(const QPaintDevice *device) : device_(device) {}

    Entry &get(const QFont &font)
    {
        // A linear search is enough for the few fonts of a text.
        for (const auto &entry : entries_) {
            if (entry->font == font)
                return *entry;
        }
        // The device decides the resolution, so widths measured for a printer differ from those
        // for the screen.
        QFontMetrics metrics = device_ ? QFontMetrics(font, device_) : QFontMetrics(font);
        entries_.push_back(std::make_unique<Entry>(Entry{font, metrics, {}}));
        return *entries_.back();
    }

    static int advance(Entry &entry, const QString &piece)
    {
        const auto found = entry.widths.constFind(piece);
        if (found != entry.widths.constEnd())
            return *found;
        const int width = entry.metrics.horizontalAdvance(piece);
        entry.widths.insert(piece, width);
        return width;
    }

private:
    const QPaintDevice *device_;
    // Entries are held by pointer because callers keep an Entry pointer while get() may add
    // another; entries stored directly in the vector would move when it grows.
    std::vector<std::unique_ptr<Entry>> entries_;
};

enum class TagEffect { None, EndLineAfter, EndLineBefore };

class LayoutRun {
public:
    // Text, style and request are kept as references and must outlive the run.
    LayoutRun(const QString &text, const Style &style, const Request &request)
        : text_(text), style_(style), request_(request), rect_(request.rect), fonts_(style.device)
    {
        state_.font = style.font;
        state_.color = style.textColor;
        // A hit test lays out all lines, even those below the rectangle, so links there are found
        // too.
        clipAtBottom_ = request.hitPoint == nullptr;
    }

    Result run();

private:
    // One pixel is lost because lines start one pixel inside the left edge: a width of 200 with
    // indent 20 leaves 179.
    int availableWidth(const TextState &state) const { return rect_.width() - 1 - state.indent; }

    LineMeasure measureLine(TextState state, qsizetype pos);
    void drawLine(TextState &state, qsizetype pos, const LineMeasure &line, int top);
    int lineStartX(const TextState &state, const LineMeasure &line) const;

    TagEffect applyTag(TextState &state, qsizetype &pos, Pass pass, int bulletsOnLine);
    void applyOpeningTag(TextState &state, const QString &tag, TagEffect &effect, Pass pass);
    void applyClosingTag(TextState &state, const QString &tag, TagEffect &effect);
    qsizetype pieceEnd(qsizetype pos) const;
    QString pieceText(qsizetype pos, qsizetype end) const;

    void drawPiece(const TextState &state, const QString &piece, int x, int width, int bottom,
                   const QFontMetrics &fm);
    void drawErrorLine(int x, int width, int y);
    void drawBullet(const TextState &state, int x, int bottom, const QFontMetrics &fm);
    void recordPiece(const TextState &state, const QString &piece, const QRect &box);
    void hitTest(const TextState &state, const QRect &box);

    const QString &text_;
    const Style &style_;
    const Request &request_;
    QRect rect_;
    FontCache fonts_;
    TextState state_;
    bool clipAtBottom_ = true;
    int lineIndex_ = 0;
    // Geometry of the line being drawn: set by drawLine for the tag handlers.
    int lineTop_ = 0;
    int lineHeight_ = 0;
    // Offset from the line's start. Both passes reset it to 0 and advance it, and the IN tag moves
    // it from within applyOpeningTag.
    int lineX_ = 0;
    int linkCount_ = 0;
    Result result_;
};

// A piece runs up to the next '<', or up to and including the next blank.
qsizetype LayoutRun::pieceEnd(qsizetype pos) const
{
    // "ab cd<b>" splits into "ab " and "cd". The blank stays with the word before it, so a line
    // can end after it.
    qsizetype end = pos;
    while (end < text_.size() && text_[end] != QLatin1Char('<')) {
        if (text_[end++] == QLatin1Char(' '))
            break;
    }
    return end;
}

QString LayoutRun::pieceText(qsizetype pos, qsizetype end) const
{
    QString piece = text_.mid(pos, end - pos);
    if (piece.contains(QLatin1Char('&'))) {
        // Done after splitting, so a decoded blank does not offer a place to wrap and a decoded
        // bracket opens no tag. Unlike the entities in PrepareText, these match in lower case
        // only.
        piece.replace(QLatin1String("&nbsp;"), QLatin1String(" "));
        piece.replace(QLatin1String("&lt;"), QLatin1String("<"));
        piece.replace(QLatin1String("&gt;"), QLatin1String(">"));
    }
    return piece;
}

// Reads the tag at pos (text_[pos] == '<'), applies it to the state and moves
// pos behind it. A tag without its '>' drops the rest of the text.
TagEffect LayoutRun::applyTag(TextState &state, qsizetype &pos, Pass pass, int bulletsOnLine)
{
    const qsizetype close = text_.indexOf(QLatin1Char('>'), pos);
    if (close < 0 || pos + 2 >= text_.size()) {
        pos = text_.size();
        return TagEffect::None;
    }
    const QString tag = text_.mid(pos + 1, close - pos - 1);
    const qsizetype tagStart = pos;
    pos = close + 1;
    if (tag.isEmpty())
        return TagEffect::None;

    TagEffect effect = TagEffect::None;
    if (tag[0] == QLatin1Char('/'))
        applyClosingTag(state, tag.mid(1), effect);
    else if (tag[0].toUpper() == QLatin1Char('L') && bulletsOnLine > 0) {
        // Going back to the tag lets the next line begin with it, where the bullet count is 0
        // again and the tag is applied normally.
        pos = tagStart; // a second bullet starts a new line
        return TagEffect::EndLineBefore;
    } else
        applyOpeningTag(state, tag, effect, pass);
    return effect;
}

// Tags are told apart by their first one or two letters in any case, so a tag starting with E, for
// example, marks an error whatever follows. One-letter tags such as B, I, S and U must stand
// alone. Nothing may be painted unless drawing is set, because the measuring pass comes through
// here as well.
void LayoutRun::applyOpeningTag(TextState &state, const QString &tag, TagEffect &effect, Pass pass)
{
    const QChar c1 = tag[0].toUpper();
    const QChar c2 = tag.size() > 1 ? tag[1].toUpper() : QChar();
    const bool exact = tag.size() == 1;
    const bool drawing = pass == Pass::Draw && request_.painter;

    switch (c1.toLatin1()) {
    case 'A':
        // Links are counted once, in the drawing pass, which sees every line once.
        state.link = pass == Pass::Draw ? linkCount_++ : linkCount_;
        // The first quoted value is the target, whatever attribute it belongs to.
        state.linkTarget = QuotedValueFrom(tag, 0);
        state.font.setUnderline(true);
        state.color = style_.linkColor;
        break;
    case 'B':
        if (exact)
            state.font.setBold(true);
        else if (c2 == QLatin1Char('R'))
            effect = TagEffect::EndLineAfter;
        else if (c2 == QLatin1Char('L'))
            state.color = style_.background;
        else if (c2 == QLatin1Char('O')) {
            const QString value = AttributeValue(tag.toUpper(), QLatin1StringView("BGCOLOR"));
            if (value.contains(QLatin1String("CL")) || value.startsWith(QLatin1Char('#'))) {
                // Fills the whole rectangle when the tag is reached, so anything drawn before it
                // is painted over.
                if (drawing)
                    request_.painter->fillRect(rect_, ColorFromValue(value));
            }
        }
        break;
    case 'E':
        state.error = true;
        break;
    case 'F': {
        const QString upper = tag.toUpper();
        const QString face = AttributeValue(upper, QLatin1StringView("FACE"));
        if (!face.isEmpty())
            state.font.setFamily(face);
        const QString color = AttributeValue(upper, QLatin1StringView("COLOR"));
        if (!color.isEmpty())
            state.color = ColorFromValue(color);
        const QString background = AttributeValue(upper, QLatin1StringView("BGCOLOR"));
        if (!background.isEmpty())
            state.textBackground = ColorFromValue(background);
        bool ok = false;
        const int size = AttributeValue(upper, QLatin1StringView("SIZE")).trimmed().toInt(&ok);
        static const int kHtmlSizes[] = {8, 10, 12, 14, 16};
        // Sizes 1 to 5 pick from the table, larger ones are points: SIZE="3" gives 12 and SIZE="9"
        // gives 9. Other values leave the font size alone.
        if (ok && size >= 1 && size <= 5)
            state.font.setPointSize(kHtmlSizes[size - 1]);
        else if (ok && size > 0 && size <= 400)
            state.font.setPointSize(size);
        break;
    }
    case 'H':
        // A nested tag is ignored, since it would save the highlight colours as the ones to
        // restore.
        if (c2 == QLatin1Char('I') && !state.highlight) {
            const QPalette palette = QGuiApplication::palette();
            state.highlight = true;
            state.colorBeforeHighlight = state.color;
            state.backgroundBeforeHighlight = state.textBackground;
            state.color = palette.color(QPalette::HighlightedText);
            state.textBackground = palette.color(QPalette::Highlight);
        } else if (c2 == QLatin1Char('R')) {
            effect = TagEffect::EndLineAfter;
            if (drawing) {
                // One pixel below this line's box, which is inside the area of the next line; the
                // rule adds no height of its own.
                const int y = lineTop_ + lineHeight_ + 1;
                request_.painter->setPen(QPen(Qt::black, 1));
                request_.painter->drawLine(rect_.left(), y, rect_.right(), y);
            }
        }
        break;
    case 'I': // IMG, like LI, is placed by the line passes, which know its size
        if (exact)
            state.font.setItalic(true);
        else if (c2 == QLatin1Char('N'))
            lineX_ = std::max(lineX_, std::clamp(NumberAfterLetter(tag.toUpper(), QLatin1Char('X')), 0, 100000));
        break;
    case 'P': {
        const QString upper = tag.toUpper();
        const QString align = AttributeValue(upper, QLatin1StringView("ALIGN"));
        if (align.contains(QLatin1String("RIGHT")))
            state.alignment = Alignment::Right;
        else if (align.contains(QLatin1String("LEFT")))
            state.alignment = Alignment::Left;
        else if (align.contains(QLatin1String("CENTER")))
            state.alignment = Alignment::Center;
        const QString indent = AttributeValue(upper, QLatin1StringView("INDENT"));
        // Alignment and indent change only when the tag names them, and the closing tag resets
        // neither, so they hold until another P tag.
        if (!indent.isEmpty())
            state.indent = std::clamp(indent.trimmed().toInt(), 0, 10000);
        const QString background = AttributeValue(upper, QLatin1StringView("BGCOLOR"));
        if (!background.isEmpty()) {
            state.paragraphBackground = ColorFromValue(background);
            if (drawing)
                request_.painter->fillRect(QRect(rect_.left(), lineTop_, rect_.width(), lineHeight_),
                                           state.paragraphBackground);
        }
        break;
    }
    case 'R':
        state.rotation = NumberAfterLetter(tag.toUpper(), QLatin1Char('A')) % 360;
        break;
    case 'S':
        if (exact)
            state.font.setStrikeOut(true);
        else if (c2 == QLatin1Char('H'))
            state.shadow = true;
        else if (tag.compare(QLatin1String("SUB"), Qt::CaseInsensitive) == 0)
            state.subscript = true;
        else if (tag.compare(QLatin1String("SUP"), Qt::CaseInsensitive) == 0)
            state.superscript = true;
        break;
    case 'U':
        if (exact)
            state.font.setUnderline(true);
        else
            state.listLevel = std::min(state.listLevel + 1, 64);
        break;
    case 'Z':
        state.hidden = true;
        break;
    default:
        break; // tags the dialect does not know vanish without effect
    }
}

void LayoutRun::applyClosingTag(TextState &state, const QString &tag, TagEffect &effect)
{
    if (tag.isEmpty())
        return;
    const QChar c1 = tag[0].toUpper();
    const QChar c2 = tag.size() > 1 ? tag[1].toUpper() : QChar();
    const bool exact = tag.size() == 1;

    switch (c1.toLatin1()) {
    case 'A':
        state.font.setUnderline(false);
        // Colours are not stacked: the closing tags of A, B variants and F go back to the style's
        // text colour, not to the colour before the tag.
        state.color = style_.textColor;
        state.link = -1;
        state.linkTarget.clear();
        break;
    case 'B':
        if (exact)
            state.font.setBold(false);
        else
            state.color = style_.textColor;
        break;
    case 'E':
        state.error = false;
        break;
    case 'F': {
        // Family and size (in points or pixels, as the text started) come
        // back; bold, italic and the lines stay as they are.
        const QFont current = state.font;
        state.font = style_.font;
        state.font.setBold(current.bold());
        state.font.setItalic(current.italic());
        state.font.setUnderline(current.underline());
        state.font.setStrikeOut(current.strikeOut());
        state.color = style_.textColor;
        state.textBackground = QColor();
        break;
    }
    case 'H':
        if (state.highlight) {
            state.highlight = false;
            state.color = state.colorBeforeHighlight;
            state.textBackground = state.backgroundBeforeHighlight;
        }
        break;
    case 'I':
        state.font.setItalic(false);
        break;
    case 'P':
        effect = TagEffect::EndLineAfter;
        state.paragraphBackground = QColor();
        break;
    case 'R':
        state.rotation = 0;
        break;
    case 'S':
        if (c2 == QLatin1Char('H'))
            state.shadow = false;
        else if (c2 == QLatin1Char('U'))
            state.subscript = state.superscript = false;
        else
            state.font.setStrikeOut(false);
        break;
    case 'U':
        // A closing list tag with no open list is taken as the end of underlining, which also
        // keeps the level from going below 0.
        if (exact || state.listLevel == 0)
            state.font.setUnderline(false);
        else
            --state.listLevel;
        break;
    case 'Z':
        state.hidden = false;
        break;
    default:
        break;
    }
}

bool IsImageTag(const QString &text, qsizetype pos)
{
    return pos + 2 < text.size() && text[pos + 1].toUpper() == QLatin1Char('I')
           && text[pos + 2].toUpper() == QLatin1Char('M');
}

bool IsBulletTag(const QString &text, qsizetype pos)
{
    return pos + 1 < text.size() && text[pos + 1].toUpper() == QLatin1Char('L');
}

struct ImageTag {
    QPixmap icon;
    int alignShift = 0; // 0 none, 1 top, 2 middle
};

// Gives a null icon for a source without the SSYS: or LSYS: prefix. The passes then treat the
// image as having no size.
ImageTag ReadImageTag(const QString &text, qsizetype pos, qreal dpiScale)
{
    const qsizetype close = text.indexOf(QLatin1Char('>'), pos);
    const QString upper = text.mid(pos + 1, close - pos - 1).toUpper();
    const QString original = text.mid(pos + 1, close - pos - 1);
    ImageTag image;
    const QString source = AttributeValue(upper, QLatin1StringView("SRC"));
    const bool small = source.startsWith(QLatin1String("SSYS:"));
    if (small || source.startsWith(QLatin1String("LSYS:"))) {
        // The value is upper-cased like all attributes; file names are looked up
        // as written, so take the same span from the original tag text.
        const qsizetype at = upper.indexOf(source);
        // Both prefixes are five characters long. LSYS:Report.pdf asks for the large icon of
        // "Report.pdf" in its original spelling.
        const QString name = original.mid(at + 5, source.size() - 5);
        image.icon = SystemIconPixmap(name, small, dpiScale);
    }
    const QString align = AttributeValue(upper, QLatin1StringView("ALIGN"));
    if (align == QLatin1String("TOP"))
        image.alignShift = 1;
    else if (align == QLatin1String("MIDDLE"))
        image.alignShift = 2;
    return image;
}

qreal DpiScale(const QPaintDevice *device)
{
    if (device)
        return device->logicalDpiY() / 96.0;
    return 1.0;
}

// Walks tags and pieces until a tag ends the line, a piece does not fit or the text ends. The
// state is a copy, so drawLine can replay the same tags from the line's start. At least one tag or
// piece is consumed per call, which is what lets the loop in run() finish.
LineMeasure LayoutRun::measureLine(TextState state, qsizetype pos)
{
    FontCache::Entry *font = &fonts_.get(state.font);
    QFontMetrics fm = font->metrics;
    LineMeasure line;
    line.ghHeight = fm.height();
    // Starts at the height of the current font, so a line holding only a BR still takes up space.
    line.height = line.ghHeight;
    lineX_ = 0;
    int trailingSpace = 0;
    bool placedAny = false;
    bool endsWithSpace = false;
    int bullets = 0;
    // The line as it was after the last piece ending in a blank, kept for going back when a word
    // made of several pieces turns out too long.
    struct Break {
        qsizetype pos = -1;
        int width = 0;
        int height = 0;
        int subExtra = 0;
        int superExtra = 0;
        Alignment alignment = Alignment::Left;
        int indent = 0;
    } lastBreak;
    QFont measuredFont = state.font;

    while (pos < text_.size()) {
        if (text_[pos] == QLatin1Char('<')) {
            if (IsImageTag(text_, pos)) {
                const ImageTag image = ReadImageTag(text_, pos, DpiScale(style_.device));
                const int w = image.icon.isNull() ? 0 : qRound(image.icon.width() / image.icon.devicePixelRatio());
                const int h = image.icon.isNull() ? 0 : qRound(image.icon.height() / image.icon.devicePixelRatio());
                // The position is still on the tag, so the image opens the next line. The first
                // item on a line is placed even when too wide, as it would not fit on the next
                // line either.
                if (placedAny && style_.wordWrap && lineX_ + w > availableWidth(state))
                    break;
                lineX_ += w;
                line.height = std::max(line.height, h);
                if (w > 0) {
                    placedAny = true;
                    endsWithSpace = false;
                    trailingSpace = 0;
                }
                // For an icon 32 high and a font 13 high, top raises the text by 19 pixels and
                // middle by 9. An icon lower than the text gives a negative value, which the
                // maximum drops.
                if (image.alignShift == 1)
                    line.iconShift = std::max(line.iconShift, h - line.ghHeight);
                else if (image.alignShift == 2)
                    line.iconShift = std::max(line.iconShift, (h - line.ghHeight) / 2);
            }
            // Looked up before applyTag, which moves the position behind the tag.
            const bool bullet = IsBulletTag(text_, pos);
            const TagEffect effect = applyTag(state, pos, Pass::Measure, bullets);
            if (effect == TagEffect::EndLineBefore)
                break;
            if (bullet) {
                ++bullets;
                // Bullets take 12 pixels per list level, at least one level: level 2 puts the text
                // at 24. Text already further right is not pulled back.
                lineX_ = std::max(lineX_, std::max(state.listLevel, 1) * 12);
            }
            if (effect == TagEffect::EndLineAfter)
                break;
            if (state.font != measuredFont) {
                measuredFont = state.font;
                font = &fonts_.get(state.font);
                fm = font->metrics;
            }
            continue;
        }
        const qsizetype end = pieceEnd(pos);
        const QString piece = pieceText(pos, end);
        const int textHeight = fm.height();
        if (state.hidden) {
            // Hidden text has no width but still counts for the line's height.
            line.height = std::max(line.height, textHeight);
            pos = end;
            continue;
        }
        const int w = FontCache::advance(*font, piece);
        // The width includes the piece's own trailing blank, so a word needs room for that blank
        // too.
        if (style_.wordWrap && placedAny && lineX_ + w > availableWidth(state)) {
            if (endsWithSpace)
                break;
            // In "foo b<b>ar</b>" the pieces are "foo ", "b" and "ar". If "ar" does not fit, the
            // line ends after "foo " and "b" moves down with it. With no blank on the line there
            // is nowhere to go back to, and the piece runs over the edge.
            if (lastBreak.pos >= 0) {
                // A word cut by a tag does not fit: the whole word moves to the next line.
                line.end = lastBreak.pos;
                line.width = lastBreak.width;
                line.subExtra = lastBreak.subExtra;
                line.superExtra = lastBreak.superExtra;
                // The saved height was taken before the extras were added, so they are added here
                // as at the regular end.
                line.height = lastBreak.height + line.subExtra + line.superExtra;
                line.alignment = lastBreak.alignment;
                line.indent = lastBreak.indent;
                return line;
            }
        }
        lineX_ += w;
        placedAny = true;
        line.height = std::max(line.height, textHeight);
        // Room for the quarter of the text height by which drawLine lowers the piece: 3 pixels at
        // a height of 13.
        if (state.subscript)
            line.subExtra = std::max(line.subExtra, textHeight / 4);
        if (state.superscript)
            line.superExtra = std::max(line.superExtra, textHeight / 4);
        endsWithSpace = piece.endsWith(QLatin1Char(' '));
        // Measured as a difference: if "ab " is 20 wide and "ab" 17, the blank counts 3.
        trailingSpace = endsWithSpace ? w - FontCache::advance(*font, piece.chopped(1)) : 0;
        pos = end;
        if (endsWithSpace)
            lastBreak = {pos,         lineX_ - trailingSpace, line.height, line.subExtra,
                         line.superExtra, state.alignment, state.indent};
    }
    line.end = pos;
    line.width = std::max(0, lineX_ - trailingSpace);
    line.height += line.subExtra + line.superExtra;
    // The state at the line's end decides, so a P tag anywhere on the line aligns all of it.
    line.alignment = state.alignment;
    line.indent = state.indent;
    return line;
}

int LayoutRun::lineStartX(const TextState &state, const LineMeasure &line) const
{
    const int left = rect_.left() + 1;
    int x = left;
    if (state.alignment == Alignment::Right)
        x = std::max(left, rect_.right() + 1 - line.width);
    else if (state.alignment == Alignment::Center)
        x = left + std::max(0, (rect_.width() - line.width) / 2);
    return x + state.indent;
}

void LayoutRun::recordPiece(const TextState &state, const QString &piece, const QRect &box)
{
    if (request_.recordFragments)
        result_.fragments.push_back({piece, box, state.font, state.color, lineIndex_, state.link});
}

void LayoutRun::hitTest(const TextState &state, const QRect &box)
{
    // The first matching box wins, since hitLink is set from then on.
    if (request_.hitPoint && state.link >= 0 && result_.hitLink < 0 && box.contains(*request_.hitPoint)) {
        result_.hitLink = state.link;
        result_.hitTarget = state.linkTarget;
    }
}

void LayoutRun::drawErrorLine(int x, int width, int y)
{
    QPainter *p = request_.painter;
    p->setPen(QPen(Qt::red, 1));
    // Rounds down to an even pixel, then draws strokes two pixels wide that rise and fall in turn
    // between y and y - 2.
    int px = x & ~1;
    bool up = false;
    while (px < x + width) {
        const int next = px + 2;
        p->drawLine(px, up ? y - 2 : y, next, up ? y : y - 2);
        up = !up;
        px = next;
    }
}

void LayoutRun::drawPiece(const TextState &state, const QString &piece, int x, int width, int bottom,
                          const QFontMetrics &fm)
{
    QPainter *p = request_.painter;
    // The bottom given is the lower edge of the font's box; the baseline lies one descent above
    // it.
    const QRect band(x, bottom - fm.height(), width, fm.height());
    if (state.textBackground.isValid())
        p->fillRect(band, state.textBackground);
    p->setFont(state.font);
    const int baseline = bottom - fm.descent();
    auto drawAt = [&](int dx, int dy, const QColor &color) {
        p->setPen(color);
        if (state.rotation == 0) {
            p->drawText(QPoint(x + dx, baseline + dy), piece);
            return;
        }
        p->save();
        p->translate(x + dx, baseline + dy);
        // Qt turns clockwise for positive angles, so the minus sign makes the tag's angle
        // counter-clockwise. Each piece turns about its own start on the baseline, and the layout
        // goes on as if it were level.
        p->rotate(-state.rotation);
        p->drawText(QPoint(0, 0), piece);
        p->restore();
    };
    // The shadow comes first so that the text lies on top of it.
    if (state.shadow)
        drawAt(style_.shadowOffset, style_.shadowOffset, style_.shadowColor);
    drawAt(0, 0, state.color);
    if (state.error)
        drawErrorLine(x, width, bottom - 1);
}

void LayoutRun::drawBullet(const TextState &state, int x, int bottom, const QFontMetrics &fm)
{
    QPainter *p = request_.painter;
    p->setFont(state.font);
    p->setPen(state.color);
    // Odd levels get a dot and even ones an 'o'.
    const QChar mark = (std::max(state.listLevel, 1) % 2 == 1) ? QChar(0x2022) : QChar('o');
    p->drawText(QPoint(x, bottom - fm.descent()), QString(mark));
}

// Replays the text from pos to line.end. The caller must have copied the line's alignment and
// indent into the state, as lineStartX reads them there. The changed state is the starting state
// of the next line.
void LayoutRun::drawLine(TextState &state, qsizetype pos, const LineMeasure &line, int top)
{
    FontCache::Entry *font = &fonts_.get(state.font);
    QFontMetrics fm = font->metrics;
    QFont measuredFont = state.font;
    const int left = lineStartX(state, line);
    const int available = rect_.right() + 1 - left;
    lineTop_ = top;
    lineHeight_ = line.height;
    lineX_ = 0;
    int bullets = 0;
    bool cut = false; // the ellipsis was drawn: the rest of the line stays hidden
    QPainter *painter = request_.painter;
    if (painter && state.paragraphBackground.isValid())
        painter->fillRect(QRect(rect_.left(), top, rect_.width(), line.height), state.paragraphBackground);
    // Takes off the room for subscripts and the icon shift. A 13 pixel font with 3 for subscripts
    // gives a line of 16 and a text bottom at 13; a subscript lowered by 3 then just fits.
    const int textBottom = top + line.height - line.subExtra - line.iconShift;

    while (pos < line.end) {
        if (text_[pos] == QLatin1Char('<')) {
            if (IsImageTag(text_, pos)) {
                const ImageTag image = ReadImageTag(text_, pos, DpiScale(style_.device));
                if (!image.icon.isNull()) {
                    const int w = qRound(image.icon.width() / image.icon.devicePixelRatio());
                    const int h = qRound(image.icon.height() / image.icon.devicePixelRatio());
                    const QRect box(left + lineX_, top, w, h);
                    if (painter && !cut)
                        painter->drawPixmap(box.topLeft(), image.icon);
                    hitTest(state, box);
                    lineX_ += w;
                }
            }
            const bool bullet = IsBulletTag(text_, pos);
            // The returned effect is not needed: measureLine has already turned line breaks into
            // line.end.
            applyTag(state, pos, Pass::Draw, bullets);
            if (bullet) {
                ++bullets;
                lineX_ = std::max(lineX_, std::max(state.listLevel, 1) * 12);
                if (painter && !cut)
                    drawBullet(state, left + lineX_ - 12, textBottom, fm);
            }
            if (state.font != measuredFont) {
                measuredFont = state.font;
                font = &fonts_.get(state.font);
                fm = font->metrics;
            }
            continue;
        }
        const qsizetype end = std::min(pieceEnd(pos), line.end);
        QString piece = pieceText(pos, end);
        pos = end;
        if (state.hidden)
            continue;
        int w = FontCache::advance(*font, piece);
        // The first piece that passes the edge is shortened to the space left, and nothing more of
        // the line is drawn.
        if (style_.ellipsis && !cut && lineX_ + w > available) {
            piece = fm.elidedText(piece, Qt::ElideRight, std::max(0, available - lineX_));
            w = fm.horizontalAdvance(piece);
            if (painter)
                drawPiece(state, piece, left + lineX_, w, textBottom, fm);
            recordPiece(state, piece, QRect(left + lineX_, textBottom - fm.height(), w, fm.height()));
            cut = true;
        }
        // Tags behind the cut are still applied, so fonts, colours and link numbers are right for
        // the next line.
        if (cut)
            continue;
        int bottom = textBottom;
        if (state.superscript)
            bottom -= fm.height() / 4;
        else if (state.subscript)
            bottom += fm.height() / 4;
        const QRect box(left + lineX_, bottom - fm.height(), w, fm.height());
        if (painter)
            drawPiece(state, piece, box.left(), w, bottom, fm);
        recordPiece(state, piece, box);
        // The clickable band is the lowest ghHeight + 1 pixels of the line, so it does not move
        // with raised or lowered text.
        const QRect hitBand(box.left(), top + line.height - line.ghHeight, w, line.ghHeight + 1);
        hitTest(state, hitBand);
        lineX_ += w;
    }
}

Result LayoutRun::run()
{
    qsizetype pos = 0;
    int y = rect_.top();
    QPainter *painter = request_.painter;
    if (painter)
        painter->save();
    // Empty text is as high as one line, though lineCount stays 0.
    if (text_.isEmpty())
        y += fonts_.get(state_.font).metrics.height();
    while (pos < text_.size()) {
        const LineMeasure line = measureLine(state_, pos);
        // Alignment and indent of a line come from the paragraph tags on it.
        state_.alignment = line.alignment;
        state_.indent = line.indent;
        drawLine(state_, pos, line, y);
        pos = line.end;
        y += line.height;
        result_.maxLineWidth = std::max(result_.maxLineWidth, line.width);
        ++lineIndex_;
        // Stops when another line of the same height would not fit. In a rectangle 30 high with
        // lines of 13, the second line ends at 26, and 26 + 13 is over 30. The first line is drawn
        // in any case, and height, lineCount and linkCount cover only the lines laid out.
        if (clipAtBottom_ && y + line.height > rect_.bottom() + 1)
            break;
    }
    // Undoes the pens and fonts set while drawing, so the caller's painter settings survive.
    if (painter)
        painter->restore();
    result_.height = y - rect_.top();
    result_.lineCount = lineIndex_;
    result_.linkCount = linkCount_;
    return result_;
}

} // namespace

QString PrepareText(QString text)
{
    if (text.contains(QLatin1Char('&')))
        text = ReplaceEntities(text);
    RemoveFirstHashTag(text);
    // LF is dropped and CR makes the break, so "a\r\nb" becomes "a<BR>b" while a lone LF joins its
    // lines.
    text.remove(QLatin1Char('\n'));
    text.replace(QLatin1Char('\r'), QLatin1String("<BR>"));
    return text;
}

Result Layout(const QString &prepared, const Style &style, const Request &request)
{
    LayoutRun run(prepared, style, request);
    return run.run();
}

// Names match in any case. System colours are read from the current palette on each call, so they
// follow a change of theme. An unknown name gives black.
QColor ColorFromValue(const QString &value)
{
    if (value.startsWith(QLatin1Char('#')))
        return HexColor(QStringView(value).mid(1));
    const QString name = value.toLower();
    for (const NamedColor &color : kBasicColors) {
        if (name == QLatin1String(color.name))
            return QColor::fromRgb(color.rgb);
    }
    const QPalette palette = QGuiApplication::palette();
    for (const SystemColor &color : kSystemColors) {
        if (name == QLatin1String(color.name))
            return palette.color(color.group, color.role);
    }
    return Qt::black;
}

} // namespace common::minihtml
