// Fuzzes the table header check and the record and memo readers. The input
// describes a table instead of being one, so most inputs get past the
// signature: field types and lengths, byte patches on the header, a memo file
// and the record bytes. Every field of every record is then read as text and
// as a value; engine errors are expected, crashes and hangs are not. Where the
// input asks for it and the table has a memo field, a full-text index on it is
// built twice, once with its words taken ahead on another thread: both builds
// must end alike and write the same index file.
#include "ads/ace.h"
#include "ads/error.h"
#include "ads/index.h"
#include "ads/record/format.h"
#include "ads/record/memo.h"
#include "ads/table.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <unistd.h>

namespace {

class Input {
public:
    Input(const std::uint8_t *data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    std::uint16_t word() { return std::uint16_t(byte() | byte() << 8); }
    QByteArray take(std::size_t n)
    {
        n = std::min(n, size_ - pos_);
        QByteArray bytes(reinterpret_cast<const char *>(data_ + pos_), qsizetype(n));
        pos_ += n;
        return bytes;
    }
    QByteArray rest() { return take(size_ - pos_); }

private:
    const std::uint8_t *data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(bytes);
}

std::vector<ads::FieldDesc> fuzzFields(Input &in)
{
    std::vector<ads::FieldDesc> fields(in.byte() % 8 + 1);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        ads::FieldDesc &field = fields[i];
        field.name = "F" + std::to_string(i);
        const std::uint8_t type = in.byte() % 21;
        const std::uint8_t length = in.byte();
        field.decimals = in.byte() % 8;
        const ads::FieldTypeInfo *info = ads::fieldTypeInfo(type);
        field.type = info ? info->type : ads::FieldType::Character;
        field.length = info && info->fixedLength ? info->fixedLength : std::uint16_t(length % 40 + 1);
    }
    ads::assignFieldOffsets(fields);
    return fields;
}

QByteArray fuzzMemo(Input &in)
{
    const std::uint16_t length = in.word();
    QByteArray body = in.take(length);
    if (length % 2)
        return body; // a memo file exactly as given
    QByteArray file(64, '\0');
    ads::memo::Header header;
    header.nextFreeBlock = std::uint32_t((64 + body.size()) / 8);
    ads::memo::encodeHeader(reinterpret_cast<std::uint8_t *>(file.data()), header);
    return file + body;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Builds a full-text index on `field` of a copy of table F named `name`,
// with the words taken ahead or not; answers whether the build succeeded.
bool buildFullText(const QString &folder, const QString &name, const QString &field, bool ahead)
{
    for (const char *extension : {".adt", ".adm"})
        writeFile(folder + "/" + name + extension, readFile(folder + "/F" + extension));
    QFile::remove(folder + "/" + name + ".adi");
    ads::TAdsTable table;
    table.SetDatabaseName(folder);
    table.SetTableName(name);
    table.SetExclusive(true);
    try {
        table.Open();
        ads::AdsFtsSettings settings;
        settings.field = field;
        if (ahead)
            table.PrepareFullTextIndex("V", settings);
        ads::AdsCreateFTSIndex(table.AdsHandle(), QString(), "V", settings);
        return true;
    } catch (const ads::EADSDatabaseError &) {
        return false;
    }
}

void compareFullTextBuilds(const QString &folder, const QString &field)
{
    const bool taken = buildFullText(folder, "A", field, false);
    const bool takenAhead = buildFullText(folder, "B", field, true);
    if (taken != takenAhead || readFile(folder + "/A.adi") != readFile(folder + "/B.adi"))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const QString folder = QDir::tempPath() + QStringLiteral("/ads-fuzz-%1").arg(getpid());
    static const bool made = QDir().mkpath(folder);
    (void)made;
    Input in(data, size);
    const std::vector<ads::FieldDesc> fields = fuzzFields(in);
    std::vector<std::uint8_t> header = ads::encodeTableHeader(fields);
    for (int patches = in.byte() % 4; patches > 0; --patches) {
        const std::uint16_t at = in.word();
        header[at % header.size()] = in.byte();
    }
    const QByteArray memo = fuzzMemo(in);
    const bool fullText = in.byte() % 4 == 0;
    const QByteArray records = in.rest();
    const std::uint32_t recordLength = ads::readU32(header.data() + ads::layout::kRecordLength);
    if (recordLength > 0)
        ads::writeU32(header.data() + ads::layout::kRecordCount, std::uint32_t(records.size() / recordLength));
    writeFile(folder + "/F.adt", QByteArray(reinterpret_cast<const char *>(header.data()), qsizetype(header.size())) + records);
    writeFile(folder + "/F.adm", memo);

    ads::TAdsSettings().SetShowDeleted(true);
    ads::TAdsTable table;
    table.SetDatabaseName(folder);
    table.SetTableName("F");
    table.SetReadOnly(true);
    try {
        table.Open();
    } catch (const ads::EADSDatabaseError &) {
        return 0;
    }
    QString text;
    for (table.First(); !table.Eof(); table.Next()) {
        for (int i = 0; i < table.FieldCount(); ++i) {
            try {
                table.Fields(i).ReadText(text);
                table.Fields(i).Value();
                table.Fields(i).IsNull();
            } catch (const ads::EADSDatabaseError &) {
            }
        }
        try {
            table.IsDeleted();
        } catch (const ads::EADSDatabaseError &) {
        }
    }
    table.Close();
    const auto memoField = std::find_if(fields.begin(), fields.end(),
                                        [](const ads::FieldDesc &field) { return field.type == ads::FieldType::Memo; });
    if (fullText && memoField != fields.end())
        compareFullTextBuilds(folder, QString::fromStdString(memoField->name));
    return 0;
}
