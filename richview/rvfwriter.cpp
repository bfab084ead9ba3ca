/*
 * Turns a document into topic file bytes and writes them to a device or a file. The text is walked
 * first: BodyWriter emits an operation stream, handing each format it meets to the shared
 * FormatTable and noting the lists on the way. The styles then go through the same table, and only
 * afterwards are the format and list chunks produced, because their contents are not known
 * earlier. In the file the order is different: formats come before the styles, lists and body that
 * refer to them by number. Both save functions encode in memory first and raise an error if the
 * bytes are not taken completely.
 */
#include "richview/rvfwriter.h"

#include "common/core/errors.h"
#include "richview/rvfbytes.h"
#include "richview/rvfformat.h"
#include "richview/rvfproperties.h"

#include <QHash>
#include <QSaveFile>
#include <QTextBlock>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>
#include <QUrl>

namespace richview {

namespace {

using rvf::ByteWriter;

// Gives every format the document uses a number in the file, in order of first use.
class FormatTable {
public:
    // Keeps a reference, so the list passed in must outlive this object.
    explicit FormatTable(const QList<QTextFormat> &all) : all_(all) {}

    // Two lookups keep this cheap: a document index seen before is answered directly, and a new
    // one is encoded and compared by content in add(). Two indexes with equal encodings therefore
    // share one file number.
    std::uint64_t indexOfDocumentFormat(int documentIndex)
    {
        if (const auto found = byDocumentIndex_.constFind(documentIndex); found != byDocumentIndex_.constEnd())
            return *found;
        // An index outside the list, such as -1 for no format, is stored as an empty format, so
        // every reference in the file has a valid target.
        const std::uint64_t index = add(documentIndex >= 0 && documentIndex < all_.size() ? all_[documentIndex]
                                                                                          : QTextFormat());
        byDocumentIndex_.insert(documentIndex, index);
        return index;
    }

    // Equal formats (every list and table brings its own copy) are stored once.
    std::uint64_t add(const QTextFormat &format)
    {
        ByteWriter encoded;
        rvf::writeFormat(encoded, format);
        if (const auto found = byEncoding_.constFind(encoded.data()); found != byEncoding_.constEnd())
            return *found;
        // The new entry's number is the count before it is added: with two formats stored, the
        // third distinct one gets 2. Entries are only ever appended, so numbers already written
        // into the body stay right.
        out_.raw(encoded.data());
        byEncoding_.insert(encoded.data(), count_);
        return count_++;
    }

    // Call this after the last add(); a format added later would have a number beyond the count
    // written here.
    void write(ByteWriter &chunk) const
    {
        chunk.varint(count_);
        chunk.raw(out_.data());
    }

private:
    const QList<QTextFormat> &all_;
    QHash<int, std::uint64_t> byDocumentIndex_;
    QHash<QByteArray, std::uint64_t> byEncoding_;
    ByteWriter out_;
    std::uint64_t count_ = 0;
};

// Builds the body as a flat sequence of operations. Nesting shows only in their order: a
// paragraph's runs and pictures follow it, and a cell's content lasts until the next cell or the
// end of its table.
class BodyWriter {
public:
    explicit BodyWriter(FormatTable &formats) : formats_(formats) {}

    void writeFrame(QTextFrame::iterator it)
    {
        for (; !it.atEnd(); ++it) {
            if (QTextFrame *child = it.currentFrame()) {
                // Only tables get operations of their own. The content of any other frame is
                // written in place, without the frame's format.
                if (auto *table = qobject_cast<QTextTable *>(child))
                    writeTable(table);
                else
                    writeFrame(child->begin());
            } else {
                writeBlock(it.currentBlock());
            }
        }
    }

    void writeLists(ByteWriter &chunk) const
    {
        chunk.varint(std::uint64_t(listFormats_.size()));
        for (std::uint64_t format : listFormats_)
            chunk.varint(format);
    }

    const ByteWriter &body() const { return body_; }

private:
    void op(rvf::Op code, const ByteWriter &payload)
    {
        body_.u8(code);
        body_.block(payload);
    }

