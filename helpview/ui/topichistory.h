#pragma once

#include <cstddef>
#include <deque>
#include <optional>

// The topics the reader has seen, for going back and forward as in a
// browser: showing a topic drops whatever lay ahead of the current one and
// adds it; when more than the capacity are kept, the oldest is forgotten.
// Showing the current topic again adds nothing. No widgets: an entry is
// whatever the window identifies a topic by.
namespace helpview {

template <typename Entry>
class TopicHistory {
public:
    static constexpr std::size_t kDefaultCapacity = 100;

    explicit TopicHistory(std::size_t capacity = kDefaultCapacity) : capacity_(capacity < 1 ? 1 : capacity) {}

    void Visit(const Entry &entry)
    {
        if (!entries_.empty() && entries_[current_] == entry)
            return;
        if (!entries_.empty())
            entries_.erase(entries_.begin() + std::ptrdiff_t(current_) + 1, entries_.end());
        entries_.push_back(entry);
        if (entries_.size() > capacity_)
            entries_.pop_front();
        current_ = entries_.size() - 1;
    }

    bool CanGoBack() const { return current_ > 0; }
    bool CanGoForward() const { return current_ + 1 < entries_.size(); }

    // The entry before or after the current one, which becomes current; none at an end.
    std::optional<Entry> Back()
    {
        if (!CanGoBack())
            return std::nullopt;
        return entries_[--current_];
    }
    std::optional<Entry> Forward()
    {
        if (!CanGoForward())
            return std::nullopt;
        return entries_[++current_];
    }

    std::optional<Entry> Current() const
    {
        if (entries_.empty())
            return std::nullopt;
        return entries_[current_];
    }
    std::size_t size() const { return entries_.size(); }
    void Clear()
    {
        entries_.clear();
        current_ = 0;
    }

private:
    std::deque<Entry> entries_;
    std::size_t current_ = 0;
    std::size_t capacity_;
};

} // namespace helpview
