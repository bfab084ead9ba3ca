/*
 * Reads and writes whole files and puts a newly built folder in the place of an old one.
 * makeStagingFolder creates a working folder beside the target, linkTree can fill a folder with
 * the entries of another, and replaceFolder gives the working folder the target's name. Renaming
 * needs both on one file system, hence the place beside the target. Files brought over by linkTree
 * may share their contents with the originals, so changing one in place would change both.
 * Failures are thrown as OrtivoError.
 */
#include "files.h"

#include "common/core/errors.h"
#include "common/core/systemerror.h"
#include "savefile.h"

#include <QFile>
#include <QDir>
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
    // Takes over the descriptor. A negative one from a failed open is accepted and never closed by
    // the destructor.
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // A copy would close the same descriptor a second time.
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return fd_; }
    // Closes now; false with errno set when the close reports a failure.
    bool close()
    {
        // The member is cleared first so that the destructor does not close the number again; by
        // then it could belong to another file.
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

// The error code comes in as an argument, so errno is read before building the message can change
// it.
[[noreturn]] void failWriting(const QString &path, int error)
{
    throw common::OrtivoError(
        QStringLiteral("„%1“ kann nicht geschrieben werden: %2.").arg(path, common::SystemErrorText(error)), error);
}

bool isReplaceable(const QByteArray &name)
{
    // A name that does not exist counts as replaceable. stat follows links, so a link to a regular
    // file does too, while devices, pipes and folders do not.
    struct stat status {};
    return ::stat(name.constData(), &status) != 0 || S_ISREG(status.st_mode);
}

void writeDirectly(const QString &path, const QByteArray &name, const QByteArray &bytes)
{
    // Neither creates nor truncates, since the name already exists and is no regular file. A
    // folder fails at this open and is reported like other write errors.
    Descriptor file(::open(name.constData(), O_WRONLY | O_CLOEXEC));
    if (file.get() < 0 || !tools::writeAll(file.get(), bytes.constData(), std::size_t(bytes.size())) || !file.close())
        failWriting(path, errno);
}

[[noreturn]] void failFolder(const QString &text, const QString &folder, int error)
{
    // Both placeholders are filled in one call, so a folder name containing "%2" is not mistaken
    // for one.
    throw common::OrtivoError(text.arg(folder, common::SystemErrorText(error)), error);
}

void copyFile(const QString &from, const QString &to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    Descriptor input(::open(source.constData(), O_RDONLY | O_CLOEXEC));
    if (input.get() < 0)
        failFolder(QStringLiteral("„%1“ kann nicht gelesen werden: %2."), from, errno);
    struct stat status {};
    ::fstat(input.get(), &status);
    // O_EXCL makes an existing target an error instead of overwriting it. The source's permissions
    // are still reduced by the umask: 0664 under 022 becomes 0644.
    Descriptor output(::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, status.st_mode & 07777));
    if (output.get() < 0)
        failWriting(to, errno);
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(input.get(), buffer, sizeof buffer);
        // A signal interrupted the call before any data came, so nothing is lost by trying again.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            failFolder(QStringLiteral("„%1“ kann nicht gelesen werden: %2."), from, errno);
        if (got == 0)
            break;
        if (!tools::writeAll(output.get(), buffer, std::size_t(got)))
            failWriting(to, errno);
    }
    // Closed by hand because a write error may be reported only now, and the destructor would drop
    // it.
    if (!output.close())
        failWriting(to, errno);
}

void linkEntry(const QFileInfo &entry, const QString &to)
{
    const QByteArray target = QFile::encodeName(to);
    // Links have to be tested first: isDir and isFile look at what a link points to, so a link to
    // a folder would otherwise be walked as a folder. symLinkTarget gives an absolute path, so the
    // new link is absolute as well.
    if (entry.isSymLink()) {
        const QByteArray pointsTo = QFile::encodeName(entry.symLinkTarget());
        if (::symlink(pointsTo.constData(), target.constData()) != 0)
            failWriting(to, errno);
    } else if (entry.isDir()) {
        if (::mkdir(target.constData(), 0777) != 0)
            failFolder(QStringLiteral("Der Ordner „%1“ kann nicht angelegt werden: %2."), to, errno);
        // Calls back into linkTree for the subfolder. Links are not followed, so a link to a
        // parent folder cannot cause endless descent.
        linkTree(entry.filePath(), to);
    } else if (entry.isFile()) {
        // A hard link saves copying the data. Where it cannot be made, for example across file
        // systems, the file gets a copy of its own. Entries of other kinds, such as pipes, are
        // left out.
        if (::link(QFile::encodeName(entry.filePath()).constData(), target.constData()) != 0)
            copyFile(entry.filePath(), to);
    }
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
    // Asks the open descriptor rather than the path, so the check and the reading concern the same
    // file. A file of exactly the limit is still accepted.
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))
        throw common::OrtivoError(QStringLiteral("„%1“ ist keine Datei.").arg(path));
    if (status.st_size > limit)
        throw common::OrtivoError(QStringLiteral("„%1“ ist zu groß.").arg(path));
    QByteArray bytes(qsizetype(status.st_size), Qt::Uninitialized);
    qsizetype done = 0;
    // One read may deliver less than asked for. The size taken above is the upper bound, so data
    // appended meanwhile is not read.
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
    // Cuts off the part of the buffer that was never filled: with 100 bytes expected and 60 read,
    // 60 remain.
    bytes.truncate(done);
    return bytes;
}

