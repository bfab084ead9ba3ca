/*
 * Holds the built-in text and paragraph styles and converts them to Qt fonts and formats. The
 * constructor fills both lists, the lookups search them by name, and namedStyles() flattens them
 * into the form a document carries. The first text style also supplies the base font.
 */
#include "richview/rvstyle.h"

namespace richview {

QFont TextStyle::font() const
{
    QFont result(fontName);
    result.setPointSizeF(pointSize);
    result.setBold(bold);
    result.setItalic(italic);
    result.setUnderline(underline);
    return result;
}

// Unlike font(), this carries colour and the link mark too. Properties are set even when they are
// off, so merging the format over bold text makes it normal again.
QTextCharFormat TextStyle::charFormat() const
{
    QTextCharFormat format;
    format.setFontFamilies({fontName});
    format.setFontPointSize(pointSize);
    format.setFontWeight(bold ? QFont::Bold : QFont::Normal);
    format.setFontItalic(italic);
    format.setFontUnderline(underline);
    format.setForeground(color);
    // Only marks the text as an anchor; no target is set here.
    format.setAnchor(hypertext);
    return format;
}

QTextBlockFormat ParaStyle::blockFormat() const
{
    QTextBlockFormat format;
    format.setAlignment(alignment);
    return format;
}

TRVStyle::TRVStyle()
{
    // Font name and size are not set here and keep the defaults of TextStyle.
    auto style = [](const char *name, bool bold, bool italic, bool underline, QColor color, bool hypertext) {
        TextStyle s;
        s.name = QString::fromUtf8(name);
        s.bold = bold;
        s.italic = italic;
        s.underline = underline;
        s.color = color;
        s.hypertext = hypertext;
        return s;
    };
    // Order matters: normalFont() takes the first entry.
    TextStyles = {
        style("Normal text", false, false, false, Qt::black, false),
        style("Heading", true, false, false, QColor(0x00, 0x00, 0xFF), false),
        style("Subheading", true, false, false, QColor(0x00, 0x00, 0x80), false),
        style("Keywords", false, true, false, QColor(0x80, 0x00, 0x00), false),
        style("Jump 1", false, false, true, QColor(0x00, 0x80, 0x00), true),
        style("Jump 2", false, false, true, QColor(0x00, 0x80, 0x00), true),
    };
    ParaStyles = {
        ParaStyle {QStringLiteral("Paragraph Style"), Qt::AlignLeft},
        ParaStyle {QStringLiteral("Centered"), Qt::AlignHCenter},
    };
}

// The match is exact, including case, and the first of several equal names wins. The pointer
// refers into the list, so it must not be kept across changes to TextStyles.
const TextStyle *TRVStyle::textStyle(const QString &name) const
{
    for (const TextStyle &style : TextStyles) {
        if (style.name == name)
            return &style;
    }
    return nullptr;
}

const ParaStyle *TRVStyle::paraStyle(const QString &name) const
{
    for (const ParaStyle &style : ParaStyles) {
        if (style.name == name)
            return &style;
    }
    return nullptr;
}

QFont TRVStyle::normalFont() const
{
    // first() must not be called on an empty list, hence the fixed fallback.
    return TextStyles.isEmpty() ? QFont(QStringLiteral("Arial"), 10) : TextStyles.first().font();
}

// Text styles come first, then paragraph styles, each in list order; the kind tells apart a text
// and a paragraph style of the same name.
QList<NamedStyle> TRVStyle::namedStyles() const
{
    QList<NamedStyle> result;
    for (const TextStyle &style : TextStyles)
        result.append(NamedStyle {NamedStyle::Text, style.name, style.charFormat()});
    for (const ParaStyle &style : ParaStyles)
        result.append(NamedStyle {NamedStyle::Paragraph, style.name, style.blockFormat()});
    return result;
}

} // namespace richview
