/*
 * Checks how programs and documents are started and how the program for a file is chosen. Recorder
 * scripts stand in for real programs and write down the arguments they receive, which the tests
 * read back. The chooser dialog is replaced by scripted answers with a call counter. The extension
 * table is a file at one fixed path, so tests that use it share a fixture that deletes it.
 */
#include "common/core/launch.h"

#include "qtprinters.h"
#include "recorder.h"
#include "sandbox.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

using namespace common;

namespace {

// Removing the table before a test protects it from leftovers of an aborted run, and removing it
// afterwards keeps later tests from finding these entries.
class ProgramTableTest : public ::testing::Test {
protected:
    void SetUp() override { QFile::remove(ProgramTablePath()); }
    void TearDown() override { QFile::remove(ProgramTablePath()); }
};

// An answer of std::nullopt plays the user cancelling. The counter is held by pointer and must
// outlive the chooser; it shows whether the question was put at all.
ProgramChooser scriptedChooser(bool keyHeld, std::optional<QString> answer, int *asked)
{
    ProgramChooser chooser;
    chooser.choiceKeyHeld = [keyHeld] { return keyHeld; };
    chooser.choose = [answer, asked](const QString &, const QString &) {
        ++*asked;
        return answer;
    };
    return chooser;
}

} // namespace

