#include "dbmend/core/newrecordnumbers.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using dbmend::NewRecordNumbers;
constexpr std::uint32_t kGone = NewRecordNumbers::kNotCopied;

// The new number of every old record, for copies that leave records out at
// the start, in the middle, at the end (also records the copy never reached),
// and for a copy that breaks the rule of consecutive new numbers.
TEST(NewRecordNumbers, EveryOldRecordGetsTheNumberTheCopyGaveIt)
{
    struct Case {
        const char *what;
        std::uint32_t oldRecords;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> copies; // old, new
        std::vector<std::uint32_t> expected;
        bool kept;
    } const cases[] = {
        {"nothing left out", 4, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}, {0, 1, 2, 3}, true},
        {"the first left out", 4, {{1, 0}, {2, 1}, {3, 2}}, {kGone, 0, 1, 2}, false},
        {"two in the middle left out", 6, {{0, 0}, {3, 1}, {4, 2}, {5, 3}}, {0, kGone, kGone, 1, 2, 3}, false},
        {"the last records never reached", 5, {{0, 0}, {1, 1}}, {0, 1, kGone, kGone, kGone}, false},
        {"an empty table", 0, {}, {}, true},
        {"a new number out of step", 3, {{0, 0}, {1, 5}, {2, 6}}, {kGone, kGone, kGone}, false},
        {"an old record twice", 3, {{0, 0}, {0, 1}, {2, 2}}, {kGone, kGone, kGone}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        NewRecordNumbers numbers(c.oldRecords);
        for (const auto &[old, now] : c.copies)
            numbers.copied(old, now);
        numbers.finish();
        std::vector<std::uint32_t> got;
        for (std::uint32_t old = 0; old < c.oldRecords; ++old)
            got.push_back(numbers.of(old));
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(numbers.of(c.oldRecords), kGone);
        EXPECT_EQ(numbers.keepsEveryNumber(), c.kept);
    }
}

} // namespace
