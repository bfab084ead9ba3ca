#include "files.h"

#include "common/core/errors.h"
#include "common/core/systemerror.h"
#include "savefile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace helpdoc {

namespace {

// Closes the descriptor when the holder goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return fd_; }
    // Closes now; false with errno set when the close reports a failure.
    bool close()
    {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

[[noreturn]] void failWriting(const QString &path, int error)
{
    throw common::OrtivoError(
        QStringLiteral("„%1“ kann nicht geschrieben werden: %2.").arg(path, common::SystemErrorText(error)), error);
}

bool writeAll(int fd, const char *data, qint64 size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, std::size_t(size));
        if (written < 0 && errno == EINTR)
            continue;
        if (written == 0)
            errno = ENOSPC;
        if (written <= 0)
            return false;
        data += written;
        size -= written;
    }
    return true;
}

bool isReplaceable(const QByteArray &name)
{
    struct stat status {};
    return ::stat(name.constData(), &status) != 0 || S_ISREG(status.st_mode);
}

void writeDirectly(const QString &path, const QByteArray &name, const QByteArray &bytes)
{
    Descriptor file(::open(name.constData(), O_WRONLY | O_CLOEXEC));
    if (file.get() < 0 || !writeAll(file.get(), bytes.constData(), bytes.size()) || !file.close())
        failWriting(path, errno);
}

} // namespace

QByteArray readWholeFile(const QString &path, qint64 limit)
{
    const QByteArray name = QFile::encodeName(path);
    Descriptor file(::open(name.constData(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) {
        const int error = errno;
        throw common::OrtivoError(
            QStringLiteral("„%1“ kann nicht gelesen werden: %2.").arg(path, common::SystemErrorText(error)), error);
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))
        throw common::OrtivoError(QStringLiteral("„%1“ ist keine Datei.").arg(path));
    if (status.st_size > limit)
        throw common::OrtivoError(QStringLiteral("„%1“ ist zu groß.").arg(path));
    QByteArray bytes(qsizetype(status.st_size), Qt::Uninitialized);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::read(file.get(), bytes.data() + done, std::size_t(bytes.size() - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            const int error = errno;
            throw common::OrtivoError(
                QStringLiteral("„%1“ kann nicht gelesen werden: %2.").arg(path, common::SystemErrorText(error)), error);
        }
        if (got == 0)
            break; // the file became shorter while it was read
        done += got;
    }
    bytes.truncate(done);
    return bytes;
}

void writeFileSafely(const QString &path, const QByteArray &bytes, bool replace)
{
    const QByteArray name = QFile::encodeName(path);
    if (!isReplaceable(name)) {
        writeDirectly(path, name, bytes);
        return;
    }
    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo(folder).isDir())
        throw common::OrtivoError(
            QStringLiteral("„%1“ kann nicht geschrieben werden: den Ordner „%2“ gibt es nicht.").arg(path, folder),
            ENOENT);
    tools::saveFile(path, bytes, replace);
}

} // namespace helpdoc
