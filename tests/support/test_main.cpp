/*
 * Creates the sandbox folders named in the environment, then starts the Qt application and runs
 * the tests.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <cstdlib>

#ifdef ORTIVO_TEST_GUI
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

namespace {

void createSandboxFolders()
{
    for (const char *name : {"ORTIVO_COMMON_APPDATA", "ORTIVO_COMMON_DOCUMENTS", "XDG_DATA_HOME",
                             "XDG_CONFIG_HOME", "TMPDIR"}) {
        // An unset or empty variable is skipped; mkpath accepts a folder that already exists.
        if (const char *value = std::getenv(name); value && *value)
            QDir().mkpath(QString::fromLocal8Bit(value));
    }
}

} // namespace

int main(int argc, char **argv)
{
    // Comes first, so that the temporary folder exists before a test uses it.
    createSandboxFolders();
    TestApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
