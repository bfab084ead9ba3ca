#pragma once

#include <QString>
#include <QStringList>

// A demo installation of the suite below one root folder:
//   programm/             BASE.LST, SERVER.INI (dbmend is copied here by the demo script)
//   daten/<database>/     database folders, most with the "db.md5" marker
//   common/Ortivo-Installation/  srv.txt and a demo service program
// ORTIVO_COMMON_APPDATA=<root>/common makes the programs find the installation folder.
namespace mkdemo {

struct DemoDatabase {
    QString folder;      // below <root>/daten
    QString description;
    bool marked;         // holds "db.md5"
};

const QList<DemoDatabase> &demoDatabases();

// Writes the whole installation; raises common::OrtivoError on failure.
void writeDemoInstallation(const QString &root);

} // namespace mkdemo
