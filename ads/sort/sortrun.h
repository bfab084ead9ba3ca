#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The sorted runs an external sort spills, in temporary files.
namespace ads::extsort {

// One sorted run. Its entries lie in blocks of kBlockEntries; within a block
// each entry keeps only what differs from the one before it: the bytes after
// their common start, with a trailing stretch of one repeated byte (the
// blanks or zero bytes that pad a key) as a count. The last four bytes (an
// index entry's record number) are stored as they are. A block's first entry
// is whole, so that any block can be read on its own. A file that cannot be
// made, written or read raises common::OrtivoError.
class RunFile {
public:
    static constexpr std::size_t kBlockEntries = 128;

    explicit RunFile(std::size_t entrySize);
    ~RunFile();
    RunFile(const RunFile &) = delete;
    RunFile &operator=(const RunFile &) = delete;

    // Entries must come in ascending order for the run to be short, but any
    // order is stored faithfully.
    void add(const std::uint8_t *entry);
    // Ends the writing; the run can be read from then on.
    void finish();
    std::uint64_t entries() const { return entries_; }
    std::size_t entrySize() const { return entrySize_; }
    // Copies entry `rank` (from 0) into `out`.
    void entryAt(std::uint64_t rank, std::uint8_t *out) const;

private:
    friend class RunStretch;
    void flush();
    // Reads the whole blocks [first, end) into `into`.
    void readBlocks(std::uint64_t first, std::uint64_t end, std::vector<std::uint8_t> &into) const;
    std::size_t entrySize_;
    int fd_ = -1;
    std::uint64_t entries_ = 0;
    std::uint64_t written_ = 0;               // bytes in the file
    std::vector<std::uint64_t> blockStarts_; // where each block begins, and last where the run ends
    std::vector<std::uint8_t> pending_; // the write buffer, filled up to pendingBytes_
    std::size_t pendingBytes_ = 0;
    std::vector<std::uint8_t> previous_;
};

// A stretch [first, end) of the entries of a finished run, read back entry by
// entry through a buffer of its own with pread, so that several threads can
// read different stretches of one run at once. The buffer holds up to
// `bufferBytes` of whole blocks (at least one).
class RunStretch {
public:
    static constexpr std::size_t kLargestBuffer = std::size_t(512) << 10;
    RunStretch(const RunFile &run, std::uint64_t first, std::uint64_t end, std::size_t bufferBytes = kLargestBuffer);
    // The entry at hand; null once the stretch is through.
    const std::uint8_t *current() const { return left_ > 0 ? entry_.data() : nullptr; }
    void advance();

private:
    void decodeNext();
    const RunFile &run_;
    std::size_t bufferBytes_;
    std::uint64_t nextBlock_;
    std::uint64_t left_; // entries still to hand out, the one at hand included
    std::vector<std::uint8_t> buffer_;
    std::size_t at_ = 0;
    std::vector<std::uint8_t> entry_;
};

} // namespace ads::extsort
