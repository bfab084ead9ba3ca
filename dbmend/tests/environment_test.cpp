// A rebuild that meets a full disk, a read-only folder or a file in the way:
// the table stays as it was with all its indexes, and the reason is the
// system's, in German.
#include "dbmend/core/reconstruct.h"

#include "ads/index.h"
#include "qtprinters.h"
#include "rebuildfixture.h"

#include <QDir>
#include <QFileInfo>

#include <csignal>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace dbmend;

namespace {

// A batch run's user: it answers every question with no, by rule.
class BatchUi : public FakeRunUi {
public:
    bool UserDecides() const override { return false; }
};

class Environment : public RebuildFixture {
protected:
    // A table whose two long tags need far more room than its records.
    void makeLargeIndexes(int records)
    {
        create(db.path(), "KUNDEN.adt", kKunden);
        auto table = open(db.path(), "KUNDEN");
        for (int i = 0; i < records; ++i)
            fill(*table, {{-1, QStringLiteral("Kunde %1").arg(i, 6, 10, QLatin1Char('0'))}});
        for (const char *tag : {"LANG1", "LANG2"})
            ads::AdsCreateIndex(table->AdsHandle(), "", tag, "NAME+NAME+NAME+NAME+NAME+NAME", "", "", ads::ADS_DEFAULT, 8192);
    }

