/*
 * Stops other programs' access to the databases for a rebuild and starts the service programs
 * again afterwards. StopLocalAccess asks windows of known classes to close, while TServicePrograms
 * runs the programs listed in srv.txt with STOP or START. Its stopped_ flag pairs the two commands
 * within one process, and a record file holding the process id lets a later process make up a
 * missing START. Problems with the services gather in notes_ until TakeNotes hands them over.
 */
#include "dbmend/core/localaccess.h"

#include "common/core/errors.h"
#include "common/core/fileops.h"
#include "common/core/systemerror.h"
#include "dbmend/core/installation.h"
#include "platform/pathprobe.h"
#include "platform/process.h"
#include "platform/x11windows.h"

#include <QFile>

#include <chrono>
#include <thread>
#include <unistd.h>

namespace dbmend {

namespace {

constexpr auto kCloseRound = std::chrono::milliseconds(50);

const char *const kStillOpenMessage =
    "Die lokalen Datenbankzugriffe konnten <b>nicht gestoppt</b> werden.<BR>Dieses Programm kann "
    "dadurch im Augenblick nicht ausgeführt werden.";

// Asks the windows to close until none is left or the limit is reached; the
// window stays painted meanwhile, and each round gives the programs a moment.
bool closeAll(platform::X11Windows &windows, std::uint32_t limitMs, TRunUi &ui)
{
    const std::uint32_t start = platform::tickCountMs();
    std::vector<std::uint32_t> open = windows.findByClass(LocalProgramClasses());
    while (!open.empty()) {
        for (std::uint32_t window : open)
            windows.requestClose(window);
        ui.ProcessPaintMessages();
        std::this_thread::sleep_for(kCloseRound);
        // Searching again each round also catches windows opened meanwhile, and those still open
        // are asked once more.
        open = windows.findByClass(LocalProgramClasses());
        // The unsigned difference stays right when the tick counter wraps: a start of 4294967290
        // and a present value of 10 give 16 ms.
        if (static_cast<std::uint32_t>(platform::tickCountMs() - start) > limitMs)
            break;
    }
    // A fresh search decides, so reaching the limit still counts as success if the last window has
    // gone by now.
    return windows.findByClass(LocalProgramClasses()).empty();
}

// An empty text means that the file may be used; mayRun relies on this.
QString accessProblem(platform::WriteAccess access)
{
    switch (access) {
    case platform::WriteAccess::ForeignOwner:
        return QStringLiteral("sie gehört einem anderen Benutzer");
    case platform::WriteAccess::SharedWritable:
        return QStringLiteral("andere Benutzer können sie oder ihren Ordner ändern");
    case platform::WriteAccess::Missing:
        return QStringLiteral("sie ist nicht vorhanden");
    case platform::WriteAccess::Private:
        break;
    }
    return QString();
}

} // namespace

const QStringList &LocalProgramClasses()
{
    static const QStringList classes = {QStringLiteral("TQuorbinMain"), QStringLiteral("TPelsaroMain"),
                                        QStringLiteral("TVintreskMain")};
    return classes;
}

bool StopLocalAccess(const QStringList &arguments, TRunUi &ui, std::uint32_t limitMs)
{
    // For an empty argument list value(0) gives an empty string, so no length check is needed.
    if (arguments.value(0) == QLatin1String("Pelsaro"))
        return true;
    platform::X11Windows windows;
    QStringList open;
    // Each class is searched on its own so that the waiting message names just the programs that
    // are open.
    for (const QString &windowClass : LocalProgramClasses())
        if (!windows.findByClass({windowClass}).empty())
            open << windowClass;
    if (open.isEmpty())
        return true;
    ui.ShowWaiting(QStringLiteral("Die lokalen Datenbankprogramme (%1) werden geschlossen; es wird höchstens %2 "
                                  "Sekunden gewartet.")
                       .arg(open.join(QStringLiteral(", ")))
                       .arg(limitMs / 1000));
    if (closeAll(windows, limitMs, ui))
        return true;
    ui.ShowMessage(QString::fromUtf8(kStillOpenMessage));
    return false;
}

void TServicePrograms::StopServicePrograms(TRunUi &ui)
{
    if (stopped_)
        return;
    // The record is written before the first STOP, so a run killed while stopping the services
    // still leaves its trace.
    writeStoppedRecord();
    RunServicePrograms(QStringLiteral("STOP"), ui);
    // Set even if single programs failed, so that StartServicePrograms later sends START to the
    // list.
    stopped_ = true;
}

bool TServicePrograms::RestartAfterKilledRun(TRunUi &ui)
{
    const QString record = StoppedRecordPath();
    QFile file(record);
    // A record of this process's own stop is left alone, and without a record there is nothing to
    // make up for.
    if (stopped_ || !file.open(QIODevice::ReadOnly))
        return false;
    const long pid = file.read(32).trimmed().toLong();
    file.close();
    if (pid == platform::currentProcessId() || platform::processAlive(pid))
        return false; // that run is still going
    // START comes before the record is removed: if this process dies in between, the next one
    // finds the record and tries again.
    RunServicePrograms(QStringLiteral("START"), ui);
    QFile::remove(record);
    ui.ShowMessage(QStringLiteral("Die Dienstprogramme waren seit einem abgebrochenen Neuaufbau (Prozess %1) "
                                  "angehalten.<br>Sie wurden wieder gestartet.").arg(pid));
    return true;
}

void TServicePrograms::writeStoppedRecord()
{
    QFile file(StoppedRecordPath());
    // A failed write only leaves a note; the services are stopped all the same.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(QByteArray::number(qlonglong(platform::currentProcessId())) + '\n') < 0)
        notes_.append(QStringLiteral("Die Angabe, dass die Dienstprogramme angehalten sind, kann nicht in %1 "
                                     "geschrieben werden (%2); nach einem Abbruch des Laufs starten sie nicht von "
                                     "selbst wieder.").arg(file.fileName(), file.errorString()));
}

void TServicePrograms::StartServicePrograms(TRunUi &ui)
{
    // Without a preceding stop nothing is started, so a second call does no harm.
    if (!stopped_)
        return;
    RunServicePrograms(QStringLiteral("START"), ui);
    stopped_ = false;
    QFile::remove(StoppedRecordPath());
}

QStringList TServicePrograms::TakeNotes()
{
    QStringList notes;
    // The swap empties notes_, so each note is handed over once.
    notes.swap(notes_);
    return notes;
}

void TServicePrograms::RunServicePrograms(const QString &command, TRunUi &ui)
{
    ui.BusyCursorOn();
    try {
        const QString folder = InstallationFolder();
        const QString list = common::FindFirstFileName(folder + QStringLiteral("srv.txt"), false, folder);
        // Without a list there is nothing to run, and that leaves no note.
        if (!list.isEmpty())
            runList(list, command);
    } catch (const common::OrtivoError &) {
        // A service list that cannot be read ends the list, as an empty one would.
    }
    // Reached after a caught error too, so the busy cursor does not stay on.
    ui.BusyCursorOff();
}

// Checks the list as well as each program, because whoever can change either one decides what runs
// here under this user's account. A refusal leaves a note with the reason.
bool TServicePrograms::mayRun(const QString &path, const QString &what)
{
    const QString problem = accessProblem(platform::writeAccessOf(path));
    if (problem.isEmpty())
        return true;
    notes_.append(QStringLiteral("%1 %2 wurde nicht ausgeführt: %3.").arg(what, path, problem));
    return false;
}

void TServicePrograms::runList(const QString &listPath, const QString &command)
{
    // The list is checked before it is read, so a refused list runs none of its programs.
    if (!mayRun(listPath, QStringLiteral("Die Dienstliste")))
        return;
    QStringList programs;
    common::LoadStringsRetrying(programs, listPath);
    for (const QString &program : programs) {
        // From here on an unusable entry is skipped by itself, and the programs after it still get
        // their turn.
        if (program.isEmpty())
            continue;
        if (!common::FileExists(program)) {
            noteOnce(QStringLiteral("Das Dienstprogramm %1 aus %2 gibt es nicht; es wurde übersprungen.")
                         .arg(program, listPath));
            continue;
        }
        if (!platform::isExecutableFile(program)) {
            noteOnce(QStringLiteral("Das Dienstprogramm %1 ist nicht ausführbar und wurde übersprungen.").arg(program));
            continue;
        }
        if (!mayRun(program, QStringLiteral("Das Dienstprogramm")))
            continue;
        // The programs run one after another in list order, each with the command as its only
        // argument and its own time limit.
        noteOutcome(program, command, platform::runAndWait(program, {command}, QString(), limitMs_));
    }
}

// What went wrong with one run of a listed program. A failed STOP does not
// end the run (the tables may still be open; the rebuild's exclusive open
// then refuses them), but the report must say so.
void TServicePrograms::noteOutcome(const QString &program, const QString &command,
                                   const platform::ProcessOutcome &outcome)
{
    const QString afterStop = command == QLatin1String("STOP")
        ? QStringLiteral(" Der Neuaufbau lief trotzdem; Tabellen, die es schließen sollte, können geöffnet geblieben "
                         "sein.")
        : QString();
    if (!outcome.started)
        notes_.append(QStringLiteral("Das Dienstprogramm %1 konnte für %2 nicht gestartet werden: %3.")
                          .arg(program, command, common::SystemErrorText(outcome.startError))
                      + afterStop);
    else if (!outcome.finished)
        notes_.append(QStringLiteral("Das Dienstprogramm %1 (%2) lief nach %3 Minuten noch; es wurde nicht weiter abgewartet.")
                          .arg(program, command)
                          .arg(limitMs_ / 60000.0, 0, 'g', 3));
    else if (outcome.exitCode != 0)
        notes_.append(QStringLiteral("Das Dienstprogramm %1 meldete bei %2 einen Fehler (Rückgabewert %3).")
                          .arg(program, command)
                          .arg(outcome.exitCode)
                      + afterStop);
}

// A note that stays true for STOP and START alike is given once.
void TServicePrograms::noteOnce(const QString &note)
{
    // Only notes not yet taken are compared; after TakeNotes the same text can appear again.
    if (!notes_.contains(note))
        notes_.append(note);
}

namespace {

// A file of the runs of this installation: in its folder, or where that
// cannot be written, in the suite's temporary folder.
QString runFilePath(const QString &name)
{
    const QString folder = InstallationFolder();
    // Creating a file in a folder needs both write and search permission on it.
    if (::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0)
        return folder + name;
    return common::TempFolder() + name;
}

} // namespace

QString StoppedRecordPath()
{
    // The fixed name lets a later process find the record of a killed one.
    return runFilePath(QStringLiteral("dbmend-dienste.gestoppt"));
}

QString RunLockPath()
{
    return runFilePath(QStringLiteral("dbmend-lauf.sperre"));
}

TServicePrograms &ServicePrograms()
{
    // One object for the whole process, so all callers share the same stopped_ state and notes.
    static TServicePrograms programs;
    return programs;
}

} // namespace dbmend
