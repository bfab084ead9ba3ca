#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

namespace ads {

// A long order of numbers (record numbers or entry positions) in a temporary
// file: written once front to back, then read front to back as often as
// needed, so that an order of any length takes a fixed amount of memory.
// A file that cannot be made, written or read raises common::OrtivoError.
class OrderFile {
public:
    OrderFile();
    ~OrderFile();
    OrderFile(const OrderFile &) = delete;
    OrderFile &operator=(const OrderFile &) = delete;

    void append(std::uint32_t value)
    {
        pending_.push_back(value);
        if (pending_.size() == kPieceValues)
            flush();
    }
    // Ends the writing; the order can be read from then on.
    void close();
    std::uint64_t size() const { return written_ + pending_.size(); }
    // Hands out the numbers from the `from`th on in pieces, front to back,
    // until `visit` answers false. Threads may read the order at once.
    void forEachPiece(const std::function<bool(const std::uint32_t *values, std::size_t n)> &visit,
                      std::uint64_t from = 0) const;

private:
    static constexpr std::size_t kPieceValues = std::size_t(1) << 18; // 1 MiB
    void flush();
    std::FILE *file_ = nullptr;
    std::vector<std::uint32_t> pending_;
    std::uint64_t written_ = 0;
};

// The numbers of an order dealt into buckets, each bucket keeping them in the
// order they came, in one temporary file of pieces: a pass that wants one
// bucket reads only its own numbers. The numbers waiting to be written take
// 4 MiB at most for up to 256 buckets, and 16 KiB per bucket beyond. A file
// that cannot be made, written or read raises common::OrtivoError.
class BucketedOrder {
public:
    explicit BucketedOrder(std::size_t buckets);
    ~BucketedOrder();
    BucketedOrder(const BucketedOrder &) = delete;
    BucketedOrder &operator=(const BucketedOrder &) = delete;

    std::size_t buckets() const { return pending_.size(); }
    void append(std::size_t bucket, std::uint32_t value)
    {
        std::vector<std::uint32_t> &pending = pending_[bucket];
        pending.push_back(value);
        if (pending.size() == pieceValues_)
            flush(bucket);
    }
    // Hands out a bucket's numbers in pieces, front to back, until `visit`
    // answers false.
    void forEachPiece(std::size_t bucket,
                      const std::function<bool(const std::uint32_t *values, std::size_t n)> &visit) const;

private:
    struct Piece {
        std::uint64_t at; // in numbers from the file's start
        std::size_t n;
    };
    void flush(std::size_t bucket);
    std::FILE *file_ = nullptr;
    std::size_t pieceValues_;
    std::vector<std::vector<std::uint32_t>> pending_;
    std::vector<std::vector<Piece>> pieces_;
    std::uint64_t written_ = 0;
};

} // namespace ads
