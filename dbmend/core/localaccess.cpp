#include "dbmend/core/localaccess.h"

#include "common/core/errors.h"
#include "common/core/fileops.h"
#include "dbmend/core/installation.h"
#include "platform/pathprobe.h"
#include "platform/process.h"
#include "platform/x11windows.h"

namespace dbmend {

namespace {

const char *const kStillOpenMessage =
    "Die lokalen Datenbankzugriffe konnten <b>nicht gestoppt</b> werden.<BR>Dieses Programm kann "
    "dadurch im Augenblick nicht ausgeführt werden.";

bool closeAll(platform::X11Windows &windows, std::uint32_t limitMs)
{
    const std::uint32_t start = platform::tickCountMs();
    std::vector<std::uint32_t> open = windows.findByClass(LocalProgramClasses());
    while (!open.empty()) {
        for (std::uint32_t window : open)
            windows.requestClose(window);
        open = windows.findByClass(LocalProgramClasses());
        if (static_cast<std::uint32_t>(platform::tickCountMs() - start) > limitMs)
            break;
    }
    return windows.findByClass(LocalProgramClasses()).empty();
}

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
    if (arguments.value(0) == QLatin1String("Pelsaro"))
        return true;
    platform::X11Windows windows;
    if (closeAll(windows, limitMs))
        return true;
    ui.ShowMessage(QString::fromUtf8(kStillOpenMessage));
    return false;
}

void TServicePrograms::StopServicePrograms(TRunUi &ui)
{
    if (stopped_)
        return;
    RunServicePrograms(QStringLiteral("STOP"), ui);
    stopped_ = true;
}

void TServicePrograms::StartServicePrograms(TRunUi &ui)
{
    if (!stopped_)
        return;
    RunServicePrograms(QStringLiteral("START"), ui);
    stopped_ = false;
}

QStringList TServicePrograms::TakeNotes()
{
    QStringList notes;
    notes.swap(notes_);
    return notes;
}

void TServicePrograms::RunServicePrograms(const QString &command, TRunUi &ui)
{
    ui.BusyCursorOn();
    try {
        const QString folder = InstallationFolder();
        const QString list = common::FindFirstFileName(folder + QStringLiteral("srv.txt"), false, folder);
        if (!list.isEmpty())
            runList(list, command);
    } catch (const common::OrtivoError &) {
        // A service list that cannot be read ends the list, as an empty one would.
    }
    ui.BusyCursorOff();
}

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
    if (!mayRun(listPath, QStringLiteral("Die Dienstliste")))
        return;
    QStringList programs;
    common::LoadStringsRetrying(programs, listPath);
    for (const QString &program : programs) {
        if (program.isEmpty() || !common::FileExists(program))
            continue;
        if (!platform::isExecutableFile(program)) {
            notes_.append(QStringLiteral("Das Dienstprogramm %1 ist nicht ausführbar und wurde übersprungen.").arg(program));
            continue;
        }
        if (!mayRun(program, QStringLiteral("Das Dienstprogramm")))
            continue;
        const platform::ProcessOutcome outcome = platform::runAndWait(program, {command}, QString(), limitMs_);
        if (outcome.started && !outcome.finished)
            notes_.append(QStringLiteral("Das Dienstprogramm %1 (%2) lief nach %3 Minuten noch; es wurde nicht weiter abgewartet.")
                              .arg(program, command)
                              .arg(limitMs_ / 60000.0, 0, 'g', 3));
    }
}

TServicePrograms &ServicePrograms()
{
    static TServicePrograms programs;
    return programs;
}

} // namespace dbmend
