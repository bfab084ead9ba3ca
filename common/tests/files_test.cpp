/*
 * Exercises the path and folder helpers on a real file system and pins down which failures raise
 * and which only return false. Tests that need files work in their own SandboxDir and fill it
 * through touch(); the rest pass plain strings. The path-shortening tests swap real font
 * measurement for charWidth, so their limits are plain character counts.
 */
#include "common/core/errors.h"
#include "common/core/files.h"

#include "sandbox.h"

#include "qtprinters.h"

#include <gtest/gtest.h>

#include <QFile>

#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace common;

namespace {

// The file is closed when the QFile goes out of scope. A failed ASSERT leaves only this helper, so
// the calling test carries on without the file.
void touch(const QString &path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

// One unit per UTF-16 code unit makes a string's width equal to its size, so expected limits can
// be read off the text.
int charWidth(const QString &text)
{
    return static_cast<int>(text.size());
}

} // namespace

TEST(TrailingSeparator, AddsOrKeepsOneSeparator)
{
    // The two functions are not inverses for the root: "/" without its separator is "", and ""
    // stays empty when a separator is asked for.
    struct Case { const char *in, *with, *without; };
    const Case cases[] = {
        {"", "", ""},
        {"/", "/", ""},
        {"ab", "ab/", "ab"},
        {"/home/ab/", "/home/ab/", "/home/ab"},
        {"C", "C/", "C"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(WithTrailingSeparator(c.in), c.with) << c.in;
        EXPECT_EQ(WithoutTrailingSeparator(c.in), c.without) << c.in;
    }
}

TEST(FileExists, TellsFilesFromFoldersAndMissingPaths)
{
    SandboxDir dir;
    touch(dir.file("datei.adt"));
    EXPECT_TRUE(FileExists(dir.file("datei.adt")));
    EXPECT_FALSE(FileExists(dir.path()));
    EXPECT_FALSE(FileExists(dir.file("fehlt.adt")));
    // A path that runs through a regular file as if it were a folder must count as missing, not as
    // an error.
    EXPECT_FALSE(FileExists(dir.file("datei.adt/unter")));
    EXPECT_FALSE(FileExists(QString()));
}

TEST(FileExists, AFileLockedByAnotherProcessStillExists)
{
    SandboxDir dir;
    const QString path = dir.file("gesperrt.adt");
    touch(path);
    // The pipe is the handshake between the processes: the parent blocks in read() until the child
    // has passed flock(). Without it the check could run before the lock is taken.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    if (child == 0) {
        // The child opens the file itself because a flock lock belongs to the open file
        // description; this one lives until the parent kills the child.
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR);
        ::flock(fd, LOCK_EX);
        (void)!::write(ready[1], "x", 1);
        ::pause();
        // _exit skips the destructors and exit handlers copied by fork, so the child would not
        // clean up the parent's sandbox.
        _exit(0);
    }
    char byte;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    EXPECT_TRUE(FileExists(path));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

TEST(DirectoryExistsEx, LooksThroughSymbolicLinksAsAsked)
{
    SandboxDir dir;
    QDir(dir.path()).mkdir("ordner");
    touch(dir.file("datei"));
    QFile::link(dir.file("ordner"), dir.file("zum-ordner"));
    QFile::link(dir.file("datei"), dir.file("zur-datei"));
    // The target is never created, which makes this a dangling link.
    QFile::link(dir.file("nirgends"), dir.file("ins-leere"));

    struct Case { const char *name; bool following, notFollowing; };
    // The flag matters only for the dangling link: not following it reports true, following it
    // reports false. A link to a file is false either way, so not following does not mean that any
    // link passes.
    const Case cases[] = {
        {"ordner", true, true},
        {"datei", false, false},
        {"fehlt", false, false},
        {"zum-ordner", true, true},
        {"zur-datei", false, false},
        {"ins-leere", false, true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(DirectoryExistsEx(dir.file(c.name), true), c.following) << c.name;
        EXPECT_EQ(DirectoryExistsEx(dir.file(c.name), false), c.notFollowing) << c.name;
    }
    EXPECT_TRUE(DirectoryExists(dir.file("zum-ordner")));
    EXPECT_FALSE(DirectoryExists(dir.file("datei")));
}

TEST(ForceDirectories, CreatesTheWholeChain)
{
    SandboxDir dir;
    const QString deep = dir.file("a/b/c/");
    EXPECT_TRUE(ForceDirectories(deep));
    EXPECT_TRUE(DirectoryExists(deep));
    // Repeating the call on an existing chain must succeed too, so callers need no check
    // beforehand.
    EXPECT_TRUE(ForceDirectories(deep));
}

TEST(ForceDirectories, RootNeedsNothing)
{
    EXPECT_TRUE(ForceDirectories("/"));
}

TEST(ForceDirectories, FailsBelowAFile)
{
    SandboxDir dir;
    touch(dir.file("datei"));
    EXPECT_FALSE(ForceDirectories(dir.file("datei/unter/ordner")));
}

TEST(ForceDirectories, EmptyPathRaisesInOutErrorWithCode3)
{
    try {
        ForceDirectories(QString());
        // FAIL also returns from the test, and is reached only when the call did not throw.
        FAIL() << "no error raised";
    } catch (const EInOutError &error) {
        EXPECT_EQ(error.text(), "Verzeichnis kann nicht erstellt werden");
        EXPECT_EQ(error.code(), 3);
    }
}

TEST(CreateDirectoryChain, CreatesWhatItCanAndRaisesOnlyForAnEmptyPath)
{
    SandboxDir dir;
    CreateDirectoryChain(dir.file("x/y/"));
    EXPECT_TRUE(DirectoryExists(dir.file("x/y")));
    touch(dir.file("datei"));
    // A chain blocked by a file fails silently here, so a caller who needs the folder has to check
    // for it afterwards.
    EXPECT_NO_THROW(CreateDirectoryChain(dir.file("datei/z")));
    try {
        CreateDirectoryChain(QString());
        FAIL() << "no error raised";
    } catch (const OrtivoError &error) {
        EXPECT_EQ(error.text(), "Das Verzeichnis kann nicht erstellt werden");
    }
}

TEST(OpenFileStreamRetrying, WritingCreatesTheFolderOfTheFile)
{
    SandboxDir dir;
    auto file = OpenFileStreamRetrying(dir.file("neu/unter/datei.txt"), QIODevice::WriteOnly);
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->isOpen());
    EXPECT_TRUE(FileExists(dir.file("neu/unter/datei.txt")));
}

TEST(OpenFileStreamRetrying, GivesUpAfterTheLastAttemptWithTheFileName)
{
    SandboxDir dir;
    try {
        // Three attempts with a pause of 1 ms keep the failing case short.
        OpenFileStreamRetrying(dir.file("fehlt.txt"), QIODevice::ReadOnly,
                               {3, std::chrono::milliseconds(1)});
        FAIL() << "no error raised";
    } catch (const EInOutError &error) {
        EXPECT_TRUE(error.text().contains("fehlt.txt"));
    }
}

TEST(ShortenPathToWidth, DropsLeadingFoldersStepByStep)
{
    const QString path = "/programme/firma/daten/datei.adt";
    // Each entry is requested with exactly its own length as the limit, 32, 26, 20, 14, 13 and 9,
    // so a text that just fits must be accepted. The leading slash goes only after the folders
    // have gone.
    const QStringList steps = {
        "/programme/firma/daten/datei.adt",
        "/.../firma/daten/datei.adt",
        "/.../daten/datei.adt",
        "/.../datei.adt",
        ".../datei.adt",
        "datei.adt",
    };
    for (const QString &expected : steps)
        EXPECT_EQ(ShortenPathToWidth(path, charWidth, static_cast<int>(expected.size())), expected);
    EXPECT_EQ(ShortenPathToWidth(path, charWidth, 1000), path);
    // The bare file name is the floor: it comes back whole even when it is wider than the limit.
    EXPECT_EQ(ShortenPathToWidth(path, charWidth, 0), "datei.adt");
}

TEST(ShortenPathToWidth, HandlesRelativeAndHiddenFoldersAndBareNames)
{
    EXPECT_EQ(ShortenPathToWidth("ab/cd/e.txt", charWidth, 9), ".../e.txt");
    // Dropping only "home" would leave "/.../.config/x/f" with 16 characters, one too many for 15,
    // so the hidden folder goes as well.
    EXPECT_EQ(ShortenPathToWidth("/home/.config/x/f", charWidth, 15), "/.../x/f");
    EXPECT_EQ(ShortenPathToWidth("datei", charWidth, 0), "datei");
    EXPECT_EQ(ShortenPathToWidth("/datei", charWidth, 0), "datei");
}
