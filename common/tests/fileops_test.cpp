/*
 * Runs the file helpers against real files: saving and loading lines, retries with numbered names,
 * suite folders, pattern search, copying, linking and moving. Most tests work in a SandboxDir of
 * their own, fill it with writeBytes and compare with contentOf. The suite folder tests also
 * depend on process-wide state, the environment and the shared temporary path. Copies between file
 * systems use shared memory as the second one where it is available.
 */
#include "common/core/errors.h"
#include "common/core/fileops.h"

#include "qtprinters.h"
#include "sandbox.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

using namespace common;

namespace {

// A file that cannot be opened yields a marker instead of an empty array, so a missing file cannot
// pass for an empty one.
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // A failed assertion leaves only this helper; the calling test is marked as failed but runs
    // on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

const RetryPolicy kQuick {3, std::chrono::milliseconds(1)};

} // namespace

TEST(SaveStrings, WritesCrLfLinesInWindows1252AndKeepsAReadOnlyFileReadOnly)
{
    SandboxDir dir;
    const QString path = dir.file("liste.txt");
    writeBytes(path, "alt");
    QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup);
    SaveStringsToFile({"Müller", "zwei"}, path);
    // ü is the single byte FC here, and the last line also ends with CR LF.
    EXPECT_EQ(contentOf(path), "M\xFCller\r\nzwei\r\n");
    // On Unix the User flags give the rights of whoever runs the test, which differ for root, so
    // only owner, group and others are compared.
    EXPECT_EQ(QFileInfo(path).permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
              QFile::ReadOwner | QFile::ReadGroup);
}

TEST(SaveStrings, RetryingCreatesTheFolderAndLoadingReadsItBack)
{
    SandboxDir dir;
    const QString path = dir.file("neu/ordner/liste.txt");
    SaveStringsRetrying({"a", "", "c"}, path, kQuick);
    // The old entry must be gone after loading, and the empty line between a and c must survive.
    QStringList lines = {"vorher"};
    LoadStringsRetrying(lines, path, kQuick);
    EXPECT_EQ(lines, QStringList({"a", "", "c"}));
}

TEST(LoadStringsRetrying, MissingFileLeavesTheListAlone)
{
    SandboxDir dir;
    QStringList lines = {"vorher"};
    LoadStringsRetrying(lines, dir.file("fehlt.txt"), kQuick);
    EXPECT_EQ(lines, QStringList({"vorher"}));
}

TEST(SaveResourceRetrying, FallsBackToNumberedNamesWhileTheTargetCannotBeWritten)
{
    SandboxDir dir;
    QDir(dir.path()).mkdir("cursor.ani"); // a folder in the way: the name cannot be written
    const QString written = SaveResourceRetrying("RIFF", dir.file("cursor.ani"), kQuick);
    EXPECT_EQ(written, dir.file("[1]cursor.ani"));
    EXPECT_EQ(contentOf(written), "RIFF");
}

TEST(SaveResourceRetrying, GivesUpAfterTheLastAttempt)
{
    SandboxDir dir;
    // A plain file stands where a folder is needed, so neither the name itself nor a numbered one
    // beside it can be created.
    writeBytes(dir.file("datei"), "x");
    EXPECT_THROW(SaveResourceRetrying("RIFF", dir.file("datei/unter/cursor.ani"), kQuick), OrtivoError);
}

TEST(NumberedFileName, PutsTheCounterInBracketsBeforeTheName)
{
    // The counter belongs to the caller and is raised before use, so three calls starting from 0
    // give 1, 2 and 3, whatever the path.
    int counter = 0;
    EXPECT_EQ(NumberedFileName(counter, "/tmp/a/cursor.ani"), "/tmp/a/[1]cursor.ani");
    EXPECT_EQ(NumberedFileName(counter, "/tmp/a/cursor.ani"), "/tmp/a/[2]cursor.ani");
    EXPECT_EQ(NumberedFileName(counter, "cursor.ani"), "[3]cursor.ani");
    EXPECT_EQ(counter, 3);
}

TEST(TBetterFileStream, FailureNamesTheFile)
{
    SandboxDir dir;
    try {
        TBetterFileStream stream(dir.file("fehlt/datei"), true, true);
        FAIL() << "no error raised";
    } catch (const EInOutError &error) {
        EXPECT_EQ(error.text(), "Datei " + dir.file("fehlt/datei")
                                    + " kann nicht erstellt werden: die Datei oder das Verzeichnis gibt es nicht");
        EXPECT_EQ(error.systemError(), ENOENT);
    }
}

TEST(DeleteFileIfExists, TrueWhenTheFileIsGone)
{
    SandboxDir dir;
    writeBytes(dir.file("weg"), "x");
    EXPECT_TRUE(DeleteFileIfExists(dir.file("weg")));
    EXPECT_FALSE(QFile::exists(dir.file("weg")));
    EXPECT_TRUE(DeleteFileIfExists(dir.file("weg")));
}

