#pragma once

#include <QByteArray>
#include <QString>

#include <csignal>
#include <cstddef>
#include <memory>

// Files the tools write whole: each is written under a temporary name in its
// own folder and takes its name only once every byte is on the disk, so a
// failure (a full disk, missing rights) leaves the old file, or none, as it
// was. Failures raise common::OrtivoError with the system's reason in German.
namespace tools {

// A temporary file that Ctrl-C, SIGTERM or SIGHUP would otherwise leave
// behind: the signal removes it before it ends the program as usual. A few
// files at a time; more are not removed.
class RemovedOnInterrupt {
public:
    explicit RemovedOnInterrupt(const QByteArray &path);
    ~RemovedOnInterrupt();
    RemovedOnInterrupt(const RemovedOnInterrupt &) = delete;
    RemovedOnInterrupt &operator=(const RemovedOnInterrupt &) = delete;

private:
    int slot_ = -1;
};

// Holds Ctrl-C, SIGTERM and SIGHUP back while it lives, so that a temporary
// file is created and registered for removal as one step.
class InterruptsHeld {
public:
    InterruptsHeld();
    ~InterruptsHeld();
    InterruptsHeld(const InterruptsHeld &) = delete;
    InterruptsHeld &operator=(const InterruptsHeld &) = delete;

private:
    sigset_t before_;
};

class SaveFile {
public:
    // Creates the temporary file beside `path`.
    explicit SaveFile(const QString &path);
    // Removes the temporary file unless commit() put it in place.
    ~SaveFile();
    SaveFile(const SaveFile &) = delete;
    SaveFile &operator=(const SaveFile &) = delete;

    void write(const QByteArray &bytes);
    // Forces the bytes to the disk and gives the file its name; a file of
    // that name is replaced only when `replace` is set, else it is a failure.
    void commit(bool replace);
    const QString &path() const { return path_; }

private:
    [[noreturn]] void fail(int error) const;
    QString path_;
    QByteArray temporary_;
    int fd_ = -1;
    std::unique_ptr<RemovedOnInterrupt> removedOnInterrupt_;
};

// Writes every byte to the descriptor, going on after an interrupted call;
// false with errno set (ENOSPC when the system takes nothing) on a failure.
bool writeAll(int fd, const char *data, std::size_t size);

// Writes the whole file at once (see SaveFile).
void saveFile(const QString &path, const QByteArray &content, bool replace);

// Creates the folder and its missing parents; raises naming the first folder
// that cannot be created and the system's reason.
void createFolders(const QString &path);

} // namespace tools
