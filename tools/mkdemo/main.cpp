#include "demoinstallation.h"
#include "demotables.h"

#include "common/core/errors.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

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

// A folder that holds anything is left alone without --force: a demo
// installation someone worked with would lose its grown tables.
QString refusalFor(const QString &root)
{
    const QFileInfo info(root);
    if (!info.exists())
        return {};
    if (!info.isDir())
        return QStringLiteral("%1 ist kein Ordner.").arg(root);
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
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (args.contains(QStringLiteral("--version"))) {
        std::fputs("mkdemo " MKDEMO_VERSION "\n", stdout);
        return 0;
    }
    const bool force = args.removeAll(QStringLiteral("--force")) > 0;
    if (args.size() != 1 || args[0].startsWith(QLatin1Char('-'))) {
        std::fputs("mkdemo: Aufruf: mkdemo [--force] ZIELORDNER; siehe mkdemo --help\n", stderr);
        return 2;
    }
    const QString root = args[0];
    try {
        const QString refusal = refusalFor(root);
        if (!refusal.isEmpty() && (!force || !QFileInfo(root).isDir())) {
            printError(refusal);
            return 1;
        }
        mkdemo::writeDemoInstallation(root);
        for (const mkdemo::DemoDatabase &database : mkdemo::demoDatabases()) {
            if (database.marked)
                mkdemo::writeDemoTables(QDir(root).absoluteFilePath(QStringLiteral("daten/") + database.folder));
        }
    } catch (const common::OrtivoError &error) {
        printError(error.text());
        return 1;
    }
    std::printf("Die Demo-Installation steht in %s.\n", QDir(root).absolutePath().toUtf8().constData());
    return 0;
}
