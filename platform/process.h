#pragma once

#include <QString>
#include <QStringList>

// Starting programs without a shell: the program and its arguments are passed
// as they are, so no character of a file name can start anything else.
namespace platform {

struct ProcessOutcome {
    bool started = false;
    int startError = 0;    // errno reason when not started (ENOENT, EACCES, ...)
    bool finished = false; // false when the time limit passed first
    int exitCode = 0;      // exit status once it ended
};

// Starts the program and waits until it has ended (without time limit when
// timeoutMs is negative; after the limit the program is left running).
ProcessOutcome runAndWait(const QString &program, const QStringList &arguments,
                          const QString &workingFolder = QString(), int timeoutMs = -1);

// Starts the program and returns at once.
bool startDetached(const QString &program, const QStringList &arguments);

// True for a regular file the current user may execute.
bool isExecutableFile(const QString &path);

// True while a process with this id exists (also one of another user).
bool processAlive(long pid);

// The id of the running process.
long currentProcessId();

} // namespace platform
