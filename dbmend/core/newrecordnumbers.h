#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace dbmend {

// The new record number (from 0) of each old record after a copy that takes
// the records in their order and leaves some out: a record's new number is its
// old one less the records left out before it. Only those are kept, so the map
// takes memory for the records a copy leaves out, not for the table.
class NewRecordNumbers {
public:
    static constexpr std::uint32_t kNotCopied = 0xFFFFFFFFu;

    NewRecordNumbers() = default;
    explicit NewRecordNumbers(std::uint32_t oldRecords) : oldRecords_(oldRecords) {}

    // The old record `old` became record `now`; called in ascending order of
    // `old`. A number that does not follow the rule makes the map name no
    // record at all (the orders it serves are then given up, never misapplied).
    void copied(std::uint32_t old, std::uint32_t now)
    {
        if (old >= oldRecords_ || old < next_ || now != old - std::uint32_t(leftOut_.size()) - (old - next_)) {
            broken_ = true;
            return;
        }
        for (; next_ < old; ++next_)
            leftOut_.push_back(next_);
        next_ = old + 1;
    }
    // Every old record not named by copied() so far was left out.
    void finish()
    {
        for (; next_ < oldRecords_; ++next_)
            leftOut_.push_back(next_);
    }
    std::uint32_t of(std::uint32_t old) const
    {
        if (broken_ || old >= oldRecords_)
            return kNotCopied;
        const auto before = std::lower_bound(leftOut_.begin(), leftOut_.end(), old);
        if (before != leftOut_.end() && *before == old)
            return kNotCopied;
        return old - std::uint32_t(before - leftOut_.begin());
    }
    // Whether every old record kept its number.
    bool keepsEveryNumber() const { return !broken_ && leftOut_.empty(); }

private:
    std::uint32_t oldRecords_ = 0;
    std::uint32_t next_ = 0; // the first old record not yet seen
    std::vector<std::uint32_t> leftOut_;
    bool broken_ = false;
};

} // namespace dbmend
