/*
 * Exercises the binary topic format in both directions. Most cases start from a rich document that
 * the fixture imports and encodes, then read those bytes back whole, cut, altered or with parts of
 * a later version. Others assemble a file by hand: signature, four version bytes, then chunks made
 * of a tag and a block, where the body chunk holds operations that are each followed by a block of
 * their own. The last cases go one level down and look at how single formats are written and which
 * properties are stored.
 */
#include "testdocs.h"

#include "common/core/errors.h"
#include "richview/rvfbytes.h"
#include "richview/rvfformat.h"
#include "richview/rvfproperties.h"

#include "qtprinters.h"
#include "sandbox.h"

#include <gtest/gtest.h>

#include <QTextBlock>
#include <QTextList>
#include <QTextTable>

#include <algorithm>
#include <array>
#include <random>

namespace {

using richview::RvDocument;

// Each test gets a fresh source and its bytes; tests that damage or extend the bytes work on
// copies of them.
class RvfFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        testdocs::writeFile(dir.file("bild.png"), testdocs::pngBytes(40, 30));
        richview::TRvHtmlImporter importer;
        importer.setPictureFolder(dir.path());
        importer.ImportHtml(QString::fromUtf8(testdocs::richHtml()), source);
        // A picture that could not be embedded would only cause a warning and distort the later
        // checks on pictures, so the setup stops here.
        ASSERT_TRUE(importer.warnings().isEmpty()) << importer.warnings().join('\n').toStdString();
        encoded = richview::EncodeRvf(source);
    }

    // A cursor made from a document stands at its beginning, so the content goes in at the first
    // position.
    richview::RvfReadResult read(QByteArrayView bytes, RvDocument &into)
    {
        return richview::ReadRvf(bytes, into, QTextCursor(&into));
    }

    SandboxDir dir;
    RvDocument source;
    QByteArray encoded;
};

// Looks only at the direct children of the root frame: a table inside a cell of another table is
// not returned, and frames of other kinds are passed over.
QList<QTextTable *> tablesOf(QTextDocument &document)
{
    QList<QTextTable *> tables;
    for (QTextFrame *frame : document.rootFrame()->childFrames()) {
        if (auto *table = qobject_cast<QTextTable *>(frame))
            tables.append(table);
    }
    return tables;
}

TEST_F(RvfFile, RoundTripKeepsTextFormatsListsTablesPicturesAndPageBreaks)
{
    RvDocument copy;
    const auto result = read(encoded, copy);
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_EQ(copy.toPlainText(), source.toPlainText());
    EXPECT_EQ(copy.blockCount(), source.blockCount());
    EXPECT_EQ(result.tables, 1);
    EXPECT_EQ(result.pictures, 1);

    // Walks both documents in step and ends with the shorter one; a difference in length is caught
    // by the block count above.
    for (QTextBlock a = source.begin(), b = copy.begin(); a.isValid() && b.isValid(); a = a.next(), b = b.next()) {
        SCOPED_TRACE(a.text().toStdString());
        EXPECT_EQ(a.blockFormat().headingLevel(), b.blockFormat().headingLevel());
        EXPECT_EQ(a.blockFormat().pageBreakPolicy(), b.blockFormat().pageBreakPolicy());
        EXPECT_EQ(bool(a.textList()), bool(b.textList()));
        if (a.textList() && b.textList()) {
            EXPECT_EQ(a.textList()->format().style(), b.textList()->format().style());
            // Equal numbers show that the items were joined to the same lists and that no item
            // began a list of its own, where it would be number 0 again.
            EXPECT_EQ(a.textList()->itemNumber(a), b.textList()->itemNumber(b));
        }
        for (auto fa = a.begin(), fb = b.begin(); !fa.atEnd() && !fb.atEnd(); ++fa, ++fb) {
            const QTextCharFormat ca = fa.fragment().charFormat();
            const QTextCharFormat cb = fb.fragment().charFormat();
            EXPECT_EQ(fa.fragment().text(), fb.fragment().text());
            EXPECT_EQ(ca.font().bold(), cb.font().bold());
            EXPECT_EQ(ca.font().italic(), cb.font().italic());
            EXPECT_EQ(ca.font().pointSizeF(), cb.font().pointSizeF());
            EXPECT_EQ(ca.foreground().color(), cb.foreground().color());
            EXPECT_EQ(ca.isImageFormat(), cb.isImageFormat());
        }
    }
    const auto tables = tablesOf(copy);
    ASSERT_EQ(tables.size(), 1);
    EXPECT_EQ(tables[0]->rows(), 2);
    EXPECT_EQ(tables[0]->columns(), 2);
    // Position (0, 1) is covered by a merged cell, and cellAt returns the cell that covers a
    // position, so the span of 2 shows up here.
    EXPECT_EQ(tables[0]->cellAt(0, 1).columnSpan(), 2);
    EXPECT_EQ(tables[0]->cellAt(1, 1).firstCursorPosition().block().text(), "B");
    ASSERT_EQ(copy.pictures().size(), 1);
    EXPECT_EQ(copy.pictures().begin()->size, QSize(40, 30));
    // The document must serve the picture under the name used in the text, not just hold it in its
    // list.
    const QImage shown = copy.resource(QTextDocument::ImageResource, QUrl("bild.png")).value<QImage>();
    EXPECT_EQ(shown.size(), QSize(40, 30));
}

