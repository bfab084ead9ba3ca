/*
 * Writes a file under a temporary name in the target's own folder and gives it the real name only
 * when the content is complete. A SaveFile is constructed, takes write() calls and is finished by
 * one commit(); destroyed without it, it removes the temporary file. For the time between,
 * RemovedOnInterrupt enters the path in a static table that the signal handler reads, so an
 * interrupted program cleans up too. Failures of the system calls are thrown with their errno,
 * except in writeAll, which returns false and leaves errno to its caller.
 */
#include "savefile.h"

#include "common/core/errors.h"
#include "common/core/systemerror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tools {

namespace {

// The permissions an ordinary new file gets: read and write for everyone
// the user's file creation mask allows.
mode_t newFileMode()
{
    // The mask can only be read by setting it, so it is set to 0 and put back at once. A mask of
    // 022 gives 0644, where mkostemp alone would leave the file at 0600.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// Fixed arrays, because a signal handler must not allocate memory or take locks.
constexpr int kInterruptSlots = 4;
char interruptPaths[kInterruptSlots][PATH_MAX];
volatile sig_atomic_t interruptSlotUsed[kInterruptSlots];

// After the cleanup the default action is restored and the signal raised again, so the program
// still ends by that signal and its parent sees so.
extern "C" void removeAndEnd(int signal)
{
    for (int i = 0; i < kInterruptSlots; ++i) {
        if (interruptSlotUsed[i])
            ::unlink(interruptPaths[i]);
    }
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

void catchInterrupts()
{
    static bool caught = false;
    if (caught)
        return;
    caught = true;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction action {};
        action.sa_handler = removeAndEnd;
        ::sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
    }
}

} // namespace

InterruptsHeld::InterruptsHeld()
{
    sigset_t held;
    ::sigemptyset(&held);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaddset(&held, signal);
    ::sigprocmask(SIG_BLOCK, &held, &before_);
}

InterruptsHeld::~InterruptsHeld()
{
    ::sigprocmask(SIG_SETMASK, &before_, nullptr);
}

RemovedOnInterrupt::RemovedOnInterrupt(const QByteArray &path)
{
    // A path that is too long, or one that finds no free slot, is not entered; saving works all
    // the same, only without removal on interrupt.
    if (path.size() >= PATH_MAX)
        return;
    for (int i = 0; i < kInterruptSlots; ++i) {
        if (interruptSlotUsed[i])
            continue;
        // The path is copied before the slot is marked used, so the handler does not meet half a
        // path.
        std::memcpy(interruptPaths[i], path.constData(), std::size_t(path.size()) + 1);
        interruptSlotUsed[i] = 1;
        slot_ = i;
        catchInterrupts();
        return;
    }
}

RemovedOnInterrupt::~RemovedOnInterrupt()
{
    if (slot_ >= 0)
        interruptSlotUsed[slot_] = 0;
}

SaveFile::SaveFile(const QString &path) : path_(QFileInfo(path).absoluteFilePath())
{
    const QFileInfo info(path_);
    temporary_ = QFile::encodeName(info.dir().filePath(QStringLiteral(".%1-XXXXXX").arg(info.fileName())));
    // Holds the signals back until the new file is entered in the table; one arriving in between
    // would otherwise leave it behind.
    const InterruptsHeld held;
    fd_ = ::mkostemp(temporary_.data(), O_CLOEXEC);
    if (fd_ < 0) {
        const int error = errno;
        throw common::OrtivoError(QStringLiteral("Die Datei %1 kann nicht angelegt werden: %2.")
                                      .arg(path_, common::SystemErrorText(error)), error);
    }
    removedOnInterrupt_ = std::make_unique<RemovedOnInterrupt>(temporary_);
    ::fchmod(fd_, newFileMode());
}

SaveFile::~SaveFile()
{
    if (fd_ >= 0)
        ::close(fd_);
    if (!temporary_.isEmpty())
        ::unlink(temporary_.constData());
}

void SaveFile::fail(int error) const
{
    throw common::OrtivoError(QStringLiteral("Die Datei %1 kann nicht geschrieben werden: %2.")
                                  .arg(path_, common::SystemErrorText(error)), error);
}

void SaveFile::write(const QByteArray &bytes)
{
    if (!writeAll(fd_, bytes.constData(), std::size_t(bytes.size())))
        fail(errno);
}

void SaveFile::commit(bool replace)
{
    // The data must be on disk before the rename, or a crash could leave the real name on an
    // incomplete file.
    if (::fsync(fd_) != 0)
        fail(errno);
    const int fd = fd_;
    // Cleared before close(), so the destructor does not close the same number again if this
    // fails.
    fd_ = -1;
    if (::close(fd) != 0)
        fail(errno);
    const QByteArray target = QFile::encodeName(path_);
    // Without replace, an existing target makes the rename itself fail, which leaves no gap
    // between a test and the rename.
    const int renamed = replace ? std::rename(temporary_.constData(), target.constData())
                                : ::renameat2(AT_FDCWD, temporary_.constData(), AT_FDCWD, target.constData(),
                                              RENAME_NOREPLACE);
    if (renamed != 0)
        fail(errno);
    removedOnInterrupt_.reset();
    temporary_.clear();
}

void saveFile(const QString &path, const QByteArray &content, bool replace)
{
    SaveFile file(path);
    file.write(content);
    file.commit(replace);
}

void createFolders(const QString &path)
{
    QString folder;
    for (const QString &part : QDir::cleanPath(QDir(path).absolutePath()).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        folder += QLatin1Char('/') + part;
        const QByteArray name = QFile::encodeName(folder);
        struct stat status {};
        if (::stat(name.constData(), &status) == 0) {
            if (S_ISDIR(status.st_mode))
                continue;
            throw common::OrtivoError(QStringLiteral("Der Ordner %1 kann nicht angelegt werden: dort liegt eine Datei "
                                                     "dieses Namens.").arg(folder));
        }
        // EEXIST is accepted because another process may have created the folder since the stat()
        // call.
        if (::mkdir(name.constData(), 0777) == 0 || errno == EEXIST)
            continue;
        const int error = errno;
        throw common::OrtivoError(QStringLiteral("Der Ordner %1 kann nicht angelegt werden: %2.")
                                      .arg(folder, common::SystemErrorText(error)), error);
    }
}

bool writeAll(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes sets no errno, so one is supplied for the caller's message.
        if (written == 0)
            errno = ENOSPC;
        if (written <= 0)
            return false;
        data += written;
        size -= std::size_t(written);
    }
    return true;
}

} // namespace tools
