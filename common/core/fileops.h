#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <functional>

#include "common/core/files.h"

// File operations above the basic layer: protected-file streams, retrying
// writers and readers, the suite's folders, folder listings, block-wise copying.
namespace common {

// A read-write file stream that may open a read-only file: with clear
// protection the write permission is granted for the time the stream is open
// and the old permissions are put back when it is destroyed.
class TBetterFileStream {
public:
    TBetterFileStream(const QString &fileName, bool clearProtection, bool overwrite);
    ~TBetterFileStream();
    TBetterFileStream(const TBetterFileStream &) = delete;
    TBetterFileStream &operator=(const TBetterFileStream &) = delete;

    QFile &file() { return file_; }

private:
    QFile file_;
    QFileDevice::Permissions oldPermissions_;
    bool permissionsChanged_ = false;
};

// Replace the file's content with the bytes / the lines (CR LF after each,
// Windows-1252), also when the file is read-only.
void SaveResourceToFile(const QByteArray &bytes, const QString &fileName);
void SaveStringsToFile(const QStringList &lines, const QString &fileName);

// As above with folder creation and retries.
void SaveStringsRetrying(const QStringList &lines, const QString &fileName, RetryPolicy policy = {});
// Loads the lines when the file exists; a missing file leaves the list unchanged.
void LoadStringsRetrying(QStringList &lines, const QString &fileName, RetryPolicy policy = {});
// Writes the bytes, retrying under numbered names ("[1]name", "[2]name", ...)
// after a failure; returns the name written.
QString SaveResourceRetrying(const QByteArray &bytes, const QString &fileName, RetryPolicy policy = {});

// Increments the counter and returns "<folder>/[<counter>]<name>".
QString NumberedFileName(int &counter, const QString &fileName);

// Deletes the file when it exists; true when it is gone.
bool DeleteFileIfExists(const QString &fileName);

// "OTV-ClientRoot/default/" in the common documents folder, created if missing.
QString ClientRootFolder();

// The suite's private temporary folder "OTVTempDir/" (plus the subfolder)
// in the system's temporary path, created for the current user only. When a
// folder of that name belongs to someone else, "OTVTempDir-<uid>/" is used.
QString TempFolder(const QString &subfolder = QString());

// Removes the suite's temporary folder of this user when nothing is left in
// it, so that no empty "OTVTempDir-<uid>/" stays behind a program's end; a
// folder with contents (a cache, another run's work) stays as it is.
void RemoveTempFolderIfEmpty();

// Names of the ordinary, not hidden files matching the mask's pattern
// (* and ?, letter case ignored) in the mask's folder, in listing order,
// each behind the prefix and upper-cased when asked.
QStringList FindFilesToList(const QString &mask, bool upperCase, const QString &prefix);
QString FindFirstFileName(const QString &mask, bool upperCase, const QString &prefix);

// Size of the blocks a file is copied in.
constexpr qint64 kCopyBlockSize = 61440;

// Copies the source over the target in blocks, calling progress after the
// first block and then after every 1000 blocks. Raises EInOutError.
void CopyFileInBlocks(const QString &source, const QString &target,
                      const std::function<void()> &progress = {});

// Saves the source's bytes under the target name (which must be free) and
// forces them onto the disk. Where the file system allows, the target becomes
// a second name of the same file (a hard link), which copies nothing; that is
// a faithful copy as long as the source name is only ever replaced by a
// rename, never written in place. Else the file is copied in blocks.
// Raises EInOutError.
void LinkOrCopyFile(const QString &source, const QString &target,
                    const std::function<void()> &progress = {});

// Moves the source to the target, replacing it: a rename where both lie on one
// file system, else a copy in blocks and the source removed. The target is on
// the disk afterwards. Raises EInOutError.
void MoveOrCopyFile(const QString &source, const QString &target,
                    const std::function<void()> &progress = {});

} // namespace common
