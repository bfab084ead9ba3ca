// The program starts with whatever an administrator left in the look folder:
// the process is started on the test's X server, its window must appear, and
// closing it ends the program normally.
#include "platform/x11windows.h"

#include "sandbox.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

namespace {

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // A failed ASSERT leaves only this helper; the caller goes on, but the test is marked as
    // failed.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QByteArray noise(int size)
{
    QByteArray bytes(size, '\0');
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    QRandomGenerator random(4711);
    for (char &byte : bytes)
        byte = static_cast<char>(random.bounded(256));
    return bytes;
}

QByteArray hugeLook()
{
    QByteArray bytes;
    for (int i = 0; i < 100000; ++i)
        bytes += i % 3 ? "TPanel<>Color=clRed<>Font.Name.X.Y=1<>Round=ja\r\n" : "ohne Trenner\r\n";
    return bytes;
}

class StartWithLooks : public ::testing::TestWithParam<const char *> {
protected:
    void SetUp() override
    {
        documents = dir.file(QStringLiteral("documents"));
        lookFolder = documents + QStringLiteral("/OTV-ClientRoot/default/LookAndFeel");
        QDir().mkpath(lookFolder);
    }

    // Starts dbmend, waits for its window and closes it; true when the
    // window appeared and the program ended with status 0.
    bool startsAndCloses(QString &errors)
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Points the started program at the sandbox, so it reads the look files written there.
        environment.insert(QStringLiteral("ORTIVO_COMMON_DOCUMENTS"), documents);
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(ORTIVO_DBMEND_PROGRAM), {});
        if (!process.waitForStarted(10000))
            return false;
        platform::X11Windows display;
        std::vector<std::uint32_t> windows;
        // Waits at most about 10 seconds, and stops early when the program has already ended, for
        // example by a crash at start.
        for (int attempt = 0; attempt < 200 && windows.empty() && process.state() == QProcess::Running; ++attempt) {
            QThread::msleep(50);
            windows = display.findByClass({QStringLiteral("Dbmend"), QStringLiteral("dbmend")});
        }
        for (std::uint32_t window : windows)
            display.requestClose(window);
        const bool ended = process.waitForFinished(10000);
        if (!ended)
            process.kill();
        // Collects the process after a kill; the error output is read after that, so that it is
        // complete.
        process.waitForFinished(5000);
        errors = QString::fromLocal8Bit(process.readAllStandardError());
        // A window that was seen is not enough: a kill, a crash or an exit code other than 0
        // counts as a failure too.
        return !windows.empty() && ended && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }

    SandboxDir dir;
    QString documents;
    QString lookFolder;
};

} // namespace

TEST_P(StartWithLooks, TheProgramStarts)
{
    // As a QByteArray the parameter is compared by content below; two const char pointers would be
    // compared by address.
    const QByteArray kind = GetParam();
    const QString current = lookFolder + QStringLiteral("/CurrentLook.txt");
    const QString own = lookFolder + QStringLiteral("/LookAndFeel[Firma].txt");
    const QString sizes = lookFolder + QStringLiteral("/dbmend_Scaled.txt");
    if (kind == "binary") {
        writeFile(current, noise(5000));
        writeFile(sizes, noise(5000));
    } else if (kind == "huge") {
        writeFile(current, "CurrentLook=Firma\r\n");
        writeFile(own, hugeLook());
        // The same key appears twice with different values, followed by bytes that are no text.
        writeFile(sizes, "TF_Repair=7\r\nTF_Repair=3\r\n" + noise(100));
    } else if (kind == "empty") {
        writeFile(current, "");
        writeFile(sizes, "");
    } else if (kind == "unusable folder") {
        // A plain file takes the folder's name, so nothing can be read or created beneath it.
        QDir(lookFolder).removeRecursively();
        writeFile(lookFolder, "kein Ordner");
    }
    QString errors;
    EXPECT_TRUE(startsAndCloses(errors)) << kind.constData() << " " << errors.toStdString();
    // Without its first letter the word matches both "Error" and "error".
    EXPECT_FALSE(errors.contains(QLatin1String("rror"))) << errors.toStdString();
}

// Each value must match a branch above; a misspelt one would write no files and test only an empty
// look folder.
INSTANTIATE_TEST_SUITE_P(LookFolders, StartWithLooks,
                         ::testing::Values("binary", "huge", "empty", "unusable folder"));
