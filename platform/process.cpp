/*
 * Runs programs with posix_spawn and waits for them, or leaves them to QProcess when nobody waits.
 * runAndWait builds the argument array, spawns the child and hands its id to the waiting loop,
 * whose status then becomes a single exit number. A start failure and a passed time limit are
 * reported separately.
 */
#include "platform/process.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace platform {

namespace {

constexpr int kPollMs = 20;

// A child ended by a signal gives 128 plus the signal number, as shells do: SIGKILL (9) becomes
// 137.
int exitCodeOf(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return 128 + WTERMSIG(status);
}

// Waits for the child; false when the limit passed first (the child runs on).
bool waitForChild(pid_t pid, int timeoutMs, int &status)
{
    if (timeoutMs < 0) {
        while (::waitpid(pid, &status, 0) < 0) {
            if (errno != EINTR)
                return false;
        }
        return true;
    }
    // Counts the sleeps, not clock time. With a limit of 50 the child is checked at 0, 20, 40 and
    // 60 before giving up; a limit of 0 checks once without sleeping.
    for (int waited = 0;; waited += kPollMs) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return true;
        if (done < 0 && errno != EINTR)
            return false;
        if (waited >= timeoutMs)
            return false;
        QThread::msleep(kPollMs);
    }
}

} // namespace

ProcessOutcome runAndWait(const QString &program, const QStringList &arguments,
                          const QString &workingFolder, int timeoutMs)
{
    // Owns the bytes that argv points into, so it must be filled before the pointers are taken and
    // outlive the spawn call.
    std::vector<QByteArray> storage;
    storage.push_back(QFile::encodeName(program));
    for (const QString &argument : arguments)
        storage.push_back(QFile::encodeName(argument));
    std::vector<char *> argv;
    for (QByteArray &item : storage)
        argv.push_back(item.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const QByteArray folder = QFile::encodeName(workingFolder);
    if (!workingFolder.isEmpty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.constData());
    pid_t pid = 0;
    // The reason for a failure is the return value, not errno. The program is taken as a path;
    // PATH is not searched.
    const int error = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        return {false, error, false, 0};

    int status = 0;
    if (!waitForChild(pid, timeoutMs, status))
        return {true, 0, false, 0};
    return {true, 0, true, exitCodeOf(status)};
}

bool startDetached(const QString &program, const QStringList &arguments)
{
    return QProcess::startDetached(program, arguments);
}

bool isExecutableFile(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

bool processAlive(long pid)
{
    // Signal 0 only tests for existence, and EPERM means the process exists but belongs to someone
    // else. Zero and negative ids are kept out because kill would address process groups.
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

long currentProcessId()
{
    return long(::getpid());
}

} // namespace platform
