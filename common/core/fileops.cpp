/*
 * Saves, loads, lists, copies and moves files, and raises failed opens, writes and syncs as
 * EInOutError with a German text. The saving functions end in TBetterFileStream, which may lift a
 * write protection and puts it back in its destructor. The retrying variants repeat a whole
 * attempt when an OrtivoError comes out of it. The reason of a failure travels through errno,
 * cleared before a Qt call and read right after it. Linking and renaming fall back to
 * CopyFileInBlocks, and each way ends with a sync to the disk.
 */
#include "common/core/fileops.h"

#include "common/core/errors.h"
#include "common/core/systemerror.h"
#include "common/core/win1252.h"
#include "platform/folders.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <unistd.h>

namespace common {

namespace {

constexpr int kPaintEveryBlocks = 1000;

const QFileDevice::Permissions kOwnerWrite = QFileDevice::WriteOwner | QFileDevice::WriteUser;

// Runs the attempt under the retry policy; the last failure passes on.
template <typename Attempt>
void retrying(const RetryPolicy &policy, Attempt attempt)
{
    // The attempt runs at least once, even with attempts at 0. The default policy of 100 tries,
    // 100 ms apart, pauses for 9.9 s in all before the last failure passes on. Exceptions other
    // than OrtivoError end the loop at once.
    for (int tries = 1;; ++tries) {
        try {
            attempt();
            return;
        } catch (const OrtivoError &) {
            if (tries >= policy.attempts)
                throw;
        }
        QThread::msleep(static_cast<unsigned long>(policy.pause.count()));
    }
}

// Raises for a file call that just failed, with the system's reason in
// German. Qt leaves the failing call's errno in place; the callers clear it
// before the call, so a failure without one (Qt's own) reads as an I/O error.
[[noreturn]] void failFileCall(const QString &what, const QString &fileName)
{
    const int error = errno != 0 ? errno : EIO;
    throw EInOutError(QStringLiteral("Datei %1 kann nicht %2: %3").arg(fileName, what, SystemErrorText(error)), error);
}

void writeAll(QFile &file, const char *data, qint64 size, const QString &fileName)
{
    errno = 0;
    if (file.write(data, size) != size)
        failFileCall(QStringLiteral("geschrieben werden"), fileName);
}

QByteArray linesAsBytes(const QStringList &lines)
{
    QByteArray bytes;
    for (const QString &line : lines) {
        const std::string encoded = toWin1252(line);
        bytes.append(encoded.data(), static_cast<qsizetype>(encoded.size()));
        bytes.append("\r\n", 2);
    }
    return bytes;
}

QStringList bytesAsLines(const QByteArray &bytes)
{
    const QString text = fromWin1252(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\n|\r"));
    QStringList lines = text.split(lineEnd);
    // A closing line end leaves one empty piece behind it: "a\r\nb\r\n" splits into a, b and an
    // empty text. Only that piece goes, so blank lines before it stay, and an empty file gives an
    // empty list.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QString folderOf(const QString &fileName)
{
    const qsizetype slash = fileName.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : fileName.left(slash + 1);
}

} // namespace

TBetterFileStream::TBetterFileStream(const QString &fileName, bool clearProtection, bool overwrite)
    : file_(fileName)
{
    if (clearProtection && FileExists(fileName)) {
        // The "user" flags describe the current user's access (all of it for
        // root) rather than the file's mode; only the mode is put back later.
        oldPermissions_ = file_.permissions()
                          & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
        if (!(oldPermissions_ & QFileDevice::WriteOwner) && file_.setPermissions(oldPermissions_ | kOwnerWrite))
            permissionsChanged_ = true;
    }
    QIODevice::OpenMode mode = QIODevice::ReadWrite;
    if (overwrite)
        mode |= QIODevice::Truncate;
    errno = 0;
    if (!file_.open(mode)) {
        // The destructor does not run when the constructor throws, so the old mode must be put
        // back here. That call may change errno, hence the reason is saved first and restored for
        // failFileCall.
        const int error = errno != 0 ? errno : EIO;
        if (permissionsChanged_)
            file_.setPermissions(oldPermissions_);
        errno = error;
        failFileCall(QStringLiteral("erstellt werden"), fileName);
    }
}

TBetterFileStream::~TBetterFileStream()
{
    file_.close();
    if (permissionsChanged_)
        file_.setPermissions(oldPermissions_);
}

void SaveResourceToFile(const QByteArray &bytes, const QString &fileName)
{
    TBetterFileStream stream(fileName, true, true);
    writeAll(stream.file(), bytes.constData(), bytes.size(), fileName);
}

void SaveStringsToFile(const QStringList &lines, const QString &fileName)
{
    SaveResourceToFile(linesAsBytes(lines), fileName);
}

void SaveStringsRetrying(const QStringList &lines, const QString &fileName, RetryPolicy policy)
{
    // The folder is made inside the attempt, so each retry tries to create it again.
    // ForceFileDirectory does not report a failed creation; opening the file then raises and
    // causes the retry.
    retrying(policy, [&] {
        ForceFileDirectory(fileName);
        SaveStringsToFile(lines, fileName);
    });
}

void LoadStringsRetrying(QStringList &lines, const QString &fileName, RetryPolicy policy)
{
    retrying(policy, [&] {
        if (!FileExists(fileName))
            return;
        QFile file(fileName);
        errno = 0;
        if (!file.open(QIODevice::ReadOnly))
            failFileCall(QStringLiteral("gelesen werden"), fileName);
        lines = bytesAsLines(file.readAll());
    });
}

QString SaveResourceRetrying(const QByteArray &bytes, const QString &fileName, RetryPolicy policy)
{
    QString name = fileName;
    int counter = 0;
    retrying(policy, [&] {
        try {
            ForceFileDirectory(name);
            SaveResourceToFile(bytes, name);
        } catch (const OrtivoError &) {
            // The new name is built from fileName, not from the name that failed, so a second
            // failure gives "[2]x.dat" and not "[2][1]x.dat". Raising again lets retrying count
            // the failure and start over with this name.
            name = NumberedFileName(counter, fileName);
            throw;
        }
    });
    return name;
}

QString NumberedFileName(int &counter, const QString &fileName)
{
    ++counter;
    return folderOf(fileName) + QStringLiteral("[%1]").arg(counter) + QFileInfo(fileName).fileName();
}

bool DeleteFileIfExists(const QString &fileName)
{
    if (!FileExists(fileName))
        return true;
    return QFile::remove(fileName);
}

QString ClientRootFolder()
{
    const QString folder =
        WithTrailingSeparator(platform::specialFolderPath(platform::SpecialFolder::CommonDocuments))
        + QStringLiteral("OTV-ClientRoot/default/");
    ForceDirectories(folder);
    return folder;
}

namespace {

// The parent must end in '/', as the name is simply appended. If the plain name cannot be had as a
// private folder, the user id follows it, as in "OTVTempDir-1000/".
QString privateFolder(const QString &parent, const QString &name)
{
    const QString folder = parent + name;
    if (platform::ensurePrivateFolder(folder))
        return folder + QLatin1Char('/');
    const QString perUser = folder + QStringLiteral("-%1").arg(platform::currentUserId());
    platform::ensurePrivateFolder(perUser);
    return perUser + QLatin1Char('/');
}

} // namespace

QString TempFolder(const QString &subfolder)
{
    QString folder = privateFolder(WithTrailingSeparator(platform::tempPath()), QStringLiteral("OTVTempDir"));
    if (!subfolder.isEmpty())
        folder = privateFolder(folder, subfolder);
    return folder;
}

void RemoveTempFolderIfEmpty()
{
    // rmdir refuses a folder that is not empty, which is the answer wanted here.
    ::rmdir(QFile::encodeName(WithoutTrailingSeparator(TempFolder())).constData());
}

namespace {

QString upperCased(const QString &name)
{
    QString upper = name;
    for (QChar &c : upper) {
        // Code units from 256 up stay as they are. Each unit is replaced by exactly one, so the
        // length never changes.
        if (c.unicode() < 256)
            c = QChar(win1252Upper(static_cast<unsigned char>(c.unicode())));
    }
    return upper;
}

bool isListedFile(const QString &folder, const dirent *entry)
{
    if (entry->d_name[0] == '.')
        return false;
    // The entry's own type settles regular files and folders without another system call. Some
    // file systems report DT_UNKNOWN, and a link has to be followed, so both go to QFileInfo: a
    // link to a file is listed, a broken one is not.
    if (entry->d_type == DT_REG)
        return true;
    if (entry->d_type != DT_UNKNOWN && entry->d_type != DT_LNK)
        return false;
    return QFileInfo(folder + QFile::decodeName(entry->d_name)).isFile();
}

QStringList findFiles(const QString &mask, bool upperCase, const QString &prefix, bool firstOnly)
{
    QStringList names;
    const QString folder = folderOf(mask);
    const QRegularExpression pattern(QRegularExpression::wildcardToRegularExpression(mask.mid(folder.size())),
                                     QRegularExpression::CaseInsensitiveOption);
    DIR *dir = ::opendir(QFile::encodeName(folder.isEmpty() ? QStringLiteral(".") : folder).constData());
    if (!dir)
        return names;
    while (const dirent *entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        // The pattern is tested first because isListedFile may need a further look at the disk.
        if (!pattern.match(name).hasMatch() || !isListedFile(folder, entry))
            continue;
        names.append(prefix + (upperCase ? upperCased(name) : name));
        if (firstOnly)
            break;
    }
    ::closedir(dir);
    return names;
}

} // namespace

QStringList FindFilesToList(const QString &mask, bool upperCase, const QString &prefix)
{
    return findFiles(mask, upperCase, prefix, false);
}

QString FindFirstFileName(const QString &mask, bool upperCase, const QString &prefix)
{
    const QStringList names = findFiles(mask, upperCase, prefix, true);
    return names.isEmpty() ? QString() : names.first();
}

void CopyFileInBlocks(const QString &source, const QString &target, const std::function<void()> &progress)
{
    CreateDirectoryChain(folderOf(target).isEmpty() ? QStringLiteral(".") : folderOf(target));
    // The source is opened before the target is truncated, so a source that cannot be read leaves
    // an existing target as it was.
    QFile in(source);
    errno = 0;
    if (!in.open(QIODevice::ReadOnly))
        failFileCall(QStringLiteral("gelesen werden"), source);
    QFile out(target);
    errno = 0;
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        failFileCall(QStringLiteral("erstellt werden"), target);
    QByteArray block(static_cast<qsizetype>(kCopyBlockSize), Qt::Uninitialized);
    // Counting from 0 makes the first block call progress: 100,000,000 bytes are 1628 blocks, with
    // calls after blocks 0 and 1000. An empty source ends at the first read, with an empty target
    // and no call.
    for (qint64 blocks = 0;; ++blocks) {
        errno = 0;
        const qint64 read = in.read(block.data(), kCopyBlockSize);
        if (read < 0)
            failFileCall(QStringLiteral("gelesen werden"), source);
        if (read == 0)
            break;
        writeAll(out, block.constData(), read, target);
        if (progress && blocks % kPaintEveryBlocks == 0)
            progress();
    }
    // The last bytes may still sit in Qt's buffer, so a full disk can show as late as this flush.
    // It comes before the sync so that the sync covers those bytes too.
    errno = 0;
    if (!out.flush() || !platform::syncToDisk(out))
        failFileCall(QStringLiteral("geschrieben werden"), target);
}

namespace {

void syncNamedFile(const QString &fileName)
{
    if (!platform::syncFileToDisk(fileName))
        throw EInOutError(QStringLiteral("Datei %1 kann nicht geschrieben werden: %2")
                              .arg(fileName, SystemErrorText(errno)), errno);
}

} // namespace

void LinkOrCopyFile(const QString &source, const QString &target, const std::function<void()> &progress)
{
    // Any failed link leads to the copy, which raises its own error if it fails too. This is why
    // the target must be free: if it were already a second name of the source's file, the copy's
    // truncation would empty both.
    if (!platform::linkFile(source, target)) {
        CopyFileInBlocks(source, target, progress);
        return;
    }
    syncNamedFile(target);
}

void MoveOrCopyFile(const QString &source, const QString &target, const std::function<void()> &progress)
{
    // The source is removed only after the copy has been synced; if the copy raises, the source is
    // still there.
    if (!platform::renameFile(source, target)) {
        CopyFileInBlocks(source, target, progress);
        QFile::remove(source);
        return;
    }
    syncNamedFile(target);
}

} // namespace common
