/*
 * Command line entry that checks the arguments, refuses targets it must not overwrite, then writes
 * the installation and fills its marked databases with tables. Problems travel as text:
 * argumentProblem and refusalFor return an empty string when there is nothing to object to, and
 * main turns the rest into a message and an exit code. Errors raised while writing are caught in
 * main and end with code 1.
 */
#include "demoinstallation.h"
#include "demotables.h"

#include "common/core/errors.h"
#include "common/core/systemerror.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <cstdio>

namespace {

const char kUsage[] =
    "Aufruf: mkdemo [--force] ZIELORDNER\n"
    "       mkdemo --help | --version\n"
    "Schreibt eine Demo-Installation (Programmordner, Datenbanken, Dienstliste) in den Zielordner.\n"
    "Einen Ordner, der nicht leer ist (etwa eine vorhandene Demo-Installation), überschreibt nur --force.\n"
    "Rückgabewert: 0 erfolgreich, 1 Fehler, 2 falscher Aufruf.\n";

void printError(const QString &text)
{
    std::fprintf(stderr, "mkdemo: %s\n", text.toUtf8().constData());
}

// Writes the text to standard output and closes it: 0 when all of it got
// out, else 1 with the system's reason.
int printAndClose(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    const bool written = std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout) == std::size_t(bytes.size())
                         && std::fflush(stdout) == 0;
    // Saved at once, because later calls may change errno.
    const int error = errno;
    // Closing can still report a write error that the flush did not, so success is claimed only
    // after it.
    if (written && std::fclose(stdout) == 0)
        return 0;
    // If the writing succeeded, fclose is what failed and errno is current; otherwise the saved
    // value holds the reason.
    printError(QStringLiteral("Die Ausgabe kann nicht geschrieben werden: %1.")
                   .arg(common::SystemErrorText(written ? errno : error)));
    return 1;
}

int usageError(const QString &reason)
{
    printError(reason + QStringLiteral("; siehe mkdemo --help"));
    return 2;
}

// Why the arguments do not name one target folder; empty when they do.
QString argumentProblem(const QStringList &args)
{
    // Options are checked before the count, so a mistyped option is named as such. main has
    // already taken out --force.
    for (const QString &arg : args) {
        if (arg.startsWith(QLatin1Char('-')))
            return QStringLiteral("unbekannte Option \"%1\"").arg(arg);
    }
    if (args.isEmpty())
        return QStringLiteral("kein Zielordner angegeben");
    if (args.size() > 1)
        return QStringLiteral("nur ein Zielordner, nicht %1").arg(args.size());
    return {};
}

// A folder that holds anything is left alone without --force: a demo
// installation someone worked with would lose its grown tables.
QString refusalFor(const QString &root)
{
    const QFileInfo info(root);
    if (!info.exists())
        return {};
    if (!info.isDir())
        return QStringLiteral("%1 ist kein Ordner.").arg(root);
    // Hidden and system entries count too, so a folder with just a dot file in it is not empty.
    if (QDir(root).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
        return {};
    if (QFileInfo::exists(QDir(root).filePath(QStringLiteral("programm/BASE.LST"))))
        return QStringLiteral("In %1 liegt schon eine Demo-Installation. Mit --force wird sie überschrieben.").arg(root);
    return QStringLiteral("Der Ordner %1 ist nicht leer. Mit --force schreibt mkdemo die Demo-Installation trotzdem "
                          "hinein.").arg(root);
}

} // namespace

int main(int argc, char **argv)
{
    // A file grown beyond the system's limit is then a failed write with its
    // reason instead of the program being killed.
    std::signal(SIGXFSZ, SIG_IGN);
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h")))
        return printAndClose(QString::fromUtf8(kUsage));
    if (args.contains(QStringLiteral("--version")))
        return printAndClose(QStringLiteral("mkdemo " MKDEMO_VERSION "\n"));
    // Removes each occurrence, so giving it twice does no harm and only the target remains.
    const bool force = args.removeAll(QStringLiteral("--force")) > 0;
    if (const QString problem = argumentProblem(args); !problem.isEmpty())
        return usageError(problem);
    const QString root = args[0];
    try {
        const QString refusal = refusalFor(root);
        // --force overrides the refusal for a folder that is not empty, but not for a target that
        // is a file.
        if (!refusal.isEmpty() && (!force || !QFileInfo(root).isDir())) {
            printError(refusal);
            return 1;
        }
        // This has to come first, since writeDemoTables needs the database folders in place for
        // its staging folder.
        mkdemo::writeDemoInstallation(root);
        for (const mkdemo::DemoDatabase &database : mkdemo::demoDatabases()) {
            if (database.marked)
                mkdemo::writeDemoTables(QDir(root).absoluteFilePath(QStringLiteral("daten/") + database.folder));
        }
    } catch (const common::OrtivoError &error) {
        printError(error.text());
        return 1;
    }
    // The exit code is 1 if this message cannot be written, even though the installation is
    // complete by then.
    return printAndClose(QStringLiteral("Die Demo-Installation steht in %1.\n").arg(QDir(root).absolutePath()));
}
