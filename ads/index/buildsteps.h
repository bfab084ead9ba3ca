#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>

namespace ads::index {

// Reports how far an index build is, of 2 × records steps: the keys are
// collected record by record (the first half), then written in order (the
// second half, measured in entries). Reports every few thousand steps, on
// the building thread only, so the cost stays next to nothing.
using BuildProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

class BuildSteps {
public:
    BuildSteps(const BuildProgress &report, std::uint64_t records) : report_(report), records_(records) {}

    void collected(std::uint64_t record) const
    {
        if (report_ && (record & (kEvery - 1)) == 0)
            report_(record, 2 * records_);
    }
    void startWriting(std::uint64_t entries)
    {
        entries_ = std::max<std::uint64_t>(entries, 1);
        if (report_)
            report_(records_, 2 * records_);
    }
    void wrote()
    {
        if (report_ && (++written_ & (kEvery - 1)) == 0)
            report_(records_ + std::min(written_, entries_) * records_ / entries_, 2 * records_);
    }
    void finished() const
    {
        if (report_)
            report_(2 * records_, 2 * records_);
    }

private:
    static constexpr std::uint64_t kEvery = 1 << 14;
    const BuildProgress &report_;
    std::uint64_t records_;
    std::uint64_t entries_ = 1;
    std::uint64_t written_ = 0;
};

} // namespace ads::index