TEST_F(RvfFile, SaveGoesThroughTemporaryFileAndReplacesTarget)
{
    const QString path = dir.file("thema.rvf");
    // Content of an earlier file, which the save must replace completely.
    testdocs::writeFile(path, "alt");
    richview::SaveRvfFile(source, path);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Compared with the bytes from the setup, so encoding the same document twice has to give
    // identical bytes.
    EXPECT_EQ(file.readAll(), encoded);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2); // bild.png, thema.rvf: no leftovers
    // The folder "fehlt" does not exist; saving reports this by an exception, unlike reading,
    // which returns a result with an error text.
    EXPECT_THROW(richview::SaveRvfFile(source, dir.file("fehlt/thema.rvf")), common::OrtivoError);
}

TEST_F(RvfFile, EveryTruncationFailsAndKeepsAPrefixOfTheText)
{
    // A small document without pictures, so that each possible length can be tried one by one.
    RvDocument plain;
    richview::TRvHtmlImporter importer;
    importer.ImportHtml(QStringLiteral("<p>Eins zwei drei</p><p>vier <b>fünf</b> sechs</p><p>sieben</p>"), plain);
    const QByteArray full = richview::EncodeRvf(plain);
    const QString text = plain.toPlainText();
    for (qsizetype size = 0; size < full.size(); ++size) {
        RvDocument partial;
        const auto result = read(QByteArrayView(full).first(size), partial);
        EXPECT_FALSE(result.ok) << size;
        EXPECT_FALSE(result.error.isEmpty());
        // A cut file may yield less text, down to none, but what it yields has to be the true
        // beginning: no stray characters and nothing out of order.
        EXPECT_TRUE(text.startsWith(partial.toPlainText())) << size;
    }
    RvDocument whole;
    EXPECT_TRUE(read(full, whole).ok);

    // Truncating the rich document anywhere never crashes either.
    for (qsizetype size = 0; size < encoded.size(); size += 7) {
        RvDocument partial;
        EXPECT_FALSE(read(QByteArrayView(encoded).first(size), partial).ok);
    }
}

TEST_F(RvfFile, DamagedAndRandomBytesNeverCrash)
{
    // With a fixed seed the generator gives the same sequence on each run, so a failing round can
    // be repeated.
    std::mt19937 random(42);
    for (int round = 0; round < 400; ++round) {
        QByteArray damaged = encoded;
        const int flips = 1 + int(random() % 8);
        for (int i = 0; i < flips; ++i)
            damaged[qsizetype(random() % std::uint32_t(damaged.size()))] = char(random());
        RvDocument document;
        // The result is not checked, because a changed byte can leave the file readable, for
        // example when it falls into a text.
        read(damaged, document);
        // Setting a width and asking for the size forces a layout, which walks all blocks and
        // tables; a badly built document could go unnoticed without it.
        document.setTextWidth(300);
        document.size();
    }
    for (int round = 0; round < 100; ++round) {
        // A valid signature and version take the reader past its first checks, so the noise
        // reaches the code for chunks. The length is given because the literal contains zero
        // bytes.
        QByteArray noise = richview::rvf::kSignature + QByteArray("\x01\x00\x00\x00", 4);
        for (int i = 0; i < 500; ++i)
            noise.append(char(random()));
        RvDocument document;
        EXPECT_FALSE(read(noise, document).ok);
    }
    RvDocument empty;
    EXPECT_FALSE(read(QByteArray(), empty).ok);
    EXPECT_FALSE(read("<html>kein Thema</html>", empty).ok);
}

