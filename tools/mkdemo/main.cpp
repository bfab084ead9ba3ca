#include "demoinstallation.h"
#include "demotables.h"

#include "common/core/errors.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 2 || args[1].startsWith(QLatin1Char('-'))) {
        std::fprintf(stderr, "Aufruf: mkdemo ZIELORDNER\n"
                             "Schreibt eine Demo-Installation (Programmordner, Datenbanken, "
                             "Dienstliste) in den Zielordner.\n");
        return 1;
    }
    try {
        mkdemo::writeDemoInstallation(args[1]);
        for (const mkdemo::DemoDatabase &database : mkdemo::demoDatabases()) {
            if (database.marked)
                mkdemo::writeDemoTables(QDir(args[1]).absoluteFilePath(QStringLiteral("daten/") + database.folder));
        }
    } catch (const common::OrtivoError &error) {
        std::fprintf(stderr, "mkdemo: %s\n", error.text().toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
