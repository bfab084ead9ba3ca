#pragma once

#include <QFile>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

// Basic file and folder operations. Folder paths handed between operations end
// with the platform separator '/'.
namespace common {

// True for an existing file (not a folder). A file that exists but that another
// process holds counts as existing.
bool FileExists(const QString &path);

// True when the path names a folder (links followed).
bool DirectoryExists(const QString &path);

// Folder test that looks at symbolic links: with followLinks the link's target
// decides; without, a link to a folder is a folder and a link whose target
// cannot be opened counts as one too.
bool DirectoryExistsEx(const QString &path, bool followLinks);

// An empty path stays empty; a path ending in '/' stays unchanged; any other
// path gets '/' appended.
QString WithTrailingSeparator(const QString &path);
QString WithoutTrailingSeparator(const QString &path);

// Folder of the running program, with trailing separator.
QString ApplicationFolder();

// Creates the folder and its missing parents, the outermost first. Returns false
// when one cannot be created; an empty path raises EInOutError (code 3).
bool ForceDirectories(const QString &path);

// As ForceDirectories, but failures to create a folder are ignored. An empty
// path raises OrtivoError.
void CreateDirectoryChain(const QString &path);

// Makes sure the folder of the file exists.
void ForceFileDirectory(const QString &filePath);

struct RetryPolicy {
    int attempts = 100;
    std::chrono::milliseconds pause {100};
};

// Opens the file, retrying after a pause while it fails; a mode that writes
// first makes sure the file's folder exists. The last failure raises EInOutError.
std::unique_ptr<QFile> OpenFileStreamRetrying(const QString &path, QIODevice::OpenMode mode,
                                              RetryPolicy policy = {});

// Measures the drawn width of a text in pixels.
using TextWidthMeasure = std::function<int(const QString &)>;

// Shortens the path until it fits the width by replacing its first folders
// with ".../"; the file name always stays. With width 0 only the file name is left.
QString ShortenPathToWidth(const QString &path, const TextWidthMeasure &measure, int width);

} // namespace common
