/*
 * Rebuilds a topic in an RvDocument from a file's bytes. LoadRvfFile clears the document and hands
 * the content to ReadRvf, which checks signature and version and then walks the chunks. Properties
 * supply the default font for formats, while styles, lists and body name formats by index, so a
 * chunk must come after those it uses. BodyReader replays the body's operations through a text
 * cursor, and what it inserted stays when a later part is damaged. The result is ok only after an
 * uncut end chunk and no failure of the outer reader.
 */
#include "richview/rvfreader.h"

#include "common/core/systemerror.h"
#include "richview/rvfbytes.h"
#include "richview/rvfformat.h"
#include "richview/rvfproperties.h"

#include <QFile>
#include <QTextList>
#include <QTextTable>
#include <QUrl>

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace richview {

namespace {

using rvf::ByteReader;

QString damaged()
{
    return QStringLiteral("Die Datei ist beschädigt oder unvollständig.");
}

// Characters that would make structure (paragraphs, frames, objects) out of text.
void cleanText(QString &text)
{
    // Replaced one for one, so the length stays the same. A tab and U+2028, a line break inside a
    // paragraph, pass through; a newline becomes a space because insertText would start a new
    // block at it.
    for (QChar &c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 ? (u != 0x09) : (u == 0x2029 || u == 0xFFFC || (u >= 0xFDD0 && u <= 0xFDEF)))
            c = QLatin1Char(' ');
    }
}

// Whether a cell format sets anything beyond what every cell has.
bool hasCellLook(const QTextFormat &format)
{
    // Counts what is left without the structural properties: a format with an object type, a row
    // span and a border has 3 properties, less 2 leaves 1, so it has a look.
    int own = format.propertyCount();
    for (int id : {int(QTextFormat::ObjectIndex), int(QTextFormat::ObjectType), int(QTextFormat::TableCellRowSpan),
                   int(QTextFormat::TableCellColumnSpan)})
        own -= format.hasProperty(id) ? 1 : 0;
    return own > 0;
}

// The formats of a file, each also held as the character and block format the
// body asks for, so that no conversion is made per paragraph or text run.
class FormatList {
public:
    // `stored` is the format as the file gave it, before the reader's own
    // additions such as the default font.
    void add(const QTextFormat &format, const QTextFormat &stored)
    {
        all_.push_back(format);
        cellLooks_.push_back(stored.isTableCellFormat() && hasCellLook(stored));
        QTextCharFormat chars = format.toCharFormat();
        // Text inserted with an object type, such as that of a picture or a cell, could be taken
        // for such an object, so the character variant drops it.
        if (chars.objectType() != QTextFormat::NoObject)
            chars.setObjectType(QTextFormat::NoObject);
        chars_.push_back(chars);
        blocks_.push_back(format.toBlockFormat());
    }
    std::size_t size() const { return all_.size(); }
    const QTextFormat &any(std::size_t index) const { return all_[index]; }
    const QTextCharFormat &charFormat(std::size_t index) const { return chars_[index]; }
    const QTextBlockFormat &blockFormat(std::size_t index) const { return blocks_[index]; }
    // Whether the format, as a cell format, sets anything a new cell lacks.
    bool givesCellLook(std::size_t index) const { return cellLooks_[index]; }

private:
    std::vector<QTextFormat> all_;
    std::vector<bool> cellLooks_;
    std::vector<QTextCharFormat> chars_;
    std::vector<QTextBlockFormat> blocks_;
};

// The list pointer stays null until the first item of this list appears in the body; from then on
// it points to the list in the document, which owns it.
struct ListSlot {
    QTextListFormat format;
    QTextList *list = nullptr;
};

// A table being read, with the grid positions that merged cells have taken,
// so that a cell can be checked without asking the document.
struct OpenTable {
    QTextTable *table = nullptr;
    int rows = 0;
    int columns = 0;
    // Stored row by row: with 3 columns, row 1 and column 2 have index 5. Only areas joined by
    // merge() are marked.
    std::vector<bool> merged;

    // Expects an area inside the grid, which cell() has checked before; outside it the index would
    // run into the next row or past the end.
    bool isFree(int row, int column, int rowSpan, int columnSpan) const
    {
        for (int r = row; r < row + rowSpan; ++r) {
            for (int c = column; c < column + columnSpan; ++c) {
                if (merged[std::size_t(r) * columns + c])
                    return false;
            }
        }
        return true;
    }

    void merge(int row, int column, int rowSpan, int columnSpan)
    {
        for (int r = row; r < row + rowSpan; ++r)
            std::fill_n(merged.begin() + std::ptrdiff_t(r) * columns + column, columnSpan, true);
        table->mergeCells(row, column, rowSpan, columnSpan);
    }
};

class BodyReader {
public:
    // Holds references only, so the cursor, formats, lists and result must outlive the reader, and
    // the cursor it moves is the caller's own. setBodySize has to be called before read(), as the
    // limit on tables depends on it.
    BodyReader(QTextCursor &cursor, const FormatList &formats, std::vector<ListSlot> &lists,
               RvfReadResult &result)
        : cursor_(cursor), formats_(formats), lists_(lists), result_(result)
    {
    }

    // False when the body is damaged; what was read stays in the document.
    bool read(ByteReader body)
    {
        while (!body.atEnd()) {
            // The payload is cut out by its length before it is applied, so an operation may leave
            // bytes unread without shifting the next one.
            const std::uint8_t code = body.u8();
            ByteReader payload = body.block();
            if (body.failed() || !apply(code, payload))
                return false;
        }
        return tables_.empty();
    }

private:
    bool apply(std::uint8_t code, ByteReader &in)
    {
        switch (code) {
        case rvf::OpParagraph:
            return paragraph(in);
        case rvf::OpText:
            return text(in);
        case rvf::OpPicture:
            return picture(in);
        case rvf::OpTable:
            return table(in);
        case rvf::OpCell:
            return cell(in);
        case rvf::OpTableEnd:
            return tableEnd();
        default:
            return true; // an operation of a later version
        }
    }

    std::optional<std::size_t> formatIndex(ByteReader &in)
    {
        const std::uint64_t index = in.varint();
        if (in.failed() || index >= formats_.size())
            return std::nullopt;
        return std::size_t(index);
    }

    const QTextFormat *format(ByteReader &in)
    {
        const auto index = formatIndex(in);
        return index ? &formats_.any(*index) : nullptr;
    }

    bool paragraph(ByteReader &in)
    {
        const std::uint64_t block = in.varint();
        const std::uint64_t chars = in.varint();
        // The list number counts from 1, so the size of lists_ is itself a valid value and the
        // index listNumber - 1 stays in range.
        std::uint64_t listNumber = in.bounded(lists_.size());
        if (in.failed() || block >= formats_.size() || chars >= formats_.size())
            return false;
        // An empty document, a new cell and the place behind a table already have a block.
        // Formatting it in place avoids an empty paragraph ahead of the text.
        if (reuseBlock_) {
            cursor_.setBlockFormat(formats_.blockFormat(block));
            // The first block of a cell and the block behind a table begin at a
            // cell or frame marker whose format must stay the table's.
            if (tables_.empty() && !afterTable_)
                cursor_.setBlockCharFormat(formats_.charFormat(chars));
            reuseBlock_ = false;
            afterTable_ = false;
        } else if (listNumber > 0 && lists_[listNumber - 1].list) {
            // A further item of a list made before joins it as it is inserted.
            QTextBlockFormat item = formats_.blockFormat(block);
            // The object index is what ties a block to its list, so the insertion alone makes it
            // an item; listNumber is then cleared to keep the code below from adding it again.
            item.setObjectIndex(lists_[listNumber - 1].list->objectIndex());
            cursor_.insertBlock(item, formats_.charFormat(chars));
            listNumber = 0;
        } else {
            cursor_.insertBlock(formats_.blockFormat(block), formats_.charFormat(chars));
        }
        // Reached for the first item of a list, where createList starts the list with the current
        // block, and for a reused block that joins a list made before.
        if (listNumber > 0) {
            ListSlot &slot = lists_[listNumber - 1];
            if (slot.list)
                slot.list->add(cursor_.block());
            else
                slot.list = cursor_.createList(slot.format);
        }
        ++result_.paragraphs;
        return true;
    }

    bool text(ByteReader &in)
    {
        const std::uint64_t index = in.varint();
        // Text needs a paragraph operation first: while reuseBlock_ is set, the waiting block has
        // not been given its format yet.
        if (in.failed() || index >= formats_.size() || reuseBlock_)
            return false;
        QString text = QString::fromUtf8(in.bytes(in.remaining()));
        cleanText(text);
        cursor_.insertText(text, formats_.charFormat(index));
        return true;
    }

    bool picture(ByteReader &in)
    {
        const QTextFormat *image = format(in);
        if (!image || reuseBlock_ || !image->isImageFormat())
            return false;
        cursor_.insertImage(image->toImageFormat());
        ++result_.pictures;
        return true;
    }

    bool table(ByteReader &in)
    {
        const QTextFormat *tableFormat = format(in);
        // The bounds keep the cell count below small enough to compute, and the body size then
        // limits it: a body of 200 bytes accepts at most 200 / 2 + 1 = 101 cells.
        const int rows = int(in.bounded(100000));
        const int columns = int(in.bounded(1000));
        // Every cell takes at least a few bytes of the rest of the body, so a
        // damaged count cannot make the document allocate much more than that.
        if (!tableFormat || in.failed() || rows == 0 || columns == 0 || reuseBlock_
            || tables_.size() >= rvf::kMaxTableDepth
            || qint64(rows) * columns > qint64(bodySize_) / 2 + 1)
            return false;
        QTextTableFormat fmt = tableFormat->isTableFormat() ? tableFormat->toTableFormat() : QTextTableFormat();
        QList<QTextLength> widths = fmt.columnWidthConstraints();
        if (!widths.isEmpty()) {
            // One width per column: missing ones become variable-width entries and surplus ones
            // are dropped.
            widths.resize(columns);
            fmt.setColumnWidthConstraints(widths);
        }
        // At least one row stays outside the header, so a table with a single row gets no header
        // row.
        fmt.setHeaderRowCount(qBound(0, fmt.headerRowCount(), rows - 1));
        QTextTable *created = cursor_.insertTable(rows, columns, fmt);
        if (!created)
            return false;
        tables_.push_back(OpenTable {created, rows, columns, std::vector<bool>(std::size_t(rows) * columns)});
        ++result_.tables;
        reuseBlock_ = true;
        return true;
    }

    bool cell(ByteReader &in)
    {
        const int row = int(in.bounded(100000));
        const int column = int(in.bounded(1000));
        const int rowSpan = int(in.bounded(100000));
        const int columnSpan = int(in.bounded(1000));
        const auto cellFormat = formatIndex(in);
        if (in.failed() || tables_.empty() || !cellFormat)
            return false;
        OpenTable &open = tables_.back();
        // Row 2 with a span of 2 in a table of 3 rows gives 4 > 3 and is refused. isFree comes
        // last because it needs an area inside the grid.
        if (row >= open.rows || column >= open.columns || rowSpan < 1 || columnSpan < 1
            || row + rowSpan > open.rows || column + columnSpan > open.columns
            || !open.isFree(row, column, rowSpan, columnSpan))
            return false;
        if (rowSpan > 1 || columnSpan > 1)
            open.merge(row, column, rowSpan, columnSpan);
        // Looked up after merging, so that the format and the cursor go to the merged cell.
        QTextTableCell target = open.table->cellAt(row, column);
        if (formats_.givesCellLook(*cellFormat))
            target.setFormat(formats_.any(*cellFormat).toTableCellFormat());
        cursor_ = target.firstCursorPosition();
        reuseBlock_ = true;
        return true;
    }

    bool tableEnd()
    {
        if (tables_.empty())
            return false;
        QTextTable *table = tables_.back().table;
        tables_.pop_back();
        // One past the last position in the table is the block that Qt keeps behind it. For a
        // nested table this lies in the cell of the outer one.
        cursor_.setPosition(table->lastPosition() + 1);
        reuseBlock_ = true;
        afterTable_ = true;
        return true;
    }

public:
    void setBodySize(qsizetype size) { bodySize_ = size; }
    void reuseFirstBlock(bool reuse) { reuseBlock_ = reuse; }

private:
    QTextCursor &cursor_;
    const FormatList &formats_;
    std::vector<ListSlot> &lists_;
    RvfReadResult &result_;
    std::vector<OpenTable> tables_;
    // Size of the unpacked body in bytes; left at 0 it would limit tables to one cell.
    qsizetype bodySize_ = 0;
    // Set while the cursor stands in a block that still awaits its paragraph operation.
    bool reuseBlock_ = true;
    bool afterTable_ = false;
};

// Size limits on values read from a file, so that a damaged number cannot
// ask the layout for absurd fonts, indents or pictures.
void clampFormat(QTextFormat &format)
{
    static const struct {
        int id;
        double low;
        double high;
    } limits[] = {
        {QTextFormat::FontPointSize, 1, 500},   {QTextFormat::FontPixelSize, 1, 700},
        {QTextFormat::FontWeight, 1, 1000},     {QTextFormat::FontStretch, 1, 4000},
        {QTextFormat::BlockIndent, 0, 50},      {QTextFormat::ListIndent, 0, 50},
        {QTextFormat::HeadingLevel, 0, 6},      {QTextFormat::ImageWidth, 0, 20000},
        {QTextFormat::ImageHeight, 0, 20000},   {QTextFormat::FontSizeAdjustment, -4, 4},
        {QTextFormat::TableHeaderRowCount, 0, 1000},
    };
    // Iterates over a copy of the property map, because setProperty below changes the format.
    const QMap<int, QVariant> properties = format.properties();
    for (auto it = properties.constBegin(); it != properties.constEnd(); ++it) {
        const QVariant &value = it.value();
        if (value.userType() != QMetaType::Double && value.userType() != QMetaType::Int)
            continue;
        double number = value.toDouble();
        double low = -100000;
        double high = 100000;
        for (const auto &limit : limits) {
            if (limit.id == it.key()) {
                low = limit.low;
                high = limit.high;
            }
        }
        if (!(number >= low && number <= high)) { // also catches NaN
            // A weight of 5000 becomes 1000. A point size that is NaN becomes 1, handled apart
            // because qBound cannot order NaN.
            number = std::isnan(number) ? low : qBound(low, number, high);
            // The type is kept, because Qt's typed getters return 0 for a number stored as the
            // other type.
            if (value.userType() == QMetaType::Int)
                format.setProperty(it.key(), int(number));
            else
                format.setProperty(it.key(), number);
        }
    }
}

// A size given relative to the document's default font (the HTML scale of
// -2 to +4) becomes the point size it had in the written document.
void fixPointSize(QTextFormat &format, double defaultSize)
{
    static const double scale[7] = {0.7, 0.8, 1.0, 1.2, 1.5, 2.0, 2.4};
    // The scale starts at -2, hence the shift by 2: an adjustment of +1 gives index 3, so a
    // default of 10 points becomes 12. Without an adjustment the property reads as 0 and the
    // factor is 1.0.
    const int step = qBound(0, format.intProperty(QTextFormat::FontSizeAdjustment) + 2, 6);
    format.clearProperty(QTextFormat::FontSizeAdjustment);
    format.setProperty(QTextFormat::FontPointSize, defaultSize * scale[step]);
}

// Character formats without a font get the default font the file was written
// with, so that a topic inserted into another document keeps its look.
FormatList readFormats(ByteReader in, const RvDocument &document)
{
    const QString defaultFamily = document.properties().value(QStringLiteral("defaultFontFamily"));
    bool sizeOk = false;
    const double defaultSize =
        document.properties().value(QStringLiteral("defaultFontPointSize")).toDouble(&sizeOk);
    const std::uint64_t count = in.bounded(std::uint64_t(in.remaining()));
    FormatList formats;
    for (std::uint64_t i = 0; i < count && !in.failed(); ++i) {
        QTextFormat format = rvf::readFormat(in);
        clampFormat(format);
        // Copied before the default font goes in; otherwise that font would make a plain cell
        // format count as having a look of its own.
        const QTextFormat stored = format;
        if (format.isCharFormat()) {
            if (!defaultFamily.isEmpty() && !format.hasProperty(QTextFormat::FontFamilies))
                format.setProperty(QTextFormat::FontFamilies, QStringList {defaultFamily});
            if (sizeOk && defaultSize >= 1 && defaultSize <= 500 && !format.hasProperty(QTextFormat::FontPointSize)
                && !format.hasProperty(QTextFormat::FontPixelSize))
                fixPointSize(format, defaultSize);
        }
        formats.add(format, stored);
    }
    return formats;
}

void readProperties(ByteReader in, RvDocument &document)
{
    const std::uint64_t count = in.bounded(std::uint64_t(in.remaining()));
    for (std::uint64_t i = 0; i < count && !in.failed(); ++i) {
        const QString key = in.text();
        const QString value = in.text();
        if (!in.failed())
            document.properties().insert(key, value);
    }
}

// A document read from scratch gets the default font it was written with.
void takeDefaultFont(RvDocument &document)
{
    // Starts from the present font, so a missing family or a size outside 1 to 500 leaves that
    // part as it was.
    QFont font = document.defaultFont();
    const QString family = document.properties().value(QStringLiteral("defaultFontFamily"));
    bool sizeOk = false;
    const double size = document.properties().value(QStringLiteral("defaultFontPointSize")).toDouble(&sizeOk);
    if (!family.isEmpty())
        font.setFamilies({family});
    if (sizeOk && size >= 1 && size <= 500)
        font.setPointSizeF(size);
    document.setDefaultFont(font);
}

void readPictures(ByteReader in, RvDocument &document)
{
    const std::uint64_t count = in.bounded(std::uint64_t(in.remaining()));
    for (std::uint64_t i = 0; i < count && !in.failed(); ++i) {
        const QString name = in.text();
        const QByteArray format = in.text().toLatin1();
        const int width = int(in.bounded(100000));
        const int height = int(in.bounded(100000));
        // A view into the chunk; toByteArray below copies it, so the picture does not depend on
        // the file's bytes.
        const QByteArrayView data = in.bytes(qsizetype(in.bounded(std::uint64_t(in.remaining()))));
        if (in.failed())
            return;
        document.addPicture(QUrl(name).toString(), Picture {data.toByteArray(), format, QSize(width, height)});
    }
}

void readStyles(ByteReader in, RvDocument &document, const FormatList &formats)
{
    const std::uint64_t count = in.bounded(std::uint64_t(in.remaining()));
    for (std::uint64_t i = 0; i < count && !in.failed(); ++i) {
        const std::uint8_t kind = in.u8();
        const QString name = in.text();
        const std::uint64_t index = in.varint();
        // A kind above Paragraph ends the style list, while an index outside the format list only
        // gives the style an empty format.
        if (in.failed() || kind > NamedStyle::Paragraph)
            return;
        document.styles().append(
            NamedStyle {NamedStyle::Kind(kind), name, index < formats.size() ? formats.any(index) : QTextFormat()});
    }
}

std::vector<ListSlot> readLists(ByteReader in, const FormatList &formats)
{
    const std::uint64_t count = in.bounded(std::uint64_t(in.remaining()));
    std::vector<ListSlot> lists;
    for (std::uint64_t i = 0; i < count && !in.failed(); ++i) {
        const std::uint64_t index = in.varint();
        QTextListFormat format;
        if (index < formats.size() && formats.any(index).isListFormat())
            format = formats.any(index).toListFormat();
        // Qt's list styles run from -1 (ListDisc) down to -8 (ListUpperRoman). A missing style
        // reads as 0, the undefined one, and like -9 becomes a disc.
        if (format.style() == QTextListFormat::ListStyleUndefined || format.style() < QTextListFormat::ListUpperRoman)
            format.setStyle(QTextListFormat::ListDisc);
        lists.push_back(ListSlot {format, nullptr});
    }
    return lists;
}

// The packed body as far as it can be unpacked: a stream that breaks off
// gives the part before the break, so a truncated file still shows its
// beginning. `complete` tells whether the whole claimed body came out. A
// claimed size that the packed bytes cannot justify gives nothing.
QByteArray unpackBody(ByteReader chunk, bool &complete)
{
    complete = false;
    const QByteArrayView packed = chunk.bytes(chunk.remaining());
    if (packed.size() < 5)
        return {};
    // Big-endian, unlike the little-endian numbers that ByteReader decodes: 00 00 04 00 is 1024.
    const qint64 claimed = qint64(std::uint8_t(packed[0])) << 24 | qint64(std::uint8_t(packed[1])) << 16
                           | qint64(std::uint8_t(packed[2])) << 8 | qint64(std::uint8_t(packed[3]));
    // By the ratio, 100 packed bytes may claim at most 110000. The test runs before the buffer is
    // allocated.
    if (claimed == 0 || claimed > rvf::kMaxBodySize || claimed > qint64(packed.size()) * rvf::kMaxPackRatio)
        return {};
    QByteArray body(qsizetype(claimed), Qt::Uninitialized);
    z_stream stream {};
    if (inflateInit(&stream) != Z_OK)
        return {};
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(packed.data() + 4));
    stream.avail_in = uInt(packed.size() - 4);
    stream.next_out = reinterpret_cast<Bytef *>(body.data());
    stream.avail_out = uInt(claimed);
    // One call is enough, as the buffer holds the whole claimed size. A stream that is cut off or
    // longer than claimed ends with a status other than Z_STREAM_END, and total_out still tells
    // how much came out.
    const int status = inflate(&stream, Z_FINISH);
    const qsizetype produced = qsizetype(stream.total_out);
    inflateEnd(&stream);
    complete = status == Z_STREAM_END && produced == claimed;
    body.truncate(produced);
    return body;
}

} // namespace

