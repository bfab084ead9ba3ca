#pragma once

#include "ads/index/btree.h"
#include "ads/index/indexfile.h"
#include "ads/sort/extsort.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// What the engine's index code shares between its files; not part of the
// engine's interface.
namespace ads {

// Below this many records (or entries) a second thread for the keys or the
// leaves costs more than it saves.
constexpr std::uint32_t kTwoThreadScanMinimum = 1u << 16;

// Whether `entries` entries of `entrySize` bytes sort in the engine's sort
// memory without spilling runs.
bool fitsSortMemory(std::size_t entrySize, std::uint64_t entries);

std::uint32_t effectivePageSize(std::uint32_t pageSize);
// Why the word lengths of a full-text definition cannot be used (empty when they can).
QString wordLengthProblem(const index::TagDef &def);
// A definition as it is stored: the default page size filled in and only the
// options a stored definition keeps.
index::TagDef storedDefinition(const index::TagDef &definition);

// Takes (F_WRLCK, F_RDLCK) or gives up (F_UNLCK) the index file's change lock,
// waiting for it.
void lockIndexFile(int fd, short type);

enum class TreeState { Current, Behind, Rebuild, Damaged };
// The state of a stored tree for a table of `count` records; `why` says what
// is damaged.
TreeState inspect(btree::Tree &tree, std::uint32_t count, QString &why);

// Runs `read` over the tree of `keys`. When another process changed the tree
// meanwhile (its sequence moved or is odd), waits for that change to end and
// reads again from the same cursor, so a page caught in the middle of a change
// is neither believed nor taken for damage. A BadPage of an unchanged tree is
// real damage and goes to the caller.
void readStable(index::IndexState &state, index::TagKeys &keys, const std::function<void()> &read);

// Writes a record number big-endian behind the key bytes of an entry.
void putRecord(char *entry, std::size_t at, std::uint32_t record);
void putRecord(std::string &entry, std::size_t at, std::uint32_t record);
// Puts a record's `n` full-text words (each `length` bytes, one after another
// in `words`) into the sorter as entries.
void putWords(extsort::ExternalSorter &sorter, const std::string &words, std::size_t n, std::size_t length,
              std::uint32_t record);

} // namespace ads