    // List numbers start at 1 because 0 means that the paragraph is in no list. List n has its
    // format at position n - 1 of listFormats_. Lists are told apart by pointer, so two lists with
    // equal formats keep separate numbers while sharing one format entry.
    std::uint64_t listNumber(QTextList *list)
    {
        if (!list)
            return 0;
        if (const auto found = lists_.constFind(list); found != lists_.constEnd())
            return *found;
        listFormats_.append(formats_.add(list->format()));
        const std::uint64_t number = std::uint64_t(listFormats_.size());
        lists_.insert(list, number);
        return number;
    }

    void writeBlock(const QTextBlock &block)
    {
        ByteWriter paragraph;
        paragraph.varint(formats_.indexOfDocumentFormat(block.blockFormatIndex()));
        // The block's own character format is stored as well, since an empty paragraph has no
        // fragment that could carry its font.
        paragraph.varint(formats_.indexOfDocumentFormat(block.charFormatIndex()));
        paragraph.varint(listNumber(block.textList()));
        op(rvf::OpParagraph, paragraph);
        for (auto it = block.begin(); !it.atEnd(); ++it)
            writeFragment(it.fragment());
    }

    void writeFragment(const QTextFragment &fragment)
    {
        const std::uint64_t format = formats_.indexOfDocumentFormat(fragment.charFormatIndex());
        const QString text = fragment.text();
        if (fragment.charFormat().isImageFormat()) {
            ByteWriter picture;
            picture.varint(format);
            // Qt joins neighbouring characters of equal format into one fragment, so the same
            // picture placed twice in a row arrives as one fragment of two placeholder characters.
            // One operation per character keeps both.
            for (qsizetype i = 0; i < text.size(); ++i)
                op(rvf::OpPicture, picture);
            return;
        }
        ByteWriter run;
        run.varint(format);
        run.raw(text.toUtf8()); // the rest of the payload is the text
        op(rvf::OpText, run);
    }

    void writeTable(QTextTable *table)
    {
        ByteWriter head;
        head.varint(formats_.add(table->format()));
        head.varint(std::uint64_t(table->rows()));
        head.varint(std::uint64_t(table->columns()));
        op(rvf::OpTable, head);
        for (int row = 0; row < table->rows(); ++row) {
            for (int column = 0; column < table->columns(); ++column) {
                const QTextTableCell cell = table->cellAt(row, column);
                // cellAt() returns the spanning cell for every position it covers. With a cell at
                // row 0, column 0 spanning two columns, position (0, 1) yields a cell whose
                // column() is 0, so it is skipped and the content is written once.
                if (cell.row() != row || cell.column() != column)
                    continue; // covered by a spanning cell
                ByteWriter place;
                place.varint(std::uint64_t(row));
                place.varint(std::uint64_t(column));
                place.varint(std::uint64_t(cell.rowSpan()));
                place.varint(std::uint64_t(cell.columnSpan()));
                place.varint(formats_.indexOfDocumentFormat(cell.tableCellFormatIndex()));
                op(rvf::OpCell, place);
                // A table inside the cell recurses through here and writes its own OpTableEnd
                // before this table goes on.
                writeFrame(cell.begin());
            }
        }
        op(rvf::OpTableEnd, ByteWriter());
    }

