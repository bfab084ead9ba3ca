/*
 * Turns a QTextFormat into bytes and back, keeping just the properties listed in kKept. That table
 * fixes the encoding of each value, and writeValue and readValue have to agree on it case by case.
 * writeFormat puts out two blocks, a header with type, object type and property count and then the
 * property list; readFormat takes them in the same order. Because each value sits in a block of
 * its own, one that is unknown or fails to decode costs only that property and not the ones after
 * it. Font values that mean "not set" are filtered on both sides by isUnsetFontValue.
 */
#include "richview/rvfproperties.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QTextLength>

#include <algorithm>
#include <utility>

namespace richview::rvf {

namespace {

using P = QTextFormat;
using K = PropertyKind;

// Sorted by property number for the binary search in keptPropertyKind.
constexpr std::pair<int, PropertyKind> kKept[] = {
    {P::LayoutDirection, K::Int},
    {P::BackgroundBrush, K::Brush},
    {P::ForegroundBrush, K::Brush},
    {P::BlockAlignment, K::Int},
    {P::BlockTopMargin, K::Double},
    {P::BlockBottomMargin, K::Double},
    {P::BlockLeftMargin, K::Double},
    {P::BlockRightMargin, K::Double},
    {P::TextIndent, K::Double},
    {P::BlockIndent, K::Int},
    {P::LineHeight, K::Double},
    {P::LineHeightType, K::Int},
    {P::BlockNonBreakableLines, K::Bool},
    {P::BlockTrailingHorizontalRulerWidth, K::Length},
    {P::HeadingLevel, K::Int},
    {P::BlockQuoteLevel, K::Int},
    {P::BlockCodeLanguage, K::Text},
    {P::BlockCodeFence, K::Int},
    {P::BlockMarker, K::Int},
    {P::FontCapitalization, K::Int},
    {P::FontLetterSpacing, K::Double},
    {P::FontWordSpacing, K::Double},
    {P::FontStyleHint, K::Int},
    {P::FontStyleStrategy, K::Int},
    {P::FontKerning, K::Bool},
    {P::FontHintingPreference, K::Int},
    {P::FontFamilies, K::TextList},
    {P::FontStyleName, K::Text},
    {P::FontLetterSpacingType, K::Int},
    {P::FontStretch, K::Int},
    {P::FontPointSize, K::Double},
    {P::FontSizeAdjustment, K::Int},
    {P::FontWeight, K::Int},
    {P::FontItalic, K::Bool},
    {P::FontUnderline, K::Bool},
    {P::FontOverline, K::Bool},
    {P::FontStrikeOut, K::Bool},
    {P::FontFixedPitch, K::Bool},
    {P::FontPixelSize, K::Int},
    {P::TextUnderlineColor, K::Color},
    {P::TextVerticalAlignment, K::Int},
    {P::TextUnderlineStyle, K::Int},
    {P::TextToolTip, K::Text},
    {P::TextSuperScriptBaseline, K::Double},
    {P::TextSubScriptBaseline, K::Double},
    {P::TextBaselineOffset, K::Double},
    {P::IsAnchor, K::Bool},
    {P::AnchorHref, K::Text},
    {P::AnchorName, K::TextList},
    {P::ListStyle, K::Int},
    {P::ListIndent, K::Int},
    {P::ListNumberPrefix, K::Text},
    {P::ListNumberSuffix, K::Text},
    {P::FrameBorder, K::Double},
    {P::FrameMargin, K::Double},
    {P::FramePadding, K::Double},
    {P::FrameWidth, K::Length},
    {P::FrameHeight, K::Length},
    {P::FrameTopMargin, K::Double},
    {P::FrameBottomMargin, K::Double},
    {P::FrameLeftMargin, K::Double},
    {P::FrameRightMargin, K::Double},
    {P::FrameBorderBrush, K::Brush},
    {P::FrameBorderStyle, K::Int},
    {P::TableColumns, K::Int},
    {P::TableColumnWidthConstraints, K::LengthList},
    {P::TableCellSpacing, K::Double},
    {P::TableCellPadding, K::Double},
    {P::TableHeaderRowCount, K::Int},
    {P::TableBorderCollapse, K::Bool},
    {P::TableCellTopPadding, K::Double},
    {P::TableCellBottomPadding, K::Double},
    {P::TableCellLeftPadding, K::Double},
    {P::TableCellRightPadding, K::Double},
    {P::TableCellTopBorder, K::Double},
    {P::TableCellBottomBorder, K::Double},
    {P::TableCellLeftBorder, K::Double},
    {P::TableCellRightBorder, K::Double},
    {P::TableCellTopBorderStyle, K::Int},
    {P::TableCellBottomBorderStyle, K::Int},
    {P::TableCellLeftBorderStyle, K::Int},
    {P::TableCellRightBorderStyle, K::Int},
    {P::TableCellTopBorderBrush, K::Brush},
    {P::TableCellBottomBorderBrush, K::Brush},
    {P::TableCellLeftBorderBrush, K::Brush},
    {P::TableCellRightBorderBrush, K::Brush},
    {P::ImageName, K::Text},
    {P::ImageTitle, K::Text},
    {P::ImageAltText, K::Text},
    {P::ImageWidth, K::Double},
    {P::ImageHeight, K::Double},
    {P::PageBreakPolicy, K::Int},
};

// Nine bytes per length, one for the type and eight for the value. The bound on the count in
// readValue divides by this size, so both must change together.
void writeLength(ByteWriter &out, const QTextLength &length)
{
    out.u8(std::uint8_t(length.type()));
    out.f64(length.rawValue());
}

QVariant readLength(ByteReader &in)
{
    // Both fields are read before the type is checked, so the reader stands behind the entry even
    // when the type is refused.
    const std::uint8_t type = in.u8();
    const double value = in.f64();
    if (type > QTextLength::PercentageLength)
        return {};
    return QVariant::fromValue(QTextLength(QTextLength::Type(type), value));
}

// False for a value that the property's kind cannot express (a gradient brush).
bool writeValue(ByteWriter &out, PropertyKind kind, const QVariant &value)
{
    switch (kind) {
    case K::Bool:
        out.u8(value.toBool() ? 1 : 0);
        return true;
    case K::Int:
        // A negative number is sign-extended to 64 bits first, so -1 takes ten bytes, and the cast
        // back to int in readValue restores it.
        out.varint(std::uint64_t(std::int64_t(value.toInt())));
        return true;
    case K::Double:
        out.f64(value.toDouble());
        return true;
    case K::Text:
        out.text(value.toString());
        return true;
    case K::TextList: {
        const QStringList list = value.toStringList();
        out.varint(std::uint64_t(list.size()));
        for (const QString &item : list)
            out.text(item);
        return true;
    }
    case K::Brush: {
        const QBrush brush = value.value<QBrush>();
        // The check comes before the first byte is written; writeFormat then drops the whole
        // property and does not count it.
        if (brush.style() != Qt::SolidPattern && brush.style() != Qt::NoBrush)
            return false;
        out.u8(brush.style() == Qt::NoBrush ? 0 : 1);
        // The colour follows even when there is no brush, so the value has the same five bytes in
        // both cases, as readValue expects.
        out.u32(brush.color().rgba());
        return true;
    }
    case K::Color:
        out.u32(value.value<QColor>().rgba());
        return true;
    case K::Length:
        writeLength(out, value.value<QTextLength>());
        return true;
    case K::LengthList: {
        const auto lengths = value.value<QList<QTextLength>>();
        out.varint(std::uint64_t(lengths.size()));
        for (const QTextLength &length : lengths)
            writeLength(out, length);
        return true;
    }
    }
    return false;
}

// Does not report failure itself: a short value gives zeros or empty results, and the caller must
// check in.failed() before using them.
QVariant readValue(ByteReader &in, PropertyKind kind)
{
    switch (kind) {
    case K::Bool:
        return in.u8() != 0;
    case K::Int:
        return int(std::int64_t(in.varint()));
    case K::Double:
        return in.f64();
    case K::Text:
        return in.text();
    case K::TextList: {
        // Each entry takes at least one byte, which bounds the count.
        const auto count = in.bounded(std::uint64_t(in.remaining()));
        QStringList list;
        for (std::uint64_t i = 0; i < count && !in.failed(); ++i)
            list.append(in.text());
        return list;
    }
    case K::Brush: {
        const bool solid = in.u8() != 0;
        const QColor color = QColor::fromRgba(in.u32());
        return solid ? QBrush(color) : QBrush();
    }
    case K::Color:
        return QColor::fromRgba(in.u32());
    case K::Length:
        return readLength(in);
    case K::LengthList: {
        // remaining() is taken before the count itself is read. At nine bytes an entry, 20 bytes
        // left allow a count of 2 at most, and a larger one fails the reader.
        const auto count = in.bounded(std::uint64_t(in.remaining() / 9));
        QList<QTextLength> lengths;
        for (std::uint64_t i = 0; i < count && !in.failed(); ++i)
            lengths.append(readLength(in).value<QTextLength>());
        return QVariant::fromValue(lengths);
    }
    }
    return {};
}

// Qt gives a character format that carries a whole font (code from Markdown)
// the font's values for "not set": a stretch of 0 and a letter spacing of 0
// per cent. Taken as values they would draw the text at 1 % of its width or
// without advance, so they are neither written nor read.
bool isUnsetFontValue(const QTextFormat &format, int id)
{
    switch (id) {
    case P::FontStretch:
        return format.intProperty(id) == 0;
    case P::FontLetterSpacing:
    case P::FontLetterSpacingType:
        // The two spacing properties are judged as a pair. An absent type reads as 0, which is
        // PercentageSpacing, so a spacing of 0 without a type is unset too, while an absolute
        // spacing of 0 is kept.
        return format.intProperty(P::FontLetterSpacingType) == QFont::PercentageSpacing
               && format.doubleProperty(P::FontLetterSpacing) == 0;
    default:
        return false;
    }
}

void clearUnsetFontValues(QTextFormat &format)
{
    // Once the spacing is cleared it still reads as 0, so the type, next in the list, passes the
    // same test and goes as well.
    for (int id : {int(P::FontStretch), int(P::FontLetterSpacing), int(P::FontLetterSpacingType)}) {
        if (format.hasProperty(id) && isUnsetFontValue(format, id))
            format.clearProperty(id);
    }
}

} // namespace

// The pointer leads into the static table, so it stays valid and the caller does not own it.
const PropertyKind *keptPropertyKind(int id)
{
    const auto end = std::end(kKept);
    const auto found = std::lower_bound(std::begin(kKept), end, id,
                                        [](const auto &entry, int key) { return entry.first < key; });
    if (found != end && found->first == id)
        return &found->second;
    return nullptr;
}

void writeFormat(ByteWriter &out, const QTextFormat &format)
{
    ByteWriter inner;
    // An invalid format has type -1, which goes out as a huge number; the limit in readFormat
    // refuses it and yields an invalid format again.
    inner.varint(std::uint64_t(format.type()));
    inner.varint(std::uint64_t(std::max(0, format.objectType())));
    const QMap<int, QVariant> properties = format.properties();
    ByteWriter list;
    std::uint64_t count = 0;
    for (auto it = properties.constBegin(); it != properties.constEnd(); ++it) {
        const PropertyKind *kind = keptPropertyKind(it.key());
        if (!kind || isUnsetFontValue(format, it.key()))
            continue;
        // A separate writer per value gives its length before it is copied, and a value that
        // writeValue refuses leaves nothing behind in the list.
        ByteWriter value;
        if (!writeValue(value, *kind, it.value()))
            continue;
        list.varint(std::uint64_t(it.key()));
        list.block(value);
        ++count;
    }
    inner.varint(count);
    // The property list follows its header as a second block, so later
    // versions can add header fields without breaking older readers.
    out.block(inner);
    out.block(list);
}

QTextFormat readFormat(ByteReader &in)
{
    // Both blocks are taken off before either is decoded, so a bad field inside one of them does
    // not move the outer reader away from the next format.
    ByteReader header = in.block();
    ByteReader list = in.block();
    // A number above its limit fails the header, and the header fields after it read as 0: the
    // format becomes invalid and takes no properties from the list.
    const int type = int(header.bounded(QTextFormat::UserFormat));
    const int objectType = int(header.bounded(QTextFormat::UserObject));
    const std::uint64_t count = header.bounded(std::uint64_t(list.remaining()));
    const bool knownType = type == QTextFormat::BlockFormat || type == QTextFormat::CharFormat
                           || type == QTextFormat::ListFormat || type == QTextFormat::FrameFormat;
    QTextFormat format(header.failed() || !knownType ? int(QTextFormat::InvalidFormat) : type);
    // Only the object kinds the reader builds itself: pictures, tables and their cells.
    const bool charObject = type == QTextFormat::CharFormat
                            && (objectType == QTextFormat::ImageObject || objectType == QTextFormat::TableCellObject);
    const bool frameObject = type == QTextFormat::FrameFormat && objectType == QTextFormat::TableObject;
    if (charObject || frameObject)
        format.setObjectType(objectType);
    for (std::uint64_t i = 0; i < count && !list.failed(); ++i) {
        const int id = int(list.bounded(0x7FFFFFFF));
        // Taken before the lookup, so that a property this version does not know is stepped over
        // by its length.
        ByteReader value = list.block();
        const PropertyKind *kind = keptPropertyKind(id);
        if (!kind)
            continue;
        const QVariant decoded = readValue(value, *kind);
        // The readers for the value and the list fail separately: a bad value is left out here and
        // the loop goes on with the next one.
        if (!value.failed() && decoded.isValid())
            format.setProperty(id, decoded);
    }
    // Runs after the loop because the spacing test needs both the type and the value in place.
    clearUnsetFontValues(format);
    return format;
}

} // namespace richview::rvf
