// Feeds arbitrary bytes to the base-list reader: it must never crash, hang or
// read past its bounds, and every entry it returns must be bounded in size.
#include "dbmend/core/baselist.h"

#include <QBuffer>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QStringList entries;
    dbmend::ReadBaseListEntries(buffer, entries, true);
    for (const QString &entry : entries) {
        if (entry.size() > dbmend::kMaxBaseListEntryBytes + 1)
            std::abort();
    }
    return 0;
}
