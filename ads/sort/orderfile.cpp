/*
 * Keeps long sequences of 32-bit numbers in temporary files, either as one sequence or dealt into
 * buckets. Appended numbers gather in memory and go to the end of the file a piece at a time.
 * Reading goes by position through the file descriptor, past the stdio buffer, so that buffer must
 * be flushed first: OrderFile does so in close(), BucketedOrder at the start of each read.
 */
#include "ads/sort/orderfile.h"

#include "ads/file/mappedfile.h"

#include "common/core/errors.h"
#include "common/core/systemerror.h"

#include <algorithm>
#include <cerrno>

namespace ads {

namespace {

[[noreturn]] void failOrderFile(const QString &what)
{
    // Taken first, since building the message may change errno.
    const int error = errno;
    throw common::OrtivoError(QStringLiteral("eine temporäre Reihenfolgedatei kann nicht %1 werden (%2)")
                                  .arg(what, common::SystemErrorText(error)), error);
}

std::FILE *newTemporaryFile()
{
    // The system removes this file once it is closed, so the destructors only need fclose.
    std::FILE *file = std::tmpfile();
    if (!file)
        failOrderFile(QStringLiteral("angelegt"));
    return file;
}

void writeNumbers(std::FILE *file, const std::vector<std::uint32_t> &numbers)
{
    if (std::fwrite(numbers.data(), sizeof(std::uint32_t), numbers.size(), file) != numbers.size())
        failOrderFile(QStringLiteral("geschrieben"));
}

// `at` counts numbers, not bytes: 262144 starts at byte 1048576.
void readNumbers(std::FILE *file, std::uint32_t *into, std::size_t n, std::uint64_t at)
{
    errno = EIO; // the reason when the file ends before its numbers do
    if (!readFully(::fileno(file), into, n * sizeof(std::uint32_t), at * sizeof(std::uint32_t)))
        failOrderFile(QStringLiteral("gelesen"));
}

// Numbers that wait for their bucket's next piece, at most this many for all buckets together.
constexpr std::size_t kBucketedPendingValues = std::size_t(1) << 20; // 4 MiB
constexpr std::size_t kSmallestPiece = 4096;

} // namespace

OrderFile::OrderFile() : file_(newTemporaryFile())
{
    pending_.reserve(kPieceValues);
}

OrderFile::~OrderFile()
{
    std::fclose(file_);
}

void OrderFile::flush()
{
    if (pending_.empty())
        return;
    // Counted as written only after the write succeeded; size() is the same before and after.
    writeNumbers(file_, pending_);
    written_ += pending_.size();
    pending_.clear();
}

void OrderFile::close()
{
    flush();
    if (std::fflush(file_) != 0)
        failOrderFile(QStringLiteral("geschrieben"));
    pending_.shrink_to_fit();
}

void OrderFile::forEachPiece(const std::function<bool(const std::uint32_t *, std::size_t)> &visit,
                             std::uint64_t from) const
{
    // Each call has its own buffer, which lets threads read at once. With 600000 numbers from 0,
    // the pieces hold 262144, 262144 and 75712.
    std::vector<std::uint32_t> piece(std::size_t(std::min<std::uint64_t>(written_, kPieceValues)));
    for (std::uint64_t at = from; at < written_;) {
        const auto n = std::size_t(std::min<std::uint64_t>(written_ - at, kPieceValues));
        readNumbers(file_, piece.data(), n, at);
        if (!visit(piece.data(), n))
            return;
        at += n;
    }
}

// 16 buckets get pieces of 65536 numbers; from 256 buckets on, the floor of 4096 holds.
BucketedOrder::BucketedOrder(std::size_t buckets)
    : file_(newTemporaryFile()),
      pieceValues_(std::max(kSmallestPiece, kBucketedPendingValues / std::max<std::size_t>(buckets, 1))),
      pending_(buckets), pieces_(buckets)
{
}

BucketedOrder::~BucketedOrder()
{
    std::fclose(file_);
}

void BucketedOrder::flush(std::size_t bucket)
{
    std::vector<std::uint32_t> &pending = pending_[bucket];
    writeNumbers(file_, pending);
    // Noted before written_ moves on, as the piece starts at the old end.
    pieces_[bucket].push_back({written_, pending.size()});
    written_ += pending.size();
    pending.clear();
}

// A bucket's last numbers may still wait in memory; they come after its pieces.
void BucketedOrder::forEachPiece(std::size_t bucket,
                                 const std::function<bool(const std::uint32_t *, std::size_t)> &visit) const
{
    if (!pieces_[bucket].empty() && std::fflush(file_) != 0)
        failOrderFile(QStringLiteral("geschrieben"));
    std::vector<std::uint32_t> piece;
    for (const Piece &stored : pieces_[bucket]) {
        piece.resize(stored.n);
        readNumbers(file_, piece.data(), stored.n, stored.at);
        // Stopping here also skips the numbers still in memory.
        if (!visit(piece.data(), stored.n))
            return;
    }
    const std::vector<std::uint32_t> &pending = pending_[bucket];
    if (!pending.empty())
        visit(pending.data(), pending.size());
}

} // namespace ads