bool LooksLikeRvf(QByteArrayView data)
{
    return data.startsWith(rvf::kSignature);
}

RvfReadResult ReadRvf(QByteArrayView data, RvDocument &document, QTextCursor insert)
{
    RvfReadResult result;
    if (!LooksLikeRvf(data)) {
        result.error = QStringLiteral("Die Datei ist kein Hilfethema (.rvf).");
        return result;
    }
    ByteReader in(data.sliced(rvf::kSignature.size()));
    result.majorVersion = in.u8();
    result.majorVersion |= in.u8() << 8;
    result.minorVersion = in.u8();
    result.minorVersion |= in.u8() << 8;
    if (in.failed()) {
        result.error = damaged();
        return result;
    }
    // Only the major version decides: a higher minor version is read, and chunks and operations
    // with unknown numbers are skipped.
    if (result.majorVersion > rvf::kMajorVersion || result.majorVersion == 0) {
        result.error = QStringLiteral("Die Datei hat die Version %1.%2; dieses Programm liest nur Version %3.")
                           .arg(result.majorVersion)
                           .arg(result.minorVersion)
                           .arg(rvf::kMajorVersion);
        return result;
    }

    // Asked before anything is inserted, as the answer decides whether the document takes the
    // file's default font.
    const bool startsEmpty = document.isEmpty();
    // A block's length counts its separator, so 1 means an empty paragraph, which the topic can
    // fill.
    bool reuseFirst = insert.block().length() <= 1 && insert.atBlockStart();
    if (!reuseFirst) {
        // Inserted into existing text: the topic gets paragraphs of its own.
        insert.insertBlock();
        insert.movePosition(QTextCursor::PreviousBlock);
        reuseFirst = true;
    }
    FormatList formats;
    std::vector<ListSlot> lists;
    bool ended = false;
    // Groups the changes below into one undo step. The loop must not return early, or endEditBlock
    // would be missed.
    insert.beginEditBlock();
    while (!in.atEnd() && !ended) {
        const std::uint32_t tag = in.u32();
        const qsizetype size = qsizetype(in.varint());
        // A chunk that claims more than is left is read as far as it goes.
        const bool cut = in.failed() || size < 0 || size > in.remaining();
        ByteReader chunk(in.bytes(cut ? in.remaining() : size));
        // Failing comes after bytes() because it moves the reader to its end and would leave
        // nothing to hand out. It also makes this the last round of the loop.
        if (cut)
            in.fail();
        switch (tag) {
        case rvf::kPropertiesTag:
            readProperties(chunk, document);
            if (startsEmpty)
                takeDefaultFont(document);
            break;
        case rvf::kPicturesTag:
            readPictures(chunk, document);
            break;
        case rvf::kFormatsTag:
            formats = readFormats(chunk, document);
            break;
        case rvf::kStylesTag:
            readStyles(chunk, document, formats);
            break;
        case rvf::kListsTag:
            lists = readLists(chunk, formats);
            break;
        case rvf::kBodyTag:
        case rvf::kPackedBodyTag: {
            bool complete = true;
            // The content reader may be a view into this array, so the array has to live until the
            // body is read.
            const QByteArray unpacked = tag == rvf::kPackedBodyTag ? unpackBody(chunk, complete) : QByteArray();
            const ByteReader content = tag == rvf::kPackedBodyTag ? ByteReader(unpacked) : chunk;
            BodyReader body(insert, formats, lists, result);
            body.setBodySize(content.remaining());
            body.reuseFirstBlock(reuseFirst);
            if (!body.read(content) || !complete)
                in.fail();
            break;
        }
        case rvf::kEndTag:
            ended = !cut;
            break;
        default:
            break; // a part of a later version
        }
    }
    insert.endEditBlock();
    result.ok = ended && !in.failed();
    if (!result.ok)
        result.error = damaged();
    return result;
}

RvfReadResult LoadRvfFile(const QString &path, RvDocument &document)
{
    const QFont defaultFont = document.defaultFont();
    // Runs before the file is opened, so a failed opening leaves the document cleared as well; the
    // default font is put back by hand.
    document.clearAll();
    document.setDefaultFont(defaultFont);
    RvfReadResult result;
    // Opened here, so the system's reason is at hand in German.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        result.error = QStringLiteral("Die Datei „%1“ kann nicht geöffnet werden: %2.")
                           .arg(path, common::SystemErrorText(errno));
        return result;
    }
    QFile file;
    // AutoCloseHandle passes the descriptor to the QFile, which closes it on each way out of the
    // function.
    file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
    if (file.size() > rvf::kMaxFileSize) {
        result.error = QStringLiteral("Die Datei „%1“ ist zu groß für ein Hilfethema.").arg(path);
        return result;
    }
    const QByteArray data = file.readAll();
    result = ReadRvf(data, document, QTextCursor(&document));
    // Both texts go into one arg() call, so a "%2" in the path is not taken for a placeholder.
    if (!result.ok)
        result.error = QStringLiteral("„%1“: %2").arg(path, result.error);
    return result;
}

} // namespace richview
