/*
 * Checks how TFileStreamEx opens, locks, commits and discards files, and how saves by TFastIniFile
 * cope with failures, links and a sudden kill. Contents are compared as raw bytes and folders by
 * their listing, so leftovers and half-written data show. Lock conflicts come from a second
 * descriptor in the same process, while the killed save and the save without folder rights each
 * need a forked child.
 */
#include "inifixture.h"

#include "settings/filestreamex.h"

#include <QDir>
#include <QFileInfo>

#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;
using settings::EFCreateError;
using settings::StreamMode;
using settings::TFastIniFile;
using settings::TFileStreamEx;

namespace {

// Holds a lock on the file through a descriptor of its own, as another
// process would.
class ForeignLock {
public:
    // Without LOCK_NB, flock waits until the lock is granted. The lock belongs to this open file
    // description, so it conflicts even with another open in the same process.
    ForeignLock(const QString &path, int operation)
        : fd_(::open(QFile::encodeName(path).constData(), O_RDONLY))
    {
        ::flock(fd_, operation);
    }
    ~ForeignLock() { release(); }
    void release()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

QStringList filesIn(const QString &folder)
{
    // Hidden names are included so that a leftover temporary file with a leading dot would show up
    // too.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden);
}

TEST_F(IniFixture, LockedFileGivesUpWithTheGermanMessages)
{
    writeFile("[s]\r\nk=1\r\n");
    // The reader is tried against an exclusive lock, the creator against a shared one as well,
    // since it must not replace a file that is being read.
    const struct {
        StreamMode mode;
        int lock;
        const char *text;
    } cases[] = {
        {StreamMode::OpenRead, LOCK_EX, "Datei %1 kann nicht geöffnet werden"},
        {StreamMode::Create, LOCK_SH, "Datei %1 kann nicht erstellt werden"},
        {StreamMode::Create, LOCK_EX, "Datei %1 kann nicht erstellt werden"},
    };
    for (const auto &c : cases) {
        ForeignLock lock(path(), c.lock);
        try {
            TFileStreamEx stream(path(), c.mode, 50ms);
            ADD_FAILURE() << c.text << ": opened a locked file";
        } catch (const EFCreateError &error) {
            EXPECT_EQ(error.text(), QString::fromUtf8(c.text).arg(path()));
        }
    }
    EXPECT_EQ(filesIn(folder()), QStringList {"test.ini"});
}

TEST_F(IniFixture, ReadersShareTheFile)
{
    writeFile("[s]\r\nk=1\r\n");
    ForeignLock lock(path(), LOCK_SH);
    EXPECT_EQ(open()->ReadString("s", "k", ""), "1");
}

TEST_F(IniFixture, OpeningWaitsForAShortLock)
{
    writeFile("[s]\r\nk=1\r\n");
    ForeignLock lock(path(), LOCK_EX);
    // The lock is already held when the thread starts, so the constructor below has to keep trying
    // for about 100 ms, well inside its limit of 5 s.
    std::thread releaser([&] {
        std::this_thread::sleep_for(100ms);
        lock.release();
    });
    TFastIniFile ini(path(), 5s);
    EXPECT_EQ(ini.ReadString("s", "k", ""), "1");
    releaser.join();
}

TEST_F(IniFixture, FailedSaveReportsOnUpdateAndIsSwallowedOnDestruction)
{
    const QString missingFolder = folder() + QStringLiteral("/fehlt/test.ini");
    {
        TFastIniFile ini(missingFolder, 50ms);
        ini.WriteString("s", "k", "1");
        try {
            ini.UpdateFile();
            ADD_FAILURE() << "saved into a missing folder";
        } catch (const EFCreateError &error) {
            EXPECT_EQ(error.text(), QStringLiteral("Datei %1 kann nicht erstellt werden").arg(missingFolder));
        }
        // The failed save leaves the change pending when the destructor runs; an exception
        // escaping there would end the test program.
        EXPECT_TRUE(ini.Modified());
    }
    EXPECT_FALSE(QFileInfo::exists(missingFolder));
}

TEST_F(IniFixture, SavingReplacesTheFileAndKeepsItsModeAndLink)
{
    writeFile("[s]\r\nk=1\r\n");
    ::chmod(QFile::encodeName(path()).constData(), 0640);
    const QString link = folder() + QStringLiteral("/link.ini");
    QFile::link(path(), link);
    {
        TFastIniFile ini(link, 50ms);
        ini.WriteString("s", "k", "2");
    }
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(readFile(), "[s]\r\nk=2\r\n");
    struct stat info {};
    ::stat(QFile::encodeName(path()).constData(), &info);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(filesIn(folder()), (QStringList {"link.ini", "test.ini"}));
}

TEST_F(IniFixture, AKilledSaveLeavesTheOldOrTheNewFile)
{
    const std::string before = "[s]\r\nk=" + std::string(8 << 20, 'a') + "\r\n";
    const std::string after = "[s]\r\nk=" + std::string(8 << 20, 'b') + "\r\n";
    writeFile(before);
    for (const auto delay : {0ms, 5ms, 20ms, 60ms}) {
        const pid_t child = fork();
        if (child == 0) {
            // The child never returns to the test framework but saves 8 MiB values until it is
            // killed. The letter alternates so that each round has something to change.
            for (int round = 0;; ++round) {
                TFastIniFile ini(path());
                ini.WriteString("s", "k", std::string(8 << 20, round % 2 ? 'a' : 'b'));
            }
        }
        std::this_thread::sleep_for(delay);
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        const std::string now = readFile();
        EXPECT_TRUE(now == before || now == after) << "size " << now.size();
    }
}

// Runs the save as an ordinary user, for whom the folder's permissions count.
int saveAsOrdinaryUser(const QString &path, const std::string &value)
{
    const pid_t child = fork();
    if (child == 0) {
        // The group goes first, because after setuid the process no longer has the right to change
        // it.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            _exit(2);
        try {
            TFastIniFile ini(path, 50ms);
            ini.WriteString("s", "k", value);
            ini.UpdateFile();
            // _exit skips the destructors and exit handlers inherited from the test. The codes are
            // 0 for saved, 1 for an exception and 2 for a user that could not be changed.
            _exit(0);
        } catch (...) {
            _exit(1);
        }
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(IniFixture, AWritableFileInAFolderThatIsNotIsOverwrittenInPlace)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    // The old value is longer than the new one, so overwriting in place must also shorten the
    // file, or its tail would remain.
    writeFile("[s]\r\nk=a long old value\r\n");
    ::chmod(QFile::encodeName(folder()).constData(), 0755);
    ::chmod(QFile::encodeName(path()).constData(), 0666);
    ASSERT_EQ(saveAsOrdinaryUser(path(), "new"), 0);
    EXPECT_EQ(readFile(), "[s]\r\nk=new\r\n");
    ::chmod(QFile::encodeName(path()).constData(), 0644);
    EXPECT_EQ(saveAsOrdinaryUser(path(), "other"), 1);
    EXPECT_EQ(readFile(), "[s]\r\nk=new\r\n");
    EXPECT_EQ(filesIn(folder()), QStringList {"test.ini"});
}

TEST_F(IniFixture, StreamReadsWritesAndSetsTheSize)
{
    {
        TFileStreamEx stream(path(), StreamMode::Create, 50ms);
        EXPECT_EQ(stream.Write("abcdef", 6), 6u);
        // Writing goes on from the new end: "abcdef" is cut to "abc" and the Z lands at offset 3.
        // A position left at 6 would put a gap before it.
        stream.SetSize(3);
        EXPECT_EQ(stream.Write("Z", 1), 1u);
        stream.Commit();
    }
    EXPECT_EQ(readFile(), "abcZ");
    TFileStreamEx stream(path(), StreamMode::OpenRead, 50ms);
    char first[2];
    EXPECT_EQ(stream.Read(first, 2), 2u);
    EXPECT_EQ(stream.ReadToEnd().view(), "cZ");
    EXPECT_EQ(stream.Write("x", 1), 0u);
}

TEST_F(IniFixture, UncommittedNewFileIsRemoved)
{
    writeFile("old");
    {
        TFileStreamEx stream(path(), StreamMode::Create, 50ms);
        // Without Commit the new content is discarded with the stream, and the old file keeps its
        // bytes.
        stream.Write("new", 3);
    }
    EXPECT_EQ(readFile(), "old");
    EXPECT_EQ(filesIn(folder()), QStringList {"test.ini"});
}

} // namespace