TEST(IsWebOrMailAddress, ByPrefixOrAtSign)
{
    struct Case { const char *text; bool expected; };
    // Letter case does not matter for the prefixes. An at sign alone is not enough:
    // "/home/a@b/datei.pdf" contains one but is a path.
    const Case cases[] = {
        {"http://example.org", true}, {"HTTPS://x", true}, {"WWW.ortivo.de", true},
        {"www.ortivo.de", true}, {"mailto:a@b.de", true}, {"ftp.server.de", true},
        {"news:de.comp", true}, {"info@ortivo.de", true}, {"/home/a@b/datei.pdf", false},
        {"datei.pdf", false}, {"", false}, {"file:///tmp/x", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsWebOrMailAddress(c.text), c.expected) << c.text;
}

TEST(RunProgramAndWait, PassesParametersAsArgumentsAndWaits)
{
    SandboxDir dir;
    const QString recorder = writeRecorder(dir);
    EXPECT_GT(RunProgramAndWait(nullptr, "open", recorder, "STOP", QString(), 1), 32);
    // The arguments are read without any further waiting, which works only if the call returned
    // after the recorder had finished.
    EXPECT_EQ(recordedArguments(recorder), QStringList({"STOP"}));
    // Double quotes group words and are removed, while the semicolon is an ordinary character: the
    // string yields the two arguments "a b" and "c;d".
    EXPECT_GT(RunProgramAndWait(nullptr, "", recorder, "\"a b\" c;d", QString(), 1), 32);
    EXPECT_EQ(recordedArguments(recorder), QStringList({"a b", "c;d"}));
}

TEST(RunProgramAndWait, ReportsMissingFilesWithCodesBelow33)
{
    SandboxDir dir;
    EXPECT_EQ(RunProgramAndWait(nullptr, "", dir.file("fehlt.sh"), "START", QString(), 1), kLaunchFileNotFound);
    EXPECT_EQ(RunProgramAndWait(nullptr, "", QString(), "START", QString(), 1), kLaunchFileNotFound);
}

TEST(RunProgramAndWait, LeavesAProgramRunningAfterTheLimit)
{
    SandboxDir dir;
    const QString sleeper = dir.file("sleeper.sh");
    QFile file(sleeper);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // exec turns the shell into the sleeping process itself, and the redirections stop it from
    // holding the test run's output open for 30 seconds.
    file.write("#!/bin/sh\nexec sleep 30 >/dev/null 2>&1 </dev/null\n");
    // Closing writes out the buffered script before it is run.
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The limit of 100 ends long before the 30 second sleep, and reaching it counts as success,
    // not as an error.
    EXPECT_EQ(RunProgramAndWait(nullptr, "", sleeper, "", QString(), 1, 100), kLaunchSucceeded);
}

TEST_F(ProgramTableTest, ExtensionsAreLookedUpWithoutLetterCaseAndReplacedInPlace)
{
    SetProgramForExtension(".pdf", "/opt/viewer");
    SetProgramForExtension(".txt", "/usr/bin/editor");
    SetProgramForExtension(".PDF", "/opt/other-viewer");
    EXPECT_EQ(ProgramForExtension(".pdf"), "/opt/other-viewer");
    EXPECT_EQ(ProgramForExtension(".txt"), "/usr/bin/editor");
    EXPECT_EQ(ProgramForExtension(".doc"), "");

    QFile table(ProgramTablePath());
    ASSERT_TRUE(table.open(QIODevice::ReadOnly));
    // The file shows what the lookups cannot: the replaced entry keeps its first place but takes
    // the latest spelling, ".PDF", and lines end in CR LF.
    EXPECT_EQ(table.readAll(), QByteArray(".pdf=/opt/other-viewer\r\n.txt=/usr/bin/editor\r\n").replace(".pdf", ".PDF"));
}

TEST_F(ProgramTableTest, ChoosingOnlyWithTheKeyCancellingOpensNothing)
{
    int asked = 0;
    // With the key up the chooser must not be asked, so its scripted "/opt/x" never comes into
    // play.
    EXPECT_FALSE(GetOpeningProgram("brief.odt", true, true, scriptedChooser(false, "/opt/x", &asked)).cancelled);
    EXPECT_EQ(asked, 0);

    const OpeningProgram cancelled = GetOpeningProgram("brief.odt", true, true, scriptedChooser(true, std::nullopt, &asked));
    EXPECT_TRUE(cancelled.cancelled);
    EXPECT_EQ(asked, 1);

    const OpeningProgram chosen = GetOpeningProgram("brief.ODT", true, true, scriptedChooser(true, "/opt/writer", &asked));
    EXPECT_EQ(chosen.program, "/opt/writer");
    EXPECT_EQ(ProgramForExtension(".odt"), "/opt/writer");

    // Being asked here would count as a cancel and raise the counter to 3; the remembered program
    // and the unchanged 2 show that the table answered.
    const OpeningProgram remembered = GetOpeningProgram("zweiter.odt", true, true, scriptedChooser(false, std::nullopt, &asked));
    EXPECT_EQ(remembered.program, "/opt/writer");
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(GetOpeningProgram("https://ortivo.de", true, false, scriptedChooser(true, "/x", &asked)).program.isEmpty());
}

TEST_F(ProgramTableTest, OpenDocumentStartsTheTableProgramWithTheFileAsOneArgument)
{
    SandboxDir dir;
    const QString viewer = writeRecorder(dir, "viewer.sh");
    SetProgramForExtension(".pdf", viewer);
    // The name holds a space, a semicolon and a command substitution. Passed through a shell it
    // would be split and would create "gehackt"; it has to arrive as one argument. The upper-case
    // ending must still match the ".pdf" entry.
    const QString document = dir.file("Rechnung 1; touch gehackt $(id).PDF");
    int asked = 0;
    OpenDocument("open", document, true, scriptedChooser(false, std::nullopt, &asked));
    WaitForDocumentStarts();
    EXPECT_EQ(awaitRecordedArguments(viewer), QStringList({document}));
    EXPECT_FALSE(QFile::exists(dir.file("gehackt")));
    // A stray touch would write to the working directory of the started process, which need not be
    // the sandbox, so both places are checked.
    EXPECT_FALSE(QFile::exists("gehackt"));
}

TEST(FindAssociatedProgram, FollowsMimeappsListToTheDesktopEntry)
{
    SandboxDir dir;
    const QString viewer = writeRecorder(dir, "viewer.sh");
    QDir().mkpath(dir.file("data/applications"));
    QDir().mkpath(dir.file("config"));
    QFile entry(dir.file("data/applications/ortivo-viewer.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    // The "%f" placeholder must not be part of the result, which is compared with the bare program
    // path.
    entry.write(("[Desktop Entry]\nType=Application\nName=Viewer\nExec=" + viewer + " %f\n").toUtf8());
    entry.close();
    QFile list(dir.file("config/mimeapps.list"));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    // The first entry names a desktop file that does not exist, so the lookup has to go on to the
    // second.
    list.write("[Default Applications]\napplication/pdf=fehlt.desktop;ortivo-viewer.desktop;\n");
    list.close();

    // All four variables point into the sandbox so that the associations of the machine cannot
    // influence the result. The system directories name a folder that is never created, because
    // leaving them unset would bring in the standard defaults.
    qputenv("XDG_DATA_HOME", dir.file("data").toUtf8());
    qputenv("XDG_DATA_DIRS", dir.file("leer").toUtf8());
    qputenv("XDG_CONFIG_HOME", dir.file("config").toUtf8());
    qputenv("XDG_CONFIG_DIRS", dir.file("leer").toUtf8());
    EXPECT_EQ(FindAssociatedProgram(dir.file("brief.pdf")), viewer);
    EXPECT_EQ(FindAssociatedProgram(dir.file("brief.unbekannt")), "");
}
