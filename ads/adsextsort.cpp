/*
 * Collects fixed-size byte entries and hands them out in memcmp order, going through temporary
 * files when they outgrow memory. The caller fills the slot each next() returns; when the buffer
 * holds capacity_ entries, the following next() sorts it and writes it out as a run. finish() then
 * either sorts and hands out the buffer alone, or spills the rest and merges the runs through one
 * RunReader each. Sorting moves small items that carry an entry's first 20 bytes and its index, so
 * the entries themselves stay in place.
 */
#include "ads/adsextsort.h"

#include <algorithm>
#include <cstring>
#include <queue>
#include <stdexcept>

namespace ads::extsort {

namespace {

// Eight bytes of an entry from `from` on as a number that sorts like the bytes.
std::uint64_t prefixOf(const std::uint8_t *entry, std::size_t size, std::size_t from)
{
    // The byte swap turns a little-endian load into a number whose highest byte is the entry's
    // first. Past the end zeros fill up: with size 10 and from 8, two real bytes are followed by
    // six zeros.
    if (from + 8 <= size) {
        std::uint64_t word;
        std::memcpy(&word, entry + from, 8);
        return __builtin_bswap64(word);
    }
    std::uint64_t prefix = 0;
    for (std::size_t i = from; i < from + 8; ++i)
        prefix = (prefix << 8) | (i < size ? entry[i] : 0);
    return prefix;
}

// One spilled run read back entry by entry through a large buffer.
class RunReader {
public:
    RunReader(std::FILE *file, std::size_t entrySize) : file_(file), entrySize_(entrySize)
    {
        std::rewind(file_);
        // Rounded down to whole entries so none straddles two reads: 24-byte entries give 43690 *
        // 24 = 1048560 bytes.
        buffer_.resize(std::max<std::size_t>(entrySize, std::size_t(1) << 20) / entrySize * entrySize);
        advance();
    }
    const std::uint8_t *current() const { return at_ < filled_ ? buffer_.data() + at_ : nullptr; }
    void advance()
    {
        if (at_ + entrySize_ < filled_) {
            at_ += entrySize_;
            return;
        }
        // Refilling overwrites the buffer, so a pointer from current() ends with advance(). At the
        // end of the run filled_ becomes 0 and current() answers null.
        filled_ = std::fread(buffer_.data(), 1, buffer_.size(), file_) / entrySize_ * entrySize_;
        at_ = 0;
    }

private:
    std::FILE *file_;
    std::size_t entrySize_;
    std::vector<std::uint8_t> buffer_;
    std::size_t filled_ = 0;
    std::size_t at_ = 0;
};

} // namespace

ExternalSorter::ExternalSorter(std::size_t entrySize, std::size_t memoryBudget)
    : entrySize_(entrySize), capacity_(std::max<std::size_t>(memoryBudget / (entrySize + sizeof(Item)), 1024))
{
}

ExternalSorter::~ExternalSorter()
{
    for (std::FILE *run : runs_)
        std::fclose(run);
}

void ExternalSorter::reserve(std::size_t entries)
{
    buffer_.reserve(std::min(entries, capacity_) * entrySize_);
}

std::uint8_t *ExternalSorter::next()
{
    // Spilling or growing here reuses or moves the buffer, so a slot must be filled before the
    // next call and not kept beyond it.
    if (count_ == capacity_)
        spill();
    if (buffer_.size() < (count_ + 1) * entrySize_)
        buffer_.resize(std::min(capacity_, std::max<std::size_t>(count_ * 2, 4096)) * entrySize_);
    return buffer_.data() + (count_++) * entrySize_;
}

void ExternalSorter::sortBuffer()
{
    order_.resize(count_);
    for (std::size_t i = 0; i < count_; ++i) {
        const std::uint8_t *entry = buffer_.data() + i * entrySize_;
        order_[i] = {{prefixOf(entry, entrySize_, 0), prefixOf(entry, entrySize_, 8)},
                     std::uint32_t(prefixOf(entry, entrySize_, 16) >> 32), std::uint32_t(i)};
    }
    const std::uint8_t *base = buffer_.data();
    const std::size_t size = entrySize_;
    std::sort(order_.begin(), order_.end(), [base, size](const Item &a, const Item &b) {
        if (a.prefix[0] != b.prefix[0])
            return a.prefix[0] < b.prefix[0];
        if (a.prefix[1] != b.prefix[1])
            return a.prefix[1] < b.prefix[1];
        if (a.tail != b.tail)
            return a.tail < b.tail;
        // Bytes 0 to 19 are equal here, so only longer entries need their remainder compared.
        return size > 20
               && std::memcmp(base + std::size_t(a.index) * size + 20, base + std::size_t(b.index) * size + 20, size - 20) < 0;
    });
}

void ExternalSorter::spill()
{
    sortBuffer();
    std::FILE *run = std::tmpfile();
    if (!run)
        throw std::runtime_error("temporary sort file cannot be created");
    // Stored before the first write, so the destructor closes the file if a write below raises.
    runs_.push_back(run);
    std::vector<std::uint8_t> out;
    out.reserve(std::size_t(1) << 20);
    for (const Item &item : order_) {
        const std::uint8_t *entry = buffer_.data() + std::size_t(item.index) * entrySize_;
        out.insert(out.end(), entry, entry + entrySize_);
        if (out.size() >= (std::size_t(1) << 20)) {
            if (std::fwrite(out.data(), 1, out.size(), run) != out.size())
                throw std::runtime_error("temporary sort file cannot be written");
            out.clear();
        }
    }
    if (!out.empty() && std::fwrite(out.data(), 1, out.size(), run) != out.size())
        throw std::runtime_error("temporary sort file cannot be written");
    if (std::fflush(run) != 0)
        throw std::runtime_error("temporary sort file cannot be written");
    count_ = 0;
    order_.clear();
}

void ExternalSorter::finish(const std::function<void(const std::uint8_t *)> &sink)
{
    if (runs_.empty()) {
        sortBuffer();
        for (const Item &item : order_)
            sink(buffer_.data() + std::size_t(item.index) * entrySize_);
    } else {
        if (count_ > 0)
            spill();
        // Every entry is in a run now; the sort memory is released before each reader allocates
        // its own buffer.
        std::vector<std::uint8_t>().swap(buffer_);
        std::vector<Item>().swap(order_);
        std::vector<RunReader> readers;
        readers.reserve(runs_.size());
        for (std::FILE *run : runs_)
            readers.emplace_back(run, entrySize_);
        const std::size_t size = entrySize_;
        const auto greater = [&readers, size](std::size_t a, std::size_t b) {
            return std::memcmp(readers[a].current(), readers[b].current(), size) > 0;
        };
        // The reversed comparison puts the smallest current entry on top.
        std::priority_queue<std::size_t, std::vector<std::size_t>, decltype(greater)> heap(greater);
        for (std::size_t i = 0; i < readers.size(); ++i)
            if (readers[i].current())
                heap.push(i);
        while (!heap.empty()) {
            const std::size_t i = heap.top();
            // A reader leaves the heap before it advances, because the heap compares through
            // current(), which must neither change nor turn null for a queued reader.
            heap.pop();
            sink(readers[i].current());
            readers[i].advance();
            if (readers[i].current())
                heap.push(i);
        }
        for (std::FILE *run : runs_)
            std::fclose(run);
        // Keeps the destructor from closing the runs a second time.
        runs_.clear();
    }
    count_ = 0;
    order_.clear();
}

} // namespace ads::extsort
