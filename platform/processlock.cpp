/*
 * Locks a whole file through its open file description and writes the process id into it only once
 * the lock is held. The stored descriptor doubles as the state: non-negative means held, and
 * closing it frees the lock.
 */
#include "platform/processlock.h"

#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

// Start and length stay zero, which covers the file to its end however far it grows; open file
// description locks also require l_pid to be 0.
struct flock wholeFile(short type)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    return lock;
}

// Gives 0 for an empty file, as when the holder has locked it but not yet written its id.
long readHolder(int fd)
{
    char text[32] = {};
    const ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
    return got > 0 ? std::strtol(text, nullptr, 10) : 0;
}

} // namespace

ProcessLock::~ProcessLock()
{
    release();
}

ProcessLock::Outcome ProcessLock::tryLock(const QString &path)
{
    release();
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        error_ = errno;
        return Outcome::Failed;
    }
    struct flock lock = wholeFile(F_WRLCK);
    if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        // Saved at once, since reading the holder and closing the file may overwrite errno.
        const int reason = errno;
        holder_ = readHolder(fd);
        ::close(fd);
        if (reason == EAGAIN || reason == EACCES)
            return Outcome::HeldElsewhere;
        error_ = reason;
        return Outcome::Failed;
    }
    const QByteArray pid = QByteArray::number(qlonglong(::getpid())) + '\n';
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.constData(), size_t(pid.size()), 0) != pid.size()) {
        error_ = errno;
        ::close(fd);
        return Outcome::Failed;
    }
    fd_ = fd;
    return Outcome::Taken;
}

void ProcessLock::release()
{
    if (fd_ < 0)
        return;
    // Has to come before the close: afterwards another process may already have locked the file
    // and written its own id.
    [[maybe_unused]] const int cleared = ::ftruncate(fd_, 0); // no holder named once it is free
    ::close(fd_);
    fd_ = -1;
}

} // namespace platform