TEST(SuiteFolders, ClientRootAndTempFolderExist)
{
    const QString root = ClientRootFolder();
    EXPECT_EQ(root, qEnvironmentVariable("ORTIVO_COMMON_DOCUMENTS") + "/OTV-ClientRoot/default/");
    EXPECT_TRUE(QDir(root).exists());

    const QString temp = TempFolder("XCURSOR");
    EXPECT_EQ(temp, QDir::tempPath() + "/OTVTempDir/XCURSOR/");
    EXPECT_TRUE(QDir(temp).exists());
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(temp).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(SuiteFolders, ATempFolderThatIsALinkIsNotUsed)
{
    const QString base = QDir::tempPath() + "/OTVTempDir";
    // Earlier calls may have left a real folder here, and the link could not be created over it.
    QDir(base).removeRecursively();
    SandboxDir elsewhere;
    ASSERT_TRUE(QFile::link(elsewhere.path(), base));
    const QString temp = TempFolder();
    EXPECT_NE(temp, base + "/");
    EXPECT_TRUE(temp.startsWith(base + "-"));
    // Removes the link itself, not the folder it points to, so that later calls find the name free
    // again.
    QFile::remove(base);
}

TEST(FindFiles, MatchesThePatternWithoutLetterCaseAndSkipsFoldersAndHiddenFiles)
{
    SandboxDir dir;
    for (const char *name : {"SRV.TXT", "liste.txt", ".hidden.txt", "b.dat"})
        writeBytes(dir.file(name), "x");
    // The folder's name fits the pattern, so only its type can keep it out of the result.
    QDir(dir.path()).mkdir("ordner.txt");

    QStringList found = FindFilesToList(dir.file("*.txt"), false, "P:");
    // The order of a listing is not relied on. Capitals sort before small letters, which puts
    // SRV.TXT first here but LISTE.TXT first in the upper-case list.
    found.sort();
    EXPECT_EQ(found, QStringList({"P:SRV.TXT", "P:liste.txt"}));
    QStringList upper = FindFilesToList(dir.file("*.TXT"), true, "");
    upper.sort();
    EXPECT_EQ(upper, QStringList({"LISTE.TXT", "SRV.TXT"}));
    EXPECT_EQ(FindFirstFileName(dir.file("srv.txt"), false, "/x/"), "/x/SRV.TXT");
    EXPECT_EQ(FindFirstFileName(dir.file("fehlt.txt"), false, ""), "");
    EXPECT_TRUE(FindFilesToList(dir.file("gibtsnicht/*"), false, "").isEmpty());
}

TEST(CopyFileInBlocks, CopiesEmptySmallAndMultiBlockFiles)
{
    SandboxDir dir;
    QDir(dir.path()).mkdir("ziel");
    // No block, a part of one, exactly one, and three full ones with a rest of 7 bytes.
    for (qint64 size : {qint64(0), qint64(10), kCopyBlockSize, 3 * kCopyBlockSize + 7}) {
        QByteArray data(static_cast<qsizetype>(size), Qt::Uninitialized);
        for (qsizetype i = 0; i < data.size(); ++i)
            data[i] = static_cast<char>(i * 31);
        writeBytes(dir.file("quelle"), data);
        // The old target is longer than the first two sizes, so a copy that failed to truncate it
        // would leave a tail behind.
        writeBytes(dir.file("ziel/kopie"), "alter Inhalt, der länger ist");
        int calls = 0;
        CopyFileInBlocks(dir.file("quelle"), dir.file("ziel/kopie"), [&] { ++calls; });
        EXPECT_EQ(contentOf(dir.file("ziel/kopie")), data) << size;
        // The callback runs once even for several blocks, and not at all for an empty file.
        EXPECT_EQ(calls, size == 0 ? 0 : 1) << size;
    }
}

TEST(CopyFileInBlocks, FailuresNameTheFileAndTheSystemsReasonInGerman)
{
    SandboxDir dir;
    QFile source(dir.file("quelle"));
    ASSERT_TRUE(source.open(QIODevice::WriteOnly));
    source.write(QByteArray(100000, 'x'));
    // Closing flushes buffered bytes; the copy opens the file by name and could otherwise miss
    // some.
    source.close();
    const struct {
        QString from, to, text;
        int error;
    } cases[] = {
        {dir.file("fehlt"), dir.file("ziel"),
         "Datei " + dir.file("fehlt") + " kann nicht gelesen werden: die Datei oder das Verzeichnis gibt es nicht",
         ENOENT},
        {dir.file("quelle"), "/dev/full", "Datei /dev/full kann nicht geschrieben werden: kein Platz mehr auf dem Datenträger",
         ENOSPC},
    };
    // /dev/full on Linux opens normally but refuses each write with ENOSPC, so the second case
    // fails while writing and not while opening.
    for (const auto &c : cases) {
        try {
            CopyFileInBlocks(c.from, c.to);
            ADD_FAILURE() << "no error raised for " << c.to.toStdString();
        } catch (const EInOutError &error) {
            EXPECT_EQ(error.text(), c.text);
            EXPECT_EQ(error.systemError(), c.error);
        }
    }
}

namespace {

dev_t deviceOf(const QString &path)
{
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_dev : dev_t(-1);
}

// A folder on another file system than the sandbox (shared memory), or empty.
QString folderOnAnotherFileSystem(const QString &sandbox)
{
    const QString shm = QStringLiteral("/dev/shm");
    if (!QFileInfo(shm).isWritable() || deviceOf(shm) == deviceOf(sandbox))
        return QString();
    // The process number keeps parallel runs apart. The folder is only named here; callers create
    // and remove it.
    return shm + QStringLiteral("/ortivo-fileops-") + QString::number(::getpid());
}

} // namespace

TEST(LinkOrCopyFile, TheSavedFileKeepsTheOldBytesWhenANewFileIsRenamedOverTheSource)
{
    SandboxDir dir;
    writeBytes(dir.file("tabelle"), "alte Daten");
    LinkOrCopyFile(dir.file("tabelle"), dir.file("sicherung"));
    // The new data goes into a file of its own, because a hard link shares its content with the
    // source and writing in place would change both.
    writeBytes(dir.file("tabelle.neu"), "neue Daten");
    // QFile::rename refuses to replace an existing file, so the old table has to be moved away
    // first.
    ASSERT_TRUE(QFile::rename(dir.file("tabelle"), dir.file("alt")) && QFile::rename(dir.file("tabelle.neu"), dir.file("tabelle")));
    QFile::remove(dir.file("alt"));
    EXPECT_EQ(contentOf(dir.file("sicherung")), "alte Daten");
    EXPECT_EQ(contentOf(dir.file("tabelle")), "neue Daten");
}

TEST(LinkOrCopyFile, CopiesToAnotherFileSystemAndRaisesForAMissingSource)
{
    SandboxDir dir;
    writeBytes(dir.file("tabelle"), QByteArray(3 * kCopyBlockSize + 5, 'x'));
    const QString other = folderOnAnotherFileSystem(dir.path());
    if (other.isEmpty())
        GTEST_SKIP() << "no second file system to copy to";
    QDir().mkpath(other);
    LinkOrCopyFile(dir.file("tabelle"), other + "/sicherung");
    EXPECT_EQ(contentOf(other + "/sicherung"), contentOf(dir.file("tabelle")));
    QDir(other).removeRecursively();
    EXPECT_THROW(LinkOrCopyFile(dir.file("fehlt"), dir.file("sicherung")), EInOutError);
}

TEST(MoveOrCopyFile, ReplacesTheTargetWithinAndAcrossFileSystems)
{
    SandboxDir dir;
    const QString other = folderOnAnotherFileSystem(dir.path());
    struct Case {
        const char *what;
        QString sourceFolder;
    };
    QList<Case> cases {{"same file system", dir.file("tmp")}};
    if (!other.isEmpty())
        cases.append({"other file system", other});
    for (const Case &c : cases) {
        QDir().mkpath(c.sourceFolder);
        writeBytes(c.sourceFolder + "/neu", "neue Tabelle");
        // A leftover target with other content must be replaced, not cause a failure.
        writeBytes(dir.file("KUNDEN.adt.neu"), "Rest eines alten Laufs");
        MoveOrCopyFile(c.sourceFolder + "/neu", dir.file("KUNDEN.adt.neu"));
        EXPECT_EQ(contentOf(dir.file("KUNDEN.adt.neu")), "neue Tabelle") << c.what;
        EXPECT_FALSE(QFileInfo::exists(c.sourceFolder + "/neu")) << c.what;
    }
    if (!other.isEmpty())
        QDir(other).removeRecursively();
    EXPECT_THROW(MoveOrCopyFile(dir.file("fehlt"), dir.file("ziel")), EInOutError);
}

TEST(SuiteFolders, TheTempFolderIsRemovedAtTheEndOnlyWhenNothingIsLeftInIt)
{
    SandboxDir temp;
    const QByteArray before = qgetenv("TMPDIR");
    // On Unix QDir::tempPath reads TMPDIR, so this points TempFolder at the sandbox; it has to be
    // set before the call.
    qputenv("TMPDIR", QFile::encodeName(temp.path()));
    const QString folder = TempFolder();
    EXPECT_TRUE(folder.startsWith(temp.path())) << folder.toStdString();
    QFile kept(folder + "bleibt");
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    kept.close();
    // The file keeps the folder from being empty, so this call must leave both alone.
    RemoveTempFolderIfEmpty();
    EXPECT_TRUE(QFileInfo::exists(folder + "bleibt"));
    QFile::remove(folder + "bleibt");
    RemoveTempFolderIfEmpty();
    EXPECT_FALSE(QFileInfo::exists(folder));
    qputenv("TMPDIR", before);
}
