// Comma text: any bytes parse without harm, and any list of items without a
// zero character reads back unchanged from its comma text.
#include "settings/formsetup.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    FuzzedDataProvider data(bytes, size);
    const QString text = QString::fromLatin1(data.ConsumeRandomLengthString(200));
    settings::ParseCommaText(text);
    QStringList items;
    while (data.remaining_bytes() > 0 && items.size() < 20) {
        QString item = QString::fromLatin1(data.ConsumeRandomLengthString(20));
        item.remove(QChar(0));
        items.append(item);
    }
    if (settings::ParseCommaText(settings::CommaText(items)) != items)
        std::abort();
    return 0;
}
