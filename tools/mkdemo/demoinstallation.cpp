/*
 * Writes a small demo installation below a root folder: database folders, the list that names
 * them, a server file and a service script with its list. The database step collects the list's
 * entries while it creates the folders, so it runs before the list is written.
 */
#include "demoinstallation.h"

#include "savefile.h"

#include "common/core/errors.h"
#include "dbmend/core/baselist.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace mkdemo {

namespace {

// The file appears whole or not at all; an older one of that name is replaced.
void writeFile(const QString &path, const QByteArray &content, QFileDevice::Permissions permissions = {})
{
    tools::createFolders(QFileInfo(path).path());
    tools::saveFile(path, content, true);
    // Without permissions given, the file keeps those it was saved with. They are set after
    // saving, since the file has to exist first.
    if (permissions)
        QFile::setPermissions(path, permissions);
}

void writeDatabases(const QString &root, QStringList &entries)
{
    for (const DemoDatabase &database : demoDatabases()) {
        const QString folder = root + QStringLiteral("/daten/") + database.folder + QLatin1Char('/');
        // Created explicitly, because an unmarked database gets no file whose writing would create
        // the folder.
        tools::createFolders(folder);
        if (database.marked)
            writeFile(folder + QStringLiteral("db.md5"), QByteArray());
        // With the root /demo the first entry is "/demo/daten/Mustermann Bau/[Mustermann Bau
        // GmbH]".
        entries.append(folder + QLatin1Char('[') + database.description + QLatin1Char(']'));
    }
}

void writeServiceList(const QString &root)
{
    const QString installation = root + QStringLiteral("/common/Ortivo-Installation/");
    const QString service = installation + QStringLiteral("dienste/demo-dienst.sh");
    // The permissions add up to 0755: everyone may read and run the script, only its owner may
    // change it.
    writeFile(service,
              "#!/bin/sh\n"
              "# Demo service program: notes each STOP and START beside itself.\n"
              "echo \"$(date '+%d.%m.%Y %H:%M:%S') $1\" >> \"$(dirname \"$0\")/demo-dienst.log\"\n",
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                  | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                  | QFileDevice::ExeOther);
    // Only programs that are there: a missing one makes every rebuild of the demo report an error.
    writeFile(installation + QStringLiteral("srv.txt"), (service + QStringLiteral("\r\n")).toUtf8());
}

} // namespace

const QList<DemoDatabase> &demoDatabases()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const QList<DemoDatabase> databases = {
        {QStringLiteral("Mustermann Bau"), QStringLiteral("Mustermann Bau GmbH"), true},
        {QString::fromUtf8("Müller & Söhne"), QString::fromUtf8("Müller & Söhne KG"), true},
        {QStringLiteral("Niederlassungen/Sueddeutschland/Regensburg/Buchhaltung"),
         QStringLiteral("Niederlassung Regensburg"), true},
        {QStringLiteral("Archiv 2019"), QStringLiteral("Archiv ohne Kennung"), false},
    };
    return databases;
}

void writeDemoInstallation(const QString &root)
{
    // The paths are written into the lists, where a relative one would depend on the reader's
    // working folder.
    const QString absolute = QDir(root).absolutePath();
    QStringList entries;
    writeDatabases(absolute, entries);
    const QString baseList = absolute + QStringLiteral("/programm/BASE.LST");
    // WriteBaseList is called directly rather than through writeFile, so the folder is made here.
    tools::createFolders(QFileInfo(baseList).path());
    dbmend::WriteBaseList(baseList, entries);
    writeFile(absolute + QStringLiteral("/programm/SERVER.INI"), "1\r\n");
    writeServiceList(absolute);
}

} // namespace mkdemo
