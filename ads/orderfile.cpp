/*
 * Spills a sequence of 32-bit numbers into an unnamed temporary file and hands them back in order,
 * piece by piece. Numbers gather in `pending_`, flush() appends them and counts them in
 * `written_`, and forEachPiece() reads exactly that many. close() must come between writing and
 * reading, because reading goes through the descriptor and does not see what stdio still buffers.
 */
#include "ads/orderfile.h"

#include "ads/mappedfile.h"

#include "common/core/errors.h"
#include "common/core/systemerror.h"

#include <algorithm>
#include <cerrno>

namespace ads {

namespace {

[[noreturn]] void failOrderFile(const QString &what)
{
    // Taken first, since building the message may itself change errno.
    const int error = errno;
    throw common::OrtivoError(QStringLiteral("eine temporäre Reihenfolgedatei kann nicht %1 werden (%2)")
                                  .arg(what, common::SystemErrorText(error)), error);
}

} // namespace

OrderFile::OrderFile() : file_(std::tmpfile())
{
    if (!file_)
        failOrderFile(QStringLiteral("angelegt"));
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
    if (std::fwrite(pending_.data(), sizeof(std::uint32_t), pending_.size(), file_) != pending_.size())
        failOrderFile(QStringLiteral("geschrieben"));
    // Counted only after a complete write, so `written_` never includes numbers whose write
    // failed.
    written_ += pending_.size();
    pending_.clear();
}

void OrderFile::close()
{
    flush();
    if (std::fflush(file_) != 0)
        failOrderFile(QStringLiteral("geschrieben"));
    // Only the buffer is given up here; the file stays open for reading until the destructor.
    pending_.shrink_to_fit();
}

void OrderFile::forEachPiece(const std::function<bool(const std::uint32_t *, std::size_t)> &visit) const
{
    std::vector<std::uint32_t> piece(std::size_t(std::min<std::uint64_t>(written_, kPieceValues)));
    for (std::uint64_t at = 0; at < written_;) {
        const auto n = std::size_t(std::min<std::uint64_t>(written_ - at, kPieceValues));
        errno = EIO; // the reason when the file ends before its numbers do
        if (!readFully(::fileno(file_), piece.data(), n * sizeof(std::uint32_t), at * sizeof(std::uint32_t)))
            failOrderFile(QStringLiteral("gelesen"));
        if (!visit(piece.data(), n))
            return;
        at += n;
    }
}

} // namespace ads