    QStringList tags()
    {
        auto table = open(db.path(), "KUNDEN");
        table->RefreshIndexDefs();
        QStringList names;
        for (int i = 0; i < table->IndexDefCount(); ++i)
            names << table->IndexDefs(i).Name;
        return names;
    }
};

// The rebuild runs in a forked child, so that the file size limit does not reach the test process.
// The child only has a copy of the memory, so its error lines come back through a pipe.
TEST_F(Environment, NoRoomForTheIndexesLeavesTheTableAsItWasAndALaterRunBringsThemAllBack)
{
    makeLargeIndexes(30000);
    const QMap<QString, QByteArray> oldFiles = tableFiles();
    // This is 4 MiB, above the child's limit of 3 MiB below. With a smaller index file the rebuild
    // could succeed there and the test would show nothing.
    ASSERT_GT(oldFiles["KUNDEN.adi"].size(), 4 << 20);

    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Files may grow to 3 MiB: the new table fits, its index file does not.
        ::signal(SIGXFSZ, SIG_IGN);
        // The limit of 3145728 bytes holds for each file, not for their sum. With SIGXFSZ ignored,
        // a write beyond it fails with EFBIG; by default the signal would end the child before it
        // could report anything.
        const rlimit limit {3 << 20, 3 << 20};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        QStringList lines;
        const bool rebuilt = ReconstructTable(settings, "KUNDEN.adt", connection, backupReport,
                                              [&lines](const QString &line) { lines << line; }, [] {}, ui);
        const QByteArray text = (rebuilt ? QStringLiteral("rebuilt") : lines.join('\n')).toUtf8();
        // A failed write shows up in the parent as text without the expected prefix. The _exit
        // after it keeps the child from running destructors and the remaining tests a second time.
        [[maybe_unused]] const auto written = ::write(pipeFds[1], text.constData(), std::size_t(text.size()));
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    // The read ends with 0 only once all write ends are closed, hence the parent's own close
    // before it. Reading comes before waitpid, since a child blocked on a full pipe would never
    // exit.
    QByteArray reported;
    char buffer[4096];
    for (ssize_t got; (got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        reported.append(buffer, got);
    ::close(pipeFds[0]);
    ::waitpid(child, nullptr, 0);

    // Decoded only when complete, because an umlaut's two UTF-8 bytes may arrive in separate
    // reads.
    const QString text = QString::fromUtf8(reported);
    // The prefix stops before the digit, so either of the two tags may be the one that fails.
    EXPECT_TRUE(text.startsWith("KUNDEN.adt: Der Index LANG")) << text.toStdString();
    EXPECT_TRUE(text.contains("die Datei wäre größer, als das System erlaubt")) << text.toStdString();
    EXPECT_TRUE(text.endsWith("die Tabelle bleibt unverändert.")) << text.toStdString();
    EXPECT_EQ(tableFiles(), oldFiles);
    EXPECT_FALSE(QFileInfo::exists(backupFolder()));

    EXPECT_TRUE(rebuild("KUNDEN.adt"));
    EXPECT_EQ(errors, QStringList());
    EXPECT_EQ(tags(), QStringList({"LANG1", "LANG2"}));
    for (const QString &left : leftoverTempFolders()) // the child's private folder is its own to remove
        QDir(common::TempFolder() + left).removeRecursively();
}

TEST_F(Environment, ABatchRunNeverGivesAnIndexUpWhileAPersonMay)
{
    makeKunden({{-1, "Anna"}, {-1, "Anna"}, {-1, "Bert"}});
    {
        auto table = open(db.path(), "KUNDEN");
        // The condition lets a unique tag over NAME exist although Anna occurs twice. The block
        // closes before the files are recorded, so the table is out of scope by then.
        ads::AdsCreateIndex(table->AdsHandle(), "", "EINDEUTIG", "NAME", "NR > 2", "", ads::ADS_UNIQUE, 0);
    }
    const QMap<QString, QByteArray> oldFiles = tableFiles();
    BatchUi batch;
    int calls = 0;
    EXPECT_FALSE(ReconstructTable(settings, "KUNDEN.adt", connection, backupReport,
                                  [this](const QString &line) { errors << line; }, [&calls] { ++calls; }, batch));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith("KUNDEN.adt: Der Index EINDEUTIG konnte nicht erneuert werden ("))
        << errors[0].toStdString();
    EXPECT_EQ(tableFiles(), oldFiles);
    EXPECT_EQ(leftoverTempFolders(), QStringList());
}

TEST_F(Environment, AFileInTheWayOfTheBackupFolderIsNamedAsTheReason)
{
    makeKunden({{-1, "Anna"}});
    QFile blocker(db.file("Backup-Rekonstrukt"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QMap<QString, QByteArray> oldFiles = tableFiles();

    TTableReport report;
    // With a report passed in, the reason is expected in its unchangedReason and the error
    // callback stays silent; the calls without a report expect the reason as an error line.
    EXPECT_FALSE(ReconstructTable(settings, "KUNDEN.adt", connection, backupReport,
                                  [this](const QString &line) { errors << line; }, [] {}, ui, &report));
    EXPECT_EQ(errors, QStringList());
    EXPECT_TRUE(report.unchangedReason.contains(db.file("Backup-Rekonstrukt") + " ist eine Datei und kein Verzeichnis"))
        << report.unchangedReason.toStdString();
    EXPECT_EQ(tableFiles(), oldFiles);
}

// A small file system of the test's own, made read-only after the table was
// written; only where the machine lets the test mount one.
class ReadOnlyMount : public Environment {
protected:
    void SetUp() override
    {
        Environment::SetUp();
        mountPoint_ = db.file("ro");
        QDir().mkpath(mountPoint_);
        // Mounting needs privileges that an ordinary user lacks. The result is kept because
        // TearDown also runs after a skip and must not unmount what was never mounted.
        mounted_ = ::mount("tmpfs", QFile::encodeName(mountPoint_).constData(), "tmpfs", 0, "size=8m") == 0;
        if (!mounted_)
            GTEST_SKIP() << "this machine does not let the test mount a file system";
    }
    void TearDown() override
    {
        // The mount point lies inside the fixture's db folder, so it is released before the base
        // class tears down. MNT_DETACH works even while files on it are still open.
        if (mounted_)
            ::umount2(QFile::encodeName(mountPoint_).constData(), MNT_DETACH);
        Environment::TearDown();
    }
    void makeReadOnly()
    {
        ASSERT_EQ(::mount(nullptr, QFile::encodeName(mountPoint_).constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr),
                  0);
    }

    QString mountPoint_;
    bool mounted_ = false;
};

TEST_F(ReadOnlyMount, ATableOnAReadOnlyFileSystemFailsWithThatReasonNotAsHeldByAnotherProgram)
{
    create(mountPoint_, "KUNDEN.adt", kKunden);
    {
        // The table must be out of scope before makeReadOnly: the kernel refuses a read-only
        // remount with EBUSY while a file is open for writing.
        auto table = open(mountPoint_, "KUNDEN");
        fill(*table, {{-1, "Anna"}});
    }
    makeReadOnly();
    ads::TAdsConnection readOnly;
    readOnly.SetConnectPath(mountPoint_);
    readOnly.Connect();
    EXPECT_FALSE(ReconstructTable(settings, "KUNDEN.adt", readOnly, backupReport,
                                  [this](const QString &line) { errors << line; }, [] {}, ui));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains("das Dateisystem ist schreibgeschützt")) << errors[0].toStdString();
    EXPECT_FALSE(errors[0].contains("anderes Programm")) << errors[0].toStdString();
}

} // namespace
