// Feeds arbitrary bytes to the transfer-journal reader: it must never crash or
// accept a name with a folder part, and what it accepts must come back the
// same after writing it out and reading it again.
#include "ads/journal/transferjournal.h"
#include "common/core/errors.h"

#include <cstdint>
#include <cstdlib>

namespace {

bool plain(const QString &name)
{
    return !name.isEmpty() && !name.contains('/') && name != "." && name != "..";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    ads::TTransferPlan plan;
    try {
        plan = ads::ParseTransferJournal(bytes);
    } catch (const common::OrtivoError &) {
        return 0;
    }
    for (const QString &name : plan.removals)
        if (!plain(name))
            std::abort();
    for (const auto &[staged, target] : plan.renames)
        if (!plain(staged) || !plain(target))
            std::abort();
    const ads::TTransferPlan again = ads::ParseTransferJournal(ads::TransferJournalText(plan));
    if (again.removals != plan.removals || again.renames != plan.renames || again.identities != plan.identities)
        std::abort();
    return 0;
}
