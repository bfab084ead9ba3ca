#pragma once

#include "settings/bytebuffer.h"

#include <cstddef>
#include <type_traits>

namespace settings {

// A growing array of plain values in a block of ResizeBlock: large arrays
// grow by remapping instead of copying. Grown elements are undefined until
// assigned.
template <typename T>
class PlainVector {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    PlainVector() = default;
    ~PlainVector() { reset(); }
    PlainVector(const PlainVector &) = delete;
    PlainVector &operator=(const PlainVector &) = delete;

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T *data() { return items_; }
    const T *data() const { return items_; }
    T &operator[](std::size_t i) { return items_[i]; }
    const T &operator[](std::size_t i) const { return items_[i]; }
    T *begin() { return items_; }
    T *end() { return items_ + size_; }

    void push_back(const T &item)
    {
        if (size_ == capacity_)
            reserve(capacity_ < 64 ? 64 : capacity_ * 2);
        items_[size_++] = item;
    }

    // Makes room for at least `count` more elements and returns the first.
    T *grow(std::size_t count)
    {
        if (capacity_ - size_ < count)
            reserve(size_ + count > 2 * capacity_ ? size_ + count : 2 * capacity_);
        T *first = items_ + size_;
        size_ += count;
        return first;
    }

    void pop_back() { --size_; }
    void clear() { size_ = 0; }

    void reserve(std::size_t capacity)
    {
        if (capacity <= capacity_)
            return;
        items_ = static_cast<T *>(ResizeBlock(items_, capacity_ * sizeof(T), capacity * sizeof(T)));
        capacity_ = capacity;
    }

    // Gives all memory back.
    void reset()
    {
        ResizeBlock(items_, capacity_ * sizeof(T), 0);
        items_ = nullptr;
        size_ = capacity_ = 0;
    }

private:
    T *items_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

} // namespace settings