void writeFileSafely(const QString &path, const QByteArray &bytes, bool replace)
{
    const QByteArray name = QFile::encodeName(path);
    // Devices and pipes are written into instead of being replaced by a file; the replace flag has
    // no effect on them.
    if (!isReplaceable(name)) {
        writeDirectly(path, name, bytes);
        return;
    }
    const QString folder = QFileInfo(path).absolutePath();
    // Checked beforehand so that the message names the missing folder. For a bare file name this
    // is the current folder.
    if (!QFileInfo(folder).isDir())
        throw common::OrtivoError(
            QStringLiteral("„%1“ kann nicht geschrieben werden: den Ordner „%2“ gibt es nicht.").arg(path, folder),
            ENOENT);
    tools::saveFile(path, bytes, replace);
}

void requireFolder(const QString &path, const QString &kind)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) == 0) {
        if (S_ISDIR(status.st_mode))
            return;
        throw common::OrtivoError(QStringLiteral("Der %1 „%2“ ist kein Ordner.").arg(kind, path));
    }
    const int error = errno;
    // A missing folder gets its own wording; other failures, such as denied access, carry the
    // system's reason.
    if (error == ENOENT)
        throw common::OrtivoError(QStringLiteral("Den %1 „%2“ gibt es nicht.").arg(kind, path), error);
    throw common::OrtivoError(
        QStringLiteral("Der %1 „%2“ ist nicht erreichbar: %3.").arg(kind, path, common::SystemErrorText(error)), error);
}

QString makeStagingFolder(const QString &target)
{
    const QFileInfo info(target);
    // For "/srv/hilfe" this gives a hidden name like "/srv/.hilfe.helpdoc-Ab12Cd". mkdtemp writes
    // the random letters into the buffer itself, so name holds the real path afterwards.
    QByteArray name = QFile::encodeName(info.dir().filePath(QStringLiteral(".%1.helpdoc-XXXXXX").arg(info.fileName())));
    if (!::mkdtemp(name.data()))
        failFolder(QStringLiteral("Neben dem Hilfeordner „%1“ kann kein Arbeitsordner angelegt werden: %2."), target,
                   errno);
    // mkdtemp creates the folder for its owner alone. It takes the permissions of the existing
    // target, or else those of an ordinary new folder, because it will stand in the target's
    // place.
    struct stat status {};
    if (::stat(QFile::encodeName(target).constData(), &status) == 0) {
        ::chmod(name.constData(), status.st_mode & 07777);
    } else {
        // The umask can be read only by setting it, so it is put back at once. With 022 the folder
        // gets 0755.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::chmod(name.constData(), 0777 & ~mask);
    }
    return QFile::decodeName(name);
}

void linkTree(const QString &from, const QString &to)
{
    // Hidden brings dot files such as the build record along, and System includes broken links.
    // The entries "." and ".." must stay out, or the walk would never end.
    const QFileInfoList entries =
        QDir(from).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries)
        linkEntry(entry, QDir(to).filePath(entry.fileName()));
}

void replaceFolder(const QString &staging, const QString &target)
{
    const QByteArray from = QFile::encodeName(staging);
    const QByteArray to = QFile::encodeName(target);
    if (!QFileInfo::exists(target)) {
        if (std::rename(from.constData(), to.constData()) != 0)
            failFolder(QStringLiteral("Der Hilfeordner „%1“ kann nicht angelegt werden: %2."), target, errno);
        return;
    }
    // Both names change places in one step, so the target is never missing. The old content is
    // then found under the staging name, and removing it is left to the caller.
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) == 0)
        return;
    // Without an exchange in one step: the old folder steps aside first and
    // comes back when the new one cannot take its place.
    QByteArray aside = QFile::encodeName(QFileInfo(target).dir().filePath(
        QStringLiteral(".%1.helpdoc-alt-XXXXXX").arg(QFileInfo(target).fileName())));
    // mkdtemp serves to find an unused name; its empty folder is removed again so the old folder
    // can take that name.
    if (!::mkdtemp(aside.data()) || ::rmdir(aside.constData()) != 0
        || std::rename(to.constData(), aside.constData()) != 0)
        failFolder(QStringLiteral("Der Hilfeordner „%1“ kann nicht ersetzt werden: %2."), target, errno);
    if (std::rename(from.constData(), to.constData()) != 0) {
        // Kept before the old folder is moved back, since that rename can overwrite errno.
        const int error = errno;
        std::rename(aside.constData(), to.constData());
        failFolder(QStringLiteral("Der Hilfeordner „%1“ kann nicht ersetzt werden: %2."), target, error);
    }
    // Leaves the old content under the staging name, just as the exchange does.
    std::rename(aside.constData(), from.constData());
}

} // namespace helpdoc
