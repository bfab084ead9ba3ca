// Look files of any content: the cache is built, both vectors stay sorted,
// and every key is found again by bisection.
#include "lookandfeel/core/propcache.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto cache = lookandfeel::TPropCache::FromBytes(
        QByteArrayView(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size)));
    for (int vector : {0, 1}) {
        const auto &items = cache.Items(vector);
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (i > 0 && items[i - 1].key > items[i].key)
                std::abort();
            if (cache.Find(vector, items[i].key) == nullptr)
                std::abort();
            if (items[i].key.contains(QLatin1Char('.')) != (vector == 1))
                std::abort();
        }
    }
    return 0;
}
