/*
 * Tests how database folders are recognised, resolved to absolute paths and searched for tables,
 * and where the installation folder lies. The tests build small folder trees in a sandbox; empty
 * files are enough, because only names and file kinds matter here.
 */
#include "dbmend/core/databasefolder.h"
#include "dbmend/core/installation.h"

#include "qtprinters.h"
#include "sandbox.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

using namespace dbmend;

namespace {

void touch(const QString &path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

} // namespace

TEST(EnumerateTables, TakesAdtFilesInAnyCaseOnly)
{
    SandboxDir dir;
    for (const char *name : {"KUNDEN.ADT", "artikel.adt", "Rechnung.Adt", "KUNDEN.ADI", "KUNDEN.ADM",
                             "alt.adtx", ".versteckt.adt", ".adt", "adt"})
        touch(dir.file(name));
    // The suffix alone is not enough: a folder of that name and a link whose target does not exist
    // must both be left out.
    QDir(dir.path()).mkdir("ordner.adt");
    QFile::link(dir.file("fehlt.adt"), dir.file("kaputt.adt"));

    QStringList tables = EnumerateTables(dir.path() + "/");
    tables.sort();
    // The sort compares character codes, so capitals come before small letters and "artikel.adt"
    // stands last.
    EXPECT_EQ(tables, QStringList({"KUNDEN.ADT", "Rechnung.Adt", "artikel.adt"}));
}

TEST(EnumerateTables, NoFolderOrUnreadableFolderGivesNoTables)
{
    EXPECT_TRUE(EnumerateTables(QString()).isEmpty());
    EXPECT_TRUE(EnumerateTables("/gibt/es/nicht/").isEmpty());
}

TEST(IsDatabaseFolder, NeedsTheFolderAndItsMarker)
{
    SandboxDir dir;
    QDir(dir.path()).mkdir("mit");
    QDir(dir.path()).mkdir("ohne");
    touch(dir.file("mit/db.md5"));
    QDir(dir.path()).mkdir(QString::fromUtf8("Müller & Söhne"));
    // The blank, the umlauts and the "&" check that such a path reaches the file system unchanged.
    touch(dir.file(QString::fromUtf8("Müller & Söhne/db.md5")));

    EXPECT_TRUE(IsDatabaseFolder(dir.file("mit/")));
    EXPECT_FALSE(IsDatabaseFolder(dir.file("ohne/")));
    EXPECT_FALSE(IsDatabaseFolder(dir.file("fehlt/")));
    EXPECT_FALSE(IsDatabaseFolder(QString()));
    EXPECT_TRUE(IsDatabaseFolder(dir.file(QString::fromUtf8("Müller & Söhne/"))));
}

TEST(AbsoluteDatabaseFolder, ResolvesRelativeAndLinkedFolders)
{
    SandboxDir dir;
    QDir(dir.path()).mkpath("echt/db");
    QFile::link(dir.file("echt"), dir.file("verweis"));
    // canonicalPath() resolves links and gives no closing slash, so it is added here. The
    // description in brackets must be cut off before the path is resolved, as no such folder
    // exists.
    const QString canonical = QDir(dir.file("echt/db")).canonicalPath() + "/";
    EXPECT_EQ(AbsoluteDatabaseFolder(dir.file("verweis/db/[Beschreibung]")), canonical);
    EXPECT_EQ(AbsoluteDatabaseFolder(dir.file("verweis/db")), canonical);
}

TEST(InstallationFolder, LiesBelowTheCommonApplicationDataFolderAndExists)
{
    const QString folder = InstallationFolder();
    // The expected path comes from the environment variable, which therefore has to be set for the
    // test run.
    EXPECT_EQ(folder, qEnvironmentVariable("ORTIVO_COMMON_APPDATA") + "/Ortivo-Installation/");
    EXPECT_TRUE(QDir(folder).exists());
}
