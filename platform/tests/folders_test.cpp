/*
 * Compares the folder functions with environment variables that most tests set themselves, and the
 * program's location with Qt's file information. The variables belong to the whole process, so a
 * value set in one test is still there in the next.
 */
#include "platform/folders.h"

#include "qtprinters.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

using namespace platform;

TEST(SpecialFolders, EnvironmentOverrideWins)
{
    // One value ends in a slash and the other does not; both must come back without it.
    qputenv("ORTIVO_COMMON_APPDATA", "/tmp/ortivo-appdata/");
    qputenv("ORTIVO_COMMON_DOCUMENTS", "/tmp/ortivo-docs");
    EXPECT_EQ(specialFolderPath(SpecialFolder::CommonAppData), "/tmp/ortivo-appdata");
    EXPECT_EQ(specialFolderPath(SpecialFolder::CommonDocuments), "/tmp/ortivo-docs");
}

TEST(SpecialFolders, WithoutOverrideFallsBackToVarLibOrXdgData)
{
    const QByteArray saved = qgetenv("ORTIVO_COMMON_APPDATA");
    qunsetenv("ORTIVO_COMMON_APPDATA");
    qputenv("XDG_DATA_HOME", "/tmp/xdg-data-home");
    // The expected folder depends on who runs the test: root can usually write to /var/lib, an
    // ordinary user cannot.
    const QString expected = isWritableFolder("/var/lib") ? QStringLiteral("/var/lib")
                                                          : QStringLiteral("/tmp/xdg-data-home");
    EXPECT_EQ(specialFolderPath(SpecialFolder::CommonAppData), expected);
    qputenv("ORTIVO_COMMON_APPDATA", saved);
}

TEST(ProgramLocation, ApplicationFolderIsTheFolderOfTheRunningTestWithSeparator)
{
    const QString folder = applicationFolder();
    EXPECT_TRUE(folder.endsWith('/'));
    EXPECT_TRUE(QFileInfo(applicationFilePath()).isExecutable());
    EXPECT_EQ(QFileInfo(applicationFilePath()).absolutePath() + '/', folder);
}

TEST(ProgramLocation, UserConfigFolderFollowsXdgConfigHome)
{
    qputenv("XDG_CONFIG_HOME", "/tmp/cfg-home");
    EXPECT_EQ(userConfigFolder(), "/tmp/cfg-home/ortivo/");
}

TEST(ProgramLocation, TempPathHonoursTmpdir)
{
    // TMPDIR must be set by whoever starts the test. cleanPath drops a trailing slash, which
    // tempPath does not return either.
    EXPECT_EQ(tempPath(), QDir::cleanPath(qEnvironmentVariable("TMPDIR")));
}