    FormatTable &formats_;
    QHash<QTextList *, std::uint64_t> lists_;
    QList<std::uint64_t> listFormats_;
    ByteWriter body_;
};

void chunk(ByteWriter &file, std::uint32_t tag, const ByteWriter &payload)
{
    file.u32(tag);
    file.block(payload);
}

ByteWriter propertiesChunk(const RvDocument &document)
{
    // Works on a copy, where the current default font replaces any stored entries of the same
    // names. The count is taken after both inserts.
    QMap<QString, QString> properties = document.properties();
    properties.insert(QStringLiteral("defaultFontFamily"), document.defaultFont().family());
    properties.insert(QStringLiteral("defaultFontPointSize"),
                      QString::number(document.defaultFont().pointSizeF()));
    ByteWriter out;
    out.varint(std::uint64_t(properties.size()));
    for (auto it = properties.constBegin(); it != properties.constEnd(); ++it) {
        out.text(it.key());
        out.text(it.value());
    }
    return out;
}

ByteWriter picturesChunk(const RvDocument &document)
{
    ByteWriter out;
    out.varint(std::uint64_t(document.pictures().size()));
    for (auto it = document.pictures().constBegin(); it != document.pictures().constEnd(); ++it) {
        out.text(it.key());
        out.text(QString::fromLatin1(it->format));
        out.varint(std::uint64_t(it->size.width()));
        out.varint(std::uint64_t(it->size.height()));
        out.bytes(it->data);
    }
    return out;
}

// Adds formats that the text itself may not use, so it has to run before the format table is
// written out.
ByteWriter stylesChunk(const RvDocument &document, FormatTable &formats)
{
    ByteWriter out;
    out.varint(std::uint64_t(document.styles().size()));
    for (const NamedStyle &style : document.styles()) {
        out.u8(std::uint8_t(style.kind));
        out.text(style.name);
        out.varint(formats.add(style.format));
    }
    return out;
}

} // namespace

QByteArray EncodeRvf(const RvDocument &document)
{
    const QList<QTextFormat> all = document.allFormats();
    FormatTable formats(all);
    BodyWriter body(formats);
    body.writeFrame(document.rootFrame()->begin());
    const ByteWriter styles = stylesChunk(document, formats);

    ByteWriter formatChunk;
    formats.write(formatChunk);
    ByteWriter listChunk;
    body.writeLists(listChunk);

    ByteWriter file;
    file.reserve(body.body().data().size() + formatChunk.data().size() + 4096);
    const QByteArray &signature = rvf::kSignature;
    for (char c : signature)
        file.u8(std::uint8_t(c));
    // The version numbers are stored low byte first; 258 would become the bytes 2 and 1.
    file.u8(rvf::kMajorVersion & 0xFF);
    file.u8(rvf::kMajorVersion >> 8);
    file.u8(rvf::kMinorVersion & 0xFF);
    file.u8(rvf::kMinorVersion >> 8);
    chunk(file, rvf::kPropertiesTag, propertiesChunk(document));
    chunk(file, rvf::kPicturesTag, picturesChunk(document));
    chunk(file, rvf::kFormatsTag, formatChunk);
    chunk(file, rvf::kStylesTag, styles);
    chunk(file, rvf::kListsTag, listChunk);
    // The body is stored compressed: text makes up most of a topic.
    ByteWriter packed;
    // qCompress puts the uncompressed size in four bytes ahead of the zlib data, so plain zlib
    // cannot unpack this payload without skipping them.
    packed.raw(qCompress(body.body().data(), 6));
    chunk(file, rvf::kPackedBodyTag, packed);
    chunk(file, rvf::kEndTag, ByteWriter());
    return file.data();
}

void SaveRvf(const RvDocument &document, QIODevice &device)
{
    const QByteArray data = EncodeRvf(document);
    // A failed write returns -1 and a partial one a smaller count; both differ from the size and
    // raise.
    if (device.write(data) != data.size())
        throw common::OrtivoError(QStringLiteral("Das Dokument konnte nicht geschrieben werden: %1")
                                      .arg(device.errorString()));
}

void SaveRvfFile(const RvDocument &document, const QString &path)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw common::OrtivoError(QStringLiteral("Die Datei „%1“ kann nicht angelegt werden: %2")
                                      .arg(path, file.errorString()));
    const QByteArray data = EncodeRvf(document);
    // After a short write commit() is not attempted; the exception destroys the QSaveFile, which
    // discards the temporary file and leaves an existing target as it was.
    if (file.write(data) != data.size() || !file.commit())
        throw common::OrtivoError(QStringLiteral("Die Datei „%1“ kann nicht geschrieben werden: %2")
                                      .arg(path, file.errorString()));
}

} // namespace richview
