#pragma once

#include <QString>

#include <functional>
#include <optional>

class QWidget;

// Starting programs and opening documents. Programs get their parameters as
// arguments, never through a shell; documents and web or mail addresses go to
// the desktop's opener (xdg-open).
namespace common {

// Results of RunProgramAndWait: above 32 on success, else one of these codes.
enum LaunchResult : int {
    kLaunchFileNotFound = 2,
    kLaunchPathNotFound = 3,
    kLaunchAccessDenied = 5,
    kLaunchOutOfResources = 8,
    kLaunchNoAssociation = 31,
    kLaunchSucceeded = 33,
};

// Starts the file (a program with the parameters split into arguments, or a
// document through the desktop's opener) and waits until it has ended; with
// timeoutMs >= 0 the waiting ends after that time and the program runs on.
// Owner and show state have no meaning here and are accepted for callers.
int RunProgramAndWait(QWidget *owner, const QString &verb, const QString &file,
                      const QString &parameters, const QString &workingFolder, int showState,
                      int timeoutMs = -1);

// True for web and mail addresses (by prefix, or an '@' without ":/").
bool IsWebOrMailAddress(const QString &text);

// The program the desktop opens the file with (freedesktop MIME database and
// desktop entries), as an absolute path; empty when there is none.
QString FindAssociatedProgram(const QString &file);

// The program table "PLUGINS/OpenFileEx.txt": ".ext=program" lines.
QString ProgramTablePath();
QString ProgramForExtension(const QString &extension);  // extension with its dot
void SetProgramForExtension(const QString &extension, const QString &program);

// How the user is asked for a program: whether the choice key is held, and a
// file dialog that returns the chosen program (nothing when cancelled).
struct ProgramChooser {
    std::function<bool()> choiceKeyHeld;
    std::function<std::optional<QString>(const QString &suggestion, const QString &startFolder)> choose;
};

struct OpeningProgram {
    QString program;
    bool cancelled = false;
};

OpeningProgram GetOpeningProgram(const QString &file, bool allowChoosing, bool onlyWithChoiceKey,
                                 const ProgramChooser &chooser);

// Opens the file or address without waiting: the program comes from the
// program table, the desktop's association or (when allowed and the choice
// key is held) the user; the start runs on a worker thread. The desktop's
// opener knows no verbs, so the verb does not change what happens.
void OpenDocument(const QString &verb, const QString &file, bool allowChoosing,
                  const ProgramChooser &chooser);

// Waits until every start handed to the worker threads has run (for tests and
// program end).
void WaitForDocumentStarts();

} // namespace common
