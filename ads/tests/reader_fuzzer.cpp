// Feeds arbitrary bytes to the table reader as a table file and a memo file:
// the first two bytes give the length of the table part. Every field of every
// record is read as text; engine errors are expected, crashes are not.
#include "ads/adserror.h"
#include "ads/adstable.h"

#include <QDir>
#include <QFile>

#include <cstddef>
#include <cstdint>
#include <unistd.h>

namespace {

void writeFile(const QString &path, const std::uint8_t *data, std::size_t size)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(reinterpret_cast<const char *>(data), qint64(size));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const QString folder = QDir::tempPath() + QStringLiteral("/ads-fuzz-%1").arg(getpid());
    static const bool made = QDir().mkpath(folder);
    (void)made;
    if (size < 2)
        return 0;
    const std::size_t tableSize = std::min<std::size_t>(size - 2, std::size_t(data[0] | data[1] << 8) * 4);
    writeFile(folder + "/F.adt", data + 2, tableSize);
    writeFile(folder + "/F.adm", data + 2 + tableSize, size - 2 - tableSize);
    ads::TAdsSettings().SetShowDeleted(true);
    ads::TAdsTable table;
    table.SetDatabaseName(folder);
    table.SetTableName("F");
    try {
        table.Open();
    } catch (const ads::EADSDatabaseError &) {
        return 0;
    }
    QString text;
    int records = 0;
    for (table.First(); !table.Eof() && records < 1000; table.Next(), ++records) {
        for (int i = 0; i < table.FieldCount(); ++i) {
            try {
                table.Fields(i).ReadText(text);
                table.Fields(i).Value();
            } catch (const ads::EADSDatabaseError &) {
            }
        }
        try {
            table.IsDeleted();
        } catch (const ads::EADSDatabaseError &) {
        }
    }
    return 0;
}