TEST_F(RvfFile, HugeCountsAreRefusedWithoutAllocating)
{
    using namespace richview::rvf;
    ByteWriter file;
    for (char c : kSignature)
        file.u8(std::uint8_t(c));
    file.u8(1), file.u8(0), file.u8(0), file.u8(0);
    ByteWriter formats;
    // Announces 2^60 formats while the chunk ends right after the number. A reader that reserved
    // room by this count would run out of memory.
    formats.varint(std::uint64_t(1) << 60);
    file.u32(kFormatsTag);
    file.block(formats);
    ByteWriter body;
    body.u8(OpTable);
    ByteWriter table;
    table.varint(0);
    // 99999 rows by 999 columns are almost 100 million cells, announced in a few bytes.
    table.varint(99999);
    table.varint(999);
    body.block(table);
    file.u32(kBodyTag);
    file.block(body);
    RvDocument document;
    EXPECT_FALSE(read(file.data(), document).ok);
    EXPECT_TRUE(document.isEmpty());
}

// A topic file holding one 2 × 2 table whose cells are given as row, column,
// row span and column span; cells with an odd index carry a yellow background.
QByteArray tableFile(const std::vector<std::array<int, 4>> &cells)
{
    using namespace richview::rvf;
    ByteWriter file;
    file.raw(kSignature);
    file.u8(1), file.u8(0), file.u8(0), file.u8(0);
    ByteWriter formats;
    // Formats are referred to by their position in this list: 0 the table, 1 a plain cell, 2 a
    // yellow cell, 3 a paragraph, 4 characters. Changing the order means changing the numbers used
    // below.
    formats.varint(5);
    writeFormat(formats, QTextTableFormat());
    writeFormat(formats, QTextTableCellFormat());
    QTextTableCellFormat yellow;
    yellow.setBackground(Qt::yellow);
    writeFormat(formats, yellow);
    writeFormat(formats, QTextBlockFormat());
    writeFormat(formats, QTextCharFormat());
    file.u32(kFormatsTag);
    file.block(formats);
    ByteWriter body;
    ByteWriter paragraph;
    // Begins with the positions of the paragraph format (3) and the character format (4).
    paragraph.varint(3), paragraph.varint(4), paragraph.varint(0);
    body.u8(OpParagraph);
    body.block(paragraph);
    ByteWriter table;
    // Table format 0, then 2 rows and 2 columns.
    table.varint(0), table.varint(2), table.varint(2);
    body.u8(OpTable);
    body.block(table);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        ByteWriter cell;
        for (int value : cells[i])
            cell.varint(std::uint64_t(value));
        // Even indices get format 1, the plain cell, and odd ones 1 + 1 = 2, the yellow cell.
        cell.varint(1 + i % 2);
        body.u8(OpCell);
        body.block(cell);
    }
    body.u8(OpTableEnd);
    // An operation without data still carries a block, an empty one, like the end chunk below.
    body.block(ByteWriter());
    file.u32(kBodyTag);
    file.block(body);
    // Completes the file: the truncation test expects a file that lacks its last bytes to be
    // refused.
    file.u32(kEndTag);
    file.block(ByteWriter());
    return file.data();
}

