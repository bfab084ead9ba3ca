/*
 * Opens a file for reading or for replacement and tries again while another process holds it. The
 * constructor repeats TryOpen until it succeeds or the period has run out. For a replacement, one
 * descriptor holds the lock on the old file while another writes a temporary file, or the old file
 * itself if the folder refuses a new one. Commit must follow the last write; the destructor closes
 * what is still open and removes a temporary file that was not renamed.
 */
#include "settings/filestreamex.h"

#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace settings {

namespace {

constexpr std::chrono::milliseconds kRetryPause {10};

int openNoInterrupt(const char *path, int flags, mode_t mode = 0)
{
    int fd;
    do {
        fd = ::open(path, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool lockNoWait(int fd, int operation)
{
    int result;
    do {
        result = ::flock(fd, operation | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

void closeQuietly(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// A symbolic link is kept: the file it points to is the one replaced.
QByteArray resolvedTarget(const QString &fileName)
{
    const QFileInfo info(fileName);
    if (info.isSymLink())
        return QFile::encodeName(info.symLinkTarget());
    return QFile::encodeName(fileName);
}

QByteArray folderOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    if (slash == 0)
        return QByteArrayLiteral("/");
    return path.left(slash);
}

// The name lies in the target's own folder, because a rename cannot cross file systems. Process
// number and counter keep concurrent writers apart: in process 42 the first name for "/x/a.ini" is
// "/x/.a.ini.42-0.tmp". Without a slash the position is -1 and the folder part is empty.
QByteArray temporaryName(const QByteArray &target)
{
    static std::atomic<unsigned> counter {0};
    const qsizetype slash = target.lastIndexOf('/');
    return target.left(slash + 1) + '.' + target.mid(slash + 1) + '.'
        + QByteArray::number(::getpid()) + '-' + QByteArray::number(counter++) + ".tmp";
}

// A rename is sure to outlast a power failure only once the folder is flushed too. Errors are
// ignored, since the new file is already in place by then.
void syncFolder(const QByteArray &folder)
{
    int fd = openNoInterrupt(folder.constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0)
        ::fsync(fd);
    closeQuietly(fd);
}

QString saveFailedText(const QString &fileName)
{
    return QStringLiteral("Datei %1 kann nicht gespeichert werden").arg(fileName);
}

} // namespace

TFileStreamEx::TFileStreamEx(const QString &fileName, StreamMode mode,
                             std::chrono::milliseconds retryPeriod)
    : fileName_(fileName), target_(resolvedTarget(fileName)), mode_(mode)
{
    if (TryOpen())
        return;
    // The clock starts after the first failure and is checked only after a further attempt, so
    // even a period of zero gives two attempts. Every kind of failure is retried, including a
    // missing file when reading.
    const auto firstFailure = std::chrono::steady_clock::now();
    for (;;) {
        std::this_thread::sleep_for(kRetryPause);
        if (TryOpen())
            return;
        if (std::chrono::steady_clock::now() - firstFailure > retryPeriod)
            break;
    }
    const QString text = mode == StreamMode::Create
        ? QStringLiteral("Datei %1 kann nicht erstellt werden")
        : QStringLiteral("Datei %1 kann nicht geöffnet werden");
    throw EFCreateError(text.arg(fileName));
}

TFileStreamEx::~TFileStreamEx()
{
    CloseAll();
}

// A failed attempt must leave nothing open or on disk: the next one starts afresh, and no
// destructor runs when the constructor throws.
bool TFileStreamEx::TryOpen()
{
    if (mode_ == StreamMode::OpenRead) {
        fd_ = openNoInterrupt(target_.constData(), O_RDONLY);
        if (fd_ >= 0 && lockNoWait(fd_, LOCK_SH))
            return true;
        closeQuietly(fd_);
        return false;
    }
    if (TryLockTarget() && (TryCreateTemporary() || TryOpenInPlace()))
        return true;
    CloseAll();
    return false;
}

// The old file is locked so that no reader sees it while it is being replaced
// and no second writer replaces it at the same time. A missing file needs no lock.
bool TFileStreamEx::TryLockTarget()
{
    lockFd_ = openNoInterrupt(target_.constData(), O_RDONLY);
    // A file that may be written but not read can still be locked through a write descriptor.
    if (lockFd_ < 0)
        lockFd_ = openNoInterrupt(target_.constData(), O_WRONLY);
    if (lockFd_ < 0)
        return errno == ENOENT;
    return lockNoWait(lockFd_, LOCK_EX);
}

bool TFileStreamEx::TryCreateTemporary()
{
    temporary_ = temporaryName(target_);
    fd_ = openNoInterrupt(temporary_.constData(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd_ < 0) {
        // TryOpenInPlace decides by this errno, so clearing the name must not disturb it.
        const int error = errno;
        temporary_.clear();
        errno = error;
        return false;
    }
    struct stat old;
    if (lockFd_ >= 0 && ::fstat(lockFd_, &old) == 0) {
        ::fchmod(fd_, old.st_mode & 07777);
        // If the owner cannot be taken over, the set-id and sticky bits are dropped (04755 becomes
        // 0755), so that they do not take effect for a different owner.
        if (::fchown(fd_, old.st_uid, old.st_gid) != 0)
            ::fchmod(fd_, old.st_mode & 0777);
    }
    return true;
}

// A folder that may not be written, holding a file that may: the file is
// overwritten in place and cut to length on commit. Only here can a crash
// during the save leave a mixture of old and new text.
bool TFileStreamEx::TryOpenInPlace()
{
    if (errno != EACCES || lockFd_ < 0)
        return false;
    // Opened without truncation: old text stays until it is overwritten, and CommitInPlace cuts
    // off the rest.
    fd_ = openNoInterrupt(target_.constData(), O_WRONLY);
    inPlace_ = fd_ >= 0;
    return inPlace_;
}

// Works from any half-open state, because descriptors of -1 and an empty name are skipped. The
// lock is released last, after the temporary file is gone.
void TFileStreamEx::CloseAll()
{
    closeQuietly(fd_);
    if (!temporary_.isEmpty())
        ::unlink(temporary_.constData());
    temporary_.clear();
    closeQuietly(lockFd_);
    inPlace_ = false;
}

std::size_t TFileStreamEx::Read(void *buffer, std::size_t count)
{
    auto *bytes = static_cast<char *>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = ::read(fd_, bytes + done, count - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return 0;
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

std::size_t TFileStreamEx::Write(const void *buffer, std::size_t count)
{
    const auto *bytes = static_cast<const char *>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t put = ::write(fd_, bytes + done, count - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return 0;
        done += static_cast<std::size_t>(put);
    }
    return done;
}

ByteBuffer TFileStreamEx::ReadToEnd()
{
    struct stat info;
    const off_t position = ::lseek(fd_, 0, SEEK_CUR);
    std::size_t expected = 0;
    if (::fstat(fd_, &info) == 0 && position >= 0 && info.st_size > position)
        expected = static_cast<std::size_t>(info.st_size - position);
    ByteBuffer text(expected);
    std::size_t size = Read(text.data(), expected);
    // The file may have grown since it was measured.
    char chunk[65536];
    while (std::size_t got = Read(chunk, sizeof chunk)) {
        text.resize(size + got);
        std::memcpy(text.data() + size, chunk, got);
        size += got;
    }
    // The file may also have shrunk since it was measured, so the buffer is cut to the bytes
    // really read.
    text.resize(size);
    return text;
}

void TFileStreamEx::SetSize(std::int64_t size)
{
    if (::ftruncate(fd_, size) != 0 || ::lseek(fd_, size, SEEK_SET) < 0)
        throw common::EInOutError(QStringLiteral("Die Größe der Datei %1 kann nicht gesetzt werden")
                                      .arg(fileName_),
                                  errno);
}

void TFileStreamEx::Commit()
{
    if (inPlace_) {
        CommitInPlace();
        return;
    }
    if (mode_ != StreamMode::Create || temporary_.isEmpty())
        return;
    // The data must reach the disk before the rename, or a crash could leave the target's name on
    // an incomplete file. The error is saved because close may overwrite errno.
    const bool synced = ::fdatasync(fd_) == 0;
    const int syncError = errno;
    const bool closed = ::close(fd_) == 0;
    // Given up even when close fails, so that CloseAll cannot close a number already handed out
    // again.
    fd_ = -1;
    if (!synced || !closed)
        throw common::EInOutError(saveFailedText(fileName_), synced ? errno : syncError);
    if (::rename(temporary_.constData(), target_.constData()) != 0)
        throw common::EInOutError(saveFailedText(fileName_), errno);
    // The temporary name no longer exists. Clearing it keeps CloseAll from unlinking it and makes
    // a second Commit do nothing.
    temporary_.clear();
    syncFolder(folderOf(target_));
    closeQuietly(lockFd_);
}

void TFileStreamEx::CommitInPlace()
{
    // The write position is the new length: 80 bytes written over a file of 100 leave 80.
    const off_t end = ::lseek(fd_, 0, SEEK_CUR);
    const bool done = end >= 0 && ::ftruncate(fd_, end) == 0 && ::fdatasync(fd_) == 0;
    const int error = errno;
    CloseAll();
    if (!done)
        throw common::EInOutError(saveFailedText(fileName_), error);
}

} // namespace settings
