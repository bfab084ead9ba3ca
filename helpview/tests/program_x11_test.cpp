/*
 * Runs the built viewer as a child process and judges it from outside, by exit code, output,
 * socket and settings file. SetUp puts the binary and a small index into a fresh folder, and
 * environment() gives the child a runtime folder of the test's own. Calls that end by themselves
 * go through run(), while a viewer that stays open is held in a QProcess of the test and watched
 * with waitFor(). Those tests go on once the viewer's socket has appeared.
 */
#include "platform/x11windows.h"
#include "sandbox.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

namespace {

struct Outcome {
    int exitCode = -1;
    QString out;
    QString err;
};

// The viewer copied into a folder of its own, so that its help folder and
// settings file lie beside it as they do in an installation.
class HelpviewProgram : public ::testing::Test {
protected:
    SandboxDir app;
    // The viewer's socket is created below this folder, and a Unix socket path has room for only
    // about a hundred bytes, so the template is kept short. A new folder for each test also means
    // that --activate cannot reach a viewer from elsewhere.
    QTemporaryDir runtime {QStringLiteral("/tmp/ortivo-viewer-XXXXXX")};
    QString program;

    void SetUp() override
    {
        program = app.file(QStringLiteral("helpview"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(HELPVIEW_BINARY), program));
        QDir().mkpath(app.file(QStringLiteral("helpview_sys/idx")));
        QFile index(app.file(QStringLiteral("helpview_sys/idx/idx.Tree")));
        ASSERT_TRUE(index.open(QIODevice::WriteOnly));
        // Two entries at the top level, one leading tab each, with the title before <> and the
        // topic's id after it; "adr" is the id later passed to --topic.
        index.write("\tEinleitung<>intro\r\n\tAdressen<>adr\r\n");
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        // A platform set for the test run, such as offscreen, would be inherited by the child,
        // which would then open no window on the X server.
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        return env;
    }

    Outcome run(const QStringList &arguments, const QProcessEnvironment &env) const
    {
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(program, arguments);
        process.waitForFinished(20000);
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }

    Outcome run(const QStringList &arguments) const { return run(arguments, environment()); }

    // Checks the condition before the deadline, so it is tried at least once and a true one
    // returns without sleeping. The wait runs no event loop, so a condition must not depend on
    // events being delivered to the test.
    static bool waitFor(const std::function<bool()> &condition)
    {
        QDeadlineTimer deadline(15000);
        while (!condition()) {
            if (deadline.hasExpired())
                return false;
            QThread::msleep(50);
        }
        return true;
    }
};

TEST_F(HelpviewProgram, CommandLineAnswersAndExitCodes)
{
    const Outcome help = run({QStringLiteral("--help")});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.startsWith(QStringLiteral("Aufruf: helpview [ORDNER]")));
    const Outcome version = run({QStringLiteral("--version")});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_TRUE(version.out.startsWith(QStringLiteral("helpview ")));
    // Each message is only a part of the expected text. The second case ends with --topic and no
    // value, the third has a value but lacks --activate.
    const struct {
        QStringList arguments;
        const char *message;
    } usage[] = {{{QStringLiteral("--bogus")}, "Unbekannte Option --bogus."},
                 {{QStringLiteral("--activate"), QStringLiteral("--topic")}, "--topic braucht"},
                 {{QStringLiteral("--topic"), QStringLiteral("x")}, "--topic gehört zu --activate."},
                 {{QStringLiteral("a"), QStringLiteral("b")}, "Nur ein Hilfeordner"}};
    for (const auto &u : usage) {
        const Outcome wrong = run(u.arguments);
        EXPECT_EQ(wrong.exitCode, 2) << u.message;
        EXPECT_TRUE(wrong.err.contains(QString::fromUtf8(u.message))) << wrong.err.toStdString();
        // Exactly one line break: the error is a single line, with no help text after it.
        EXPECT_EQ(wrong.err.count(QLatin1Char('\n')), 1) << u.message;
    }
    // Both variables have to go, as either one could still lead Qt to a display.
    QProcessEnvironment noDisplay = environment();
    noDisplay.remove(QStringLiteral("DISPLAY"));
    noDisplay.remove(QStringLiteral("WAYLAND_DISPLAY"));
    const Outcome headless = run({}, noDisplay);
    EXPECT_EQ(headless.exitCode, 1); // not a usage error: the call was right
    EXPECT_TRUE(headless.err.contains(QStringLiteral("Kein Bildschirm gefunden")));
    const Outcome nobody = run({QStringLiteral("--activate")});
    EXPECT_EQ(nobody.exitCode, 1);
    EXPECT_TRUE(nobody.err.contains(QStringLiteral("Es läuft kein Hilfefenster")));
}

TEST_F(HelpviewProgram, ARunningViewerIsActivatedAndKeepsItsLayoutWhenClosed)
{
    QProcess viewer;
    viewer.setProcessEnvironment(environment());
    viewer.start(program, {});
    ASSERT_TRUE(viewer.waitForStarted());
    ASSERT_TRUE(waitFor([&] { return QFile::exists(runtime.path() + QStringLiteral("/ortivo/helpview.socket")); }));
    // The second process gets the same runtime folder through environment(), which is how it finds
    // the first one.
    EXPECT_EQ(run({QStringLiteral("--activate"), QStringLiteral("--topic"), QStringLiteral("adr")}).exitCode, 0);

    platform::X11Windows x11;
    ASSERT_TRUE(x11.connected());
    // The close request is repeated until the viewer ends: a window found
    // while it is still being mapped may not take it yet.
    ASSERT_TRUE(waitFor([&] {
        for (std::uint32_t window : x11.findByClass({QStringLiteral("helpview"), QStringLiteral("Helpview")}))
            x11.requestClose(window);
        return viewer.waitForFinished(300);
    }));
    EXPECT_EQ(viewer.exitCode(), 0);
    QFile settings(app.file(QStringLiteral("UserMode.INI")));
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    const QByteArray stored = settings.readAll();
    EXPECT_TRUE(stored.contains("user_helpview_sys.Width=")) << stored.toStdString();
    // Nobody has moved the splitter, so its starting width of 250 is what gets stored.
    EXPECT_TRUE(stored.contains("user_helpview_sys.SplitterX1=250")) << stored.toStdString();
    EXPECT_EQ(run({QStringLiteral("--activate")}).exitCode, 1);
}

TEST_F(HelpviewProgram, AskedToStopTheViewerClosesAndSavesItsLayout)
{
    QProcess viewer;
    viewer.setProcessEnvironment(environment());
    viewer.start(program, {});
    ASSERT_TRUE(viewer.waitForStarted());
    ASSERT_TRUE(waitFor([&] { return QFile::exists(runtime.path() + QStringLiteral("/ortivo/helpview.socket")); }));
    viewer.terminate();
    ASSERT_TRUE(viewer.waitForFinished(15000));
    // terminate() sends SIGTERM on Unix. A process that simply died of the signal would be
    // reported as CrashExit, so NormalExit shows that the viewer handled it and left in its own
    // way.
    EXPECT_EQ(viewer.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(viewer.exitCode(), 0);
    QFile settings(app.file(QStringLiteral("UserMode.INI")));
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_TRUE(settings.readAll().contains("user_helpview_sys.Width="));
    EXPECT_FALSE(QFile::exists(runtime.path() + QStringLiteral("/ortivo/helpview.socket")));
}

} // namespace