TEST(RvfTables, MergedCellsAreNotReusedAndCellsKeepTheirLook)
{
    const struct {
        const char *what;
        // In the crossing case the first cell covers (1, 0) and (1, 1), the second (0, 1) and (1,
        // 1), so both claim (1, 1). In the last case column 1 with a span of 2 would need a third
        // column. Repeating a cell is accepted only while it is not merged.
        std::vector<std::array<int, 4>> cells;
        bool ok;
    } cases[] = {
        {"merged first row, then the second row", {{0, 0, 1, 2}, {1, 0, 1, 1}, {1, 1, 1, 1}}, true},
        {"a plain cell given twice", {{0, 0, 1, 1}, {0, 0, 1, 1}}, true},
        {"a cell inside a merged one", {{0, 0, 1, 2}, {0, 1, 1, 1}}, false},
        {"a merged cell given again", {{0, 0, 1, 2}, {0, 0, 2, 1}}, false},
        {"two merged cells crossing", {{1, 0, 1, 2}, {0, 1, 2, 1}}, false},
        {"a span beyond the table", {{0, 1, 1, 2}}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        RvDocument document;
        const auto result = richview::ReadRvf(tableFile(c.cells), document, QTextCursor(&document));
        EXPECT_EQ(result.ok, c.ok) << result.error.toStdString();
        const auto tables = tablesOf(document);
        // Holds for the refused cases too: the table read before the error stays in the document.
        ASSERT_EQ(tables.size(), 1);
        const auto [row, column, rowSpan, columnSpan] = c.cells.front();
        const QTextTableCell first = tables[0]->cellAt(row, column);
        // False only for the last case, where 1 + 2 exceeds the 2 columns; the span is then not
        // applied and the cell keeps 1 × 1.
        const bool fits = row + rowSpan <= 2 && column + columnSpan <= 2;
        EXPECT_EQ(first.rowSpan(), fits ? rowSpan : 1);
        EXPECT_EQ(first.columnSpan(), fits ? columnSpan : 1);
        if (c.ok && c.cells.size() > 1) {
            const QTextTableCell second = tables[0]->cellAt(c.cells[1][0], c.cells[1][1]);
            // The second entry has index 1 and so the yellow background.
            EXPECT_EQ(second.format().background().color(), QColor(Qt::yellow));
            // When a plain cell is given twice, both entries mean one cell and the later look
            // wins, so the first can only be checked for no background when they differ.
            if (second != first) {
                EXPECT_EQ(first.format().background().style(), Qt::NoBrush);
            }
        }
    }
}

TEST_F(RvfFile, LaterMinorVersionPartsAreSkippedLaterMajorRefused)
{
    using namespace richview::rvf;
    // Minor version 7, an unknown chunk before the body and an unknown operation inside.
    QByteArray later = encoded;
    // Of the four version bytes the first carries the major and the third the minor version.
    later[kSignature.size() + 2] = 7;
    const qsizetype packed = later.indexOf("BDYZ");
    ASSERT_GT(packed, 0);
    // Starts behind the four bytes of the tag. Reading the block moves the position past the whole
    // chunk, which gives the length to cut out below.
    ByteReader chunk(QByteArrayView(later).sliced(packed + 4));
    ByteReader payload = chunk.block();
    QByteArray body = qUncompress(payload.bytes(payload.remaining()).toByteArray());
    // qUncompress returns an empty array on failure, and the test would go on with a body made of
    // the unknown operation alone.
    ASSERT_FALSE(body.isEmpty());
    // Operation 0x63 with a block of one byte. The length lets a reader step over an operation it
    // does not know.
    body.append(QByteArray("\x63\x01\x00", 3)); // an operation of a later version
    ByteWriter plain;
    plain.u32(tag("XTRA"));
    plain.bytes("zukünftige Daten");
    // The body goes back uncompressed under the plain tag, so this also shows that the reader
    // accepts both forms.
    plain.u32(kBodyTag);
    plain.bytes(body);
    // Removes the 4 bytes of the tag and the block behind it, and puts the unknown chunk and the
    // new body in their place.
    later.replace(packed, chunk.position() + 4, plain.data());
    RvDocument copy;
    const auto result = read(later, copy);
    EXPECT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_EQ(result.minorVersion, 7);
    EXPECT_EQ(copy.toPlainText(), source.toPlainText());

    QByteArray major = encoded;
    major[kSignature.size()] = 2;
    RvDocument refused;
    const auto refusal = read(major, refused);
    EXPECT_FALSE(refusal.ok);
    // Only the major byte was changed, so the message names 2 with the minor version 0.
    EXPECT_TRUE(refusal.error.contains("Version 2.0")) << refusal.error.toStdString();
}

// A character format as earlier versions wrote the code of Markdown pages: the
// whole font with its values for "not set", a stretch of 0 and a letter
// spacing of 0 per cent.
QByteArray codeFormatWithUnsetFontValues()
{
    using namespace richview::rvf;
    ByteWriter list;
    // A stored property is its number followed by a block with the value, whose form depends on
    // the property.
    auto property = [&list](int id, const ByteWriter &value) {
        list.varint(std::uint64_t(id));
        list.block(value);
    };
    ByteWriter zero;
    zero.varint(0);
    ByteWriter noSpacing;
    noSpacing.f64(0);
    ByteWriter families;
    families.varint(1);
    families.text(QStringLiteral("monospace"));
    property(QTextFormat::FontStretch, zero);
    property(QTextFormat::FontLetterSpacing, noSpacing);
    property(QTextFormat::FontLetterSpacingType, zero);
    property(QTextFormat::FontFamilies, families);
    ByteWriter header;
    header.varint(QTextFormat::CharFormat);
    header.varint(0);
    // Matches the four properties written above and has to change with them.
    header.varint(4);
    ByteWriter format;
    format.block(header);
    format.block(list);
    return format.data();
}

// Without a set width the text is not wrapped, so the result is the length of the line. A stretch
// or letter spacing that took effect would change it.
double idealWidth(const QTextCharFormat &format)
{
    QTextDocument document;
    QTextCursor(&document).insertText(QStringLiteral("helpdoc build quelle hilfe"), format);
    return document.idealWidth();
}

TEST(RvfProperties, UnsetStretchAndLetterSpacingAreNeitherReadNorWritten)
{
    QTextCharFormat plain;
    plain.setFontFamilies({QStringLiteral("monospace")});

    richview::rvf::ByteReader in(codeFormatWithUnsetFontValues());
    const QTextCharFormat read = richview::rvf::readFormat(in).toCharFormat();
    EXPECT_FALSE(read.hasProperty(QTextFormat::FontStretch));
    EXPECT_FALSE(read.hasProperty(QTextFormat::FontLetterSpacing));
    EXPECT_FALSE(read.hasProperty(QTextFormat::FontLetterSpacingType));
    EXPECT_EQ(read.fontFamilies().toStringList(), QStringList {QStringLiteral("monospace")});
    EXPECT_DOUBLE_EQ(idealWidth(read), idealWidth(plain));

    QTextCharFormat wholeFont;
    wholeFont.setFont(QFont(QStringLiteral("monospace")));
    // Setting a whole font also sets its unset values. Without this check the test would prove
    // nothing if the property were absent from the start.
    ASSERT_TRUE(wholeFont.hasProperty(QTextFormat::FontStretch));
    richview::rvf::ByteWriter out;
    richview::rvf::writeFormat(out, wholeFont);
    richview::rvf::ByteReader back(out.data());
    const QTextFormat written = richview::rvf::readFormat(back);
    EXPECT_FALSE(written.hasProperty(QTextFormat::FontStretch));
    EXPECT_FALSE(written.hasProperty(QTextFormat::FontLetterSpacingType));

    // Real settings as a counterpart: only values that mean "not set" may be dropped, while 150
    // per cent and an expanded stretch have to survive.
    QTextCharFormat spaced = plain;
    spaced.setFontLetterSpacingType(QFont::PercentageSpacing);
    spaced.setFontLetterSpacing(150);
    spaced.setFontStretch(QFont::Expanded);
    richview::rvf::ByteWriter kept;
    richview::rvf::writeFormat(kept, spaced);
    richview::rvf::ByteReader keptBack(kept.data());
    const QTextCharFormat keptRead = richview::rvf::readFormat(keptBack).toCharFormat();
    EXPECT_EQ(keptRead.fontLetterSpacing(), 150);
    EXPECT_EQ(keptRead.fontStretch(), int(QFont::Expanded));
}

TEST(RvfProperties, KeptTableIsSortedAndKeepsNoObjectLinks)
{
    // A null result means that the property is not stored. An object index is valid only inside
    // its own document, and the spans of a cell are written with the cell operation instead.
    EXPECT_EQ(richview::rvf::keptPropertyKind(QTextFormat::ObjectIndex), nullptr);
    EXPECT_EQ(richview::rvf::keptPropertyKind(QTextFormat::TableCellRowSpan), nullptr);
    int previous = -1;
    // Tries each number in the range and keeps the last one found, so the highest stored property
    // must be the page break policy.
    for (int id = 0; id < 0x8000; ++id) {
        if (richview::rvf::keptPropertyKind(id))
            previous = id;
    }
    EXPECT_EQ(previous, int(QTextFormat::PageBreakPolicy));
    EXPECT_NE(richview::rvf::keptPropertyKind(QTextFormat::TableCellRightBorderBrush), nullptr);
    // Samples from the different groups: general, paragraph, character, list, frame, table and
    // picture properties.
    for (int id : {QTextFormat::LayoutDirection, QTextFormat::BlockMarker, QTextFormat::FontFamilies,
                   QTextFormat::AnchorName, QTextFormat::ListNumberSuffix, QTextFormat::FrameBorderStyle,
                   QTextFormat::TableBorderCollapse, QTextFormat::ImageHeight})
        EXPECT_NE(richview::rvf::keptPropertyKind(id), nullptr) << id;
}

} // namespace
