// Fuzzes the replay of an append journal (docs/formats/adj.md) found beside a
// table. The first input byte chooses which header fields are set to values
// that fit the table (signature, file identities, record layout, counts, area
// sizes), so most inputs get past the checks; the rest of the input fills
// the header and the record and memo areas. The table is then opened for
// writing and every field of every record read; engine errors are expected,
// crashes and hangs are not.
#include "ads/ace.h"
#include "ads/error.h"
#include "ads/record/format.h"
#include "ads/record/memo.h"
#include "ads/table.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sys/stat.h>

namespace {

constexpr std::size_t kHeaderSize = 4096;
constexpr std::size_t kAreaSize = 262144;
constexpr std::size_t kFileSize = kHeaderSize + 2 * kAreaSize;

struct Pristine {
    QTemporaryDir dir;
    QByteArray table;
    QByteArray memo;
    std::uint32_t recordLength = 0;
    std::uint32_t dataOffset = 0;
    std::uint32_t records = 0;
    std::uint32_t memoNextFree = 0;

    QString file(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }
};

QByteArray readAll(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate); // keeps the inode the journal names
    file.write(bytes);
}

Pristine &pristine()
{
    static Pristine p = [] {
        Pristine made;
        ads::AdsCloseTable(ads::AdsCreateTable(nullptr, made.file("J.adt"), QStringLiteral("new"), ads::ADS_ADT,
                                               ads::ADS_ANSI, ads::ADS_PROPRIETARY_LOCKING, ads::ADS_IGNORERIGHTS,
                                               8, QStringLiteral("NR,AUTOINC,,0;NAME,CHARACTER,10,0;NOTIZ,MEMO,,0;")));
        ads::TAdsTable table;
        table.SetTableName(made.file("J.adt"));
        table.Open();
        for (const char *name : {"Anna", "Bert", "Cora"}) {
            table.Append();
            table.FieldByName("NAME").SetAsString(QString::fromLatin1(name));
            table.FieldByName("NOTIZ").SetAsString(QStringLiteral("Notiz ") + QString::fromLatin1(name));
            table.Post();
        }
        made.recordLength = table.Layout().recordLength;
        made.dataOffset = table.Layout().dataOffset;
        made.records = table.RecordCount();
        table.Close();
        made.table = readAll(made.file("J.adt"));
        made.memo = readAll(made.file("J.adm"));
        made.memoNextFree = ads::readU32(reinterpret_cast<const std::uint8_t *>(made.memo.constData())
                                         + ads::memo::kNextFreeBlock);
        return made;
    }();
    return p;
}

void put32(QByteArray &bytes, std::size_t at, std::uint32_t value)
{
    std::memcpy(bytes.data() + at, &value, 4);
}

void put64(QByteArray &bytes, std::size_t at, std::uint64_t value)
{
    std::memcpy(bytes.data() + at, &value, 8);
}

void putIdentity(QByteArray &journal, std::size_t at, const QString &path)
{
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    put64(journal, at, std::uint64_t(info.st_dev));
    put64(journal, at + 8, std::uint64_t(info.st_ino));
}

QByteArray makeJournal(const Pristine &p, const std::uint8_t *data, std::size_t size)
{
    QByteArray journal(qsizetype(kFileSize), '\0');
    const std::uint8_t fits = size > 0 ? data[0] : 0;
    const std::size_t header = std::min<std::size_t>(size > 0 ? size - 1 : 0, 80);
    std::memcpy(journal.data(), data + 1, header);
    if (fits & 1)
        std::memcpy(journal.data(), "ADSJRNL1", 8);
    if (fits & 2) {
        putIdentity(journal, 16, p.file("J.adt"));
        putIdentity(journal, 32, p.file("J.adm"));
    }
    if (fits & 4) {
        put32(journal, 8, p.recordLength);
        put32(journal, 12, p.dataOffset);
        put32(journal, 56, 8);
    }
    if (fits & 8) {
        put32(journal, 48, p.records);
        put32(journal, 52, p.memoNextFree);
    }
    if (fits & 16) {
        put32(journal, 60, kAreaSize);
        put32(journal, 64, kAreaSize);
    }
    // The rest is split between the record area and the memo area.
    const std::uint8_t *areas = data + 1 + header;
    const std::size_t left = size > 1 + header ? size - 1 - header : 0;
    const std::size_t records = std::min(left / 2, kAreaSize);
    std::memcpy(journal.data() + kHeaderSize, areas, records);
    std::memcpy(journal.data() + kHeaderSize + kAreaSize, areas + records, std::min(left - records, kAreaSize));
    return (fits & 32) ? journal.left(qsizetype(header)) : journal; // a cut-off journal
}

void readEverything(ads::TAdsTable &table)
{
    QString text;
    for (table.First(); !table.Eof(); table.Next()) {
        for (int i = 0; i < table.FieldCount(); ++i) {
            try {
                table.Fields(i).ReadText(text);
                table.Fields(i).Value();
            } catch (const ads::EADSDatabaseError &) {
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Pristine &p = pristine();
    writeAll(p.file("J.adt"), p.table);
    writeAll(p.file("J.adm"), p.memo);
    writeAll(p.file("J.adj"), makeJournal(p, data, size));
    ads::TAdsSettings().SetShowDeleted(true);
    try {
        ads::TAdsTable table;
        table.SetTableName(p.file("J.adt"));
        table.Open();
        readEverything(table);
        table.Close();
    } catch (const ads::EADSDatabaseError &) {
    }
    QFile::remove(p.file("J.adj"));
    return 0;
}
