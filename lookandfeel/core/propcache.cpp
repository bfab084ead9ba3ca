/*
 * Turns the bytes of a look file into two key-sorted lists and finds keys in them. FromBytes
 * passes each non-empty line to addLine, which cuts it at "<>" and files it by whether its key
 * holds a ".". sortVectors has to run before the cache is handed out, because Find bisects and
 * depends on that order.
 */
#include "lookandfeel/core/propcache.h"

#include "common/core/stringutils.h"
#include "common/core/win1252.h"
#include "lookandfeel/core/textlines.h"

#include <algorithm>

namespace lookandfeel {

namespace {

// The element split at every "=" as strings are split (a separator at the
// very end adds no empty part): only exactly two parts make a pair, so
// "Margin=" sets nothing while "Round=6=" sets Round.
TPropSubItem pairOf(QStringView element)
{
    const QStringList parts = common::SplitString(QStringLiteral("="), element.toString());
    if (parts.size() != 2)
        return {};
    return {parts[0], parts[1]};
}

bool keyLess(const TPropItem &item, QStringView key)
{
    return QStringView(item.key).compare(key, Qt::CaseSensitive) < 0;
}

} // namespace

TPropCache TPropCache::FromBytes(QByteArrayView bytes)
{
    TPropCache cache;
    for (const QString &line : common::fromWin1252Lines(bytes, true)) {
        if (!line.isEmpty())
            cache.addLine(line);
    }
    cache.sortVectors();
    return cache;
}

void TPropCache::addLine(QStringView line)
{
    static const QString separator = QStringLiteral("<>");
    TPropItem item;
    bool first = true;
    for (QStringView element : line.tokenize(separator)) {
        // "TPanel.Knopf<>Round=7" gives the key "TPanel.Knopf" and one pair; an invalid element
        // still takes its place as an empty pair.
        if (first)
            item.key = element.toString();
        else
            item.pairs.push_back(pairOf(element));
        first = false;
    }
    const int vector = item.key.contains(QLatin1Char('.')) ? 1 : 0;
    items_[vector].push_back(std::move(item));
}

void TPropCache::sortVectors()
{
    for (std::vector<TPropItem> &items : items_) {
        // Stable, so that equal keys stay in file order and lower_bound lands on the earliest; the
        // comparison must agree with keyLess.
        std::stable_sort(items.begin(), items.end(), [](const TPropItem &a, const TPropItem &b) {
            return QStringView(a.key).compare(QStringView(b.key), Qt::CaseSensitive) < 0;
        });
    }
}

const TPropItem *TPropCache::Find(int vector, QStringView key) const
{
    // The mask keeps the index at 0 or 1 for any argument.
    const std::vector<TPropItem> &items = items_[vector & 1];
    const auto found = std::lower_bound(items.begin(), items.end(), key, keyLess);
    if (found == items.end() || found->key != key)
        return nullptr;
    return &*found;
}

} // namespace lookandfeel
