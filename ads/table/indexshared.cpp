// Helpers that the index files of the engine share: stored definitions, the
// index file lock, the state of a stored tree, stable reads and entry bytes.
#include "ads/table/indexshared.h"

#include "ads/index.h"

#include <fcntl.h>
#include <optional>

namespace ads {

bool fitsSortMemory(std::size_t entrySize, std::uint64_t entries)
{
    return extsort::ExternalSorter::fitsInMemory(entrySize, entries, engineSettings().sortMemory);
}

std::uint32_t effectivePageSize(std::uint32_t pageSize)
{
    // Zero stands for "not given"; other sizes pass through unchecked.
    return pageSize == 0 ? ADS_DEFAULT_INDEX_PAGE_SIZE : pageSize;
}

QString wordLengthProblem(const index::TagDef &def)
{
    if (def.fts.minWordLength < 1 || def.fts.maxWordLength < def.fts.minWordLength)
        return QStringLiteral("die Wortlängen %1 bis %2 sind ungültig.").arg(def.fts.minWordLength).arg(def.fts.maxWordLength);
    // The limit follows from def.pageSize as it stands, so a page size of 0 is not replaced by the
    // default here.
    if (int(def.fts.maxWordLength) > index::maxKeyLength(def.pageSize))
        return QStringLiteral("Wörter bis %1 Zeichen passen nicht in Seiten von %2 Bytes (höchstens %3).")
            .arg(def.fts.maxWordLength).arg(def.pageSize).arg(index::maxKeyLength(def.pageSize));
    return {};
}

index::TagDef storedDefinition(const index::TagDef &definition)
{
    index::TagDef def = definition;
    def.pageSize = effectivePageSize(def.pageSize);
    if (def.fullText)
        def.fts.pageSize = def.pageSize;
    // The mask also drops an ADS_COMPOUND the caller passed; it comes back below only for a tag
    // without a file name of its own.
    def.options &= ADS_UNIQUE | ADS_DESCENDING;
    if (def.fileName.isEmpty())
        def.options |= ADS_COMPOUND;
    return def;
}

// A lock byte of the index file far beyond its data: held for writing while a
// tree changes, taken for reading by a process that waits for such a change.
constexpr off_t kIndexLockByte = off_t(0x7000000000000000LL);

void lockIndexFile(int fd, short type)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = kIndexLockByte;
    lock.l_len = 1;
    // A signal can end the wait with EINTR before the lock is granted, so the call is repeated.
    while (fcntl(fd, F_OFD_SETLKW, &lock) != 0 && errno == EINTR) {
    }
}

TreeState inspect(btree::Tree &tree, std::uint32_t count, QString &why)
{
    // An odd sequence marks a change begun and not ended, so this is tested before anything in the
    // tree is believed.
    if (tree.sequence() & 1u)
        return TreeState::Rebuild;
    try {
        const btree::Control control = tree.control();
        if (control.flags & btree::Control::kDamaged) {
            why = QStringLiteral("der Index ist als beschädigt markiert");
            return TreeState::Damaged;
        }
        // With 100 records in the table, a tree covering 120 is rebuilt, while one covering 80 is
        // only Behind and can be extended.
        if (!(control.flags & btree::Control::kBuilt) || control.covered > count)
            return TreeState::Rebuild;
        tree.load();
        return control.covered < count ? TreeState::Behind : TreeState::Current;
    } catch (const btree::BadPage &bad) {
        why = bad.reason;
        return TreeState::Damaged;
    }
}

// `read` may run up to 17 times, so it must set its results afresh on each run.
void readStable(index::IndexState &state, index::TagKeys &keys, const std::function<void()> &read)
{
    const index::OrderCursor saved = state.cursor;
    for (int attempt = 0;; ++attempt) {
        const std::uint32_t before = keys.tree->sequence();
        std::optional<btree::BadPage> bad;
        try {
            read();
        } catch (const btree::BadPage &page) {
            // Held back until the sequence is compared, since a page caught in mid-change can look
            // damaged too.
            bad = page;
        }
        const bool stable = before == keys.tree->sequence() && !(before & 1u);
        if (stable || attempt == 16) {
            if (bad)
                throw *bad;
            return;
        }
        // The read lock is granted only once the writer has let go; it is given up at once because
        // only the wait matters.
        if (state.area.isFile()) {
            lockIndexFile(state.area.fd(), F_RDLCK);
            lockIndexFile(state.area.fd(), F_UNLCK);
        }
        // Without this a repeated step would start from where the discarded run left the cursor
        // and could skip entries.
        state.cursor = saved;
        keys.tree->load();
    }
}

void putRecord(char *entry, std::size_t at, std::uint32_t record)
{
    // With the highest byte first, comparing bytes orders equal keys by record number: 258 becomes
    // 0, 0, 1, 2.
    entry[at] = char(record >> 24);
    entry[at + 1] = char(record >> 16);
    entry[at + 2] = char(record >> 8);
    entry[at + 3] = char(record);
}

void putRecord(std::string &entry, std::size_t at, std::uint32_t record)
{
    // The string does not grow here, so it must already hold at + 4 bytes.
    putRecord(entry.data(), at, record);
}

void putWords(extsort::ExternalSorter &sorter, const std::string &words, std::size_t n, std::size_t length,
              std::uint32_t record)
{
    for (std::size_t i = 0; i < n; ++i) {
        char *slot = reinterpret_cast<char *>(sorter.next());
        // With a length of 20, the third word is copied from offset 40 and its record number fills
        // bytes 20 to 23 of the slot.
        std::memcpy(slot, words.data() + i * length, length);
        putRecord(slot, length, record);
    }
}

} // namespace ads
