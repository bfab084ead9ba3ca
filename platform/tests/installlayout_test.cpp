/*
 * Writes layout files into temporary trees that play the part of an installation prefix and reads
 * them back through readInstalledLayout. The last test instead looks at the running test program,
 * which must not belong to an installation.
 */
#include "platform/folders.h"
#include "platform/installlayout.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace platform;

namespace {

// Returns void because ASSERT_TRUE leaves the function with a plain return; a failure ends this
// helper, not the calling test.
void writeLayout(const QString &root, const QByteArray &text)
{
    ASSERT_TRUE(QDir().mkpath(root + "/usr/share/ortivo"));
    QFile file(root + "/usr/share/ortivo/layout.ini");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// Covers a comment line, spaces around '=' and folders with and without a trailing slash.
const QByteArray kDebianLayout = "# Orte der installierten Programme\n"
                                 "konfiguration=/etc/ortivo\n"
                                 "zustand = /var/lib/ortivo/\n"
                                 "hilfe=/usr/share/ortivo/helpview_sys\n";

} // namespace

TEST(InstalledLayout, IsFoundFromTheCommandsAndTheHelpersFolder)
{
    QTemporaryDir root;
    writeLayout(root.path(), kDebianLayout);
    // From usr/bin/ the file is one level up. From usr/lib/ortivo/ the first try, usr/lib/share,
    // finds nothing and the second reaches usr/share.
    for (const char *programFolder : {"/usr/bin/", "/usr/lib/ortivo/"}) {
        const auto layout = readInstalledLayout(root.path() + programFolder);
        // Stops the test here, since the lines below dereference the layout.
        ASSERT_TRUE(layout) << programFolder;
        EXPECT_EQ(layout->configFolder, "/etc/ortivo/");
        EXPECT_EQ(layout->stateFolder, "/var/lib/ortivo/");
        EXPECT_EQ(layout->helpFolder, "/usr/share/ortivo/helpview_sys/");
    }
}

TEST(InstalledLayout, AnIncompleteOrRelativeLayoutCountsAsNone)
{
    // Every case leaves at least one of the three folders empty, which is enough to reject the
    // whole file.
    const struct {
        const char *what;
        QByteArray text;
    } cases[] = {
        {"empty", ""},
        {"a key missing", "konfiguration=/etc/ortivo\nzustand=/var/lib/ortivo\n"},
        {"a relative folder", "konfiguration=etc/ortivo\nzustand=/var/lib/ortivo\nhilfe=/usr/share/ortivo/h\n"},
        {"commented out", "#konfiguration=/etc/ortivo\nzustand=/var/lib/ortivo\nhilfe=/usr/share/ortivo/h\n"},
    };
    for (const auto &c : cases) {
        // A new tree for each case, so no layout from an earlier round can be found.
        QTemporaryDir root;
        writeLayout(root.path(), c.text);
        EXPECT_FALSE(readInstalledLayout(root.path() + "/usr/bin/")) << c.what;
    }
    QTemporaryDir bare;
    EXPECT_FALSE(readInstalledLayout(bare.path() + "/bin/"));
}

TEST(InstalledLayout, AProgramInItsOwnFolderKeepsEverythingBesideItself)
{
    // Checked first because the folders compared below would be those of the installation if a
    // layout were found.
    ASSERT_FALSE(installedLayout()) << "a layout file lies above the test's own folder";
    EXPECT_EQ(configFolder(), applicationFolder());
    EXPECT_EQ(defaultHelpFolder(), applicationFolder() + "helpview_sys/");
}
