// Builds the Debian package from this build tree, unpacks it into a scratch
// root and works with the installed files there: the layout, the control
// data, each program's --version and --help, the desktop data and manual
// pages, a demo rebuild, and a dpkg install, removal and purge.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>

#include <unistd.h>

#include <vector>

namespace {

// The status stays -1 unless the program ended by itself with an exit code, so a comparison with 0
// also fails for a crash, a timeout and a program that could not be started.
struct Result {
    int status = -1;
    QString out;
    QString err;
};

// Runs a program to its end and returns what it left. It blocks the test for up to 240000 ms,
// which is four minutes, because building the package takes far longer than Qt's default wait of
// 30 seconds allows for.
Result run(const QString &program, const QStringList &arguments,
           const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    Result result;
    // The wait also returns false when the program could not be started at all. In both cases err
    // holds Qt's reason instead of the program's standard error.
    if (!process.waitForFinished(240000)) {
        result.err = QStringLiteral("%1 did not finish: %2").arg(program, process.errorString());
        process.kill();
        // Waits for the killed child to end, so that the QProcess is not destroyed while its child
        // still runs.
        process.waitForFinished();
        return result;
    }
    // Qt gives a meaningful exit code only after a normal exit, hence the -1 for a program that
    // died of a signal.
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

// The text that failed assertions show. The status is filled in first; the two texts then go in
// with one call, so that a "%3" inside the program's own output is not taken for a placeholder.
QString describe(const Result &result)
{
    return QStringLiteral("status %1\nstdout: %2\nstderr: %3").arg(result.status).arg(result.out, result.err);
}

// Splits the lists that the build passes in as string macros. Empty parts are dropped: "a,,b"
// gives a and b, and an empty macro gives an empty list, so loops over it do nothing.
QStringList listOf(const char *commaSeparated)
{
    return QString::fromLatin1(commaSeparated).split(QLatin1Char(','), Qt::SkipEmptyParts);
}

// Every file, link and folder below root, as paths relative to it.
QStringList entriesBelow(const QString &root)
{
    QStringList entries;
    // Hidden and System make the list complete: without them dot files and broken links would be
    // missed. Links to folders are listed but not followed.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries.append(QDir(root).relativeFilePath(it.next()));
    // The iterator's order depends on the file system; sorting lets a caller compare the result
    // with a fixed list.
    entries.sort();
    return entries;
}

// Builds and unpacks the package once for the whole suite, as this is the slow part. The tests
// share the unpacked tree and should only read it; what they write goes into folders of their own
// below base_.
class PackageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The name is the same in each run, so leftovers are removed first: an old .deb in the out
        // folder would make two packages of one. Two runs must not share a temporary folder at the
        // same time.
        base_ = QDir::tempPath() + QStringLiteral("/package");
        QDir(base_).removeRecursively();
        const Result built = run(QStringLiteral("cpack"),
                                 {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
                                  QStringLiteral(ORTIVO_BUILD_DIR "/CPackConfig.cmake"), QStringLiteral("-B"),
                                  base_ + QStringLiteral("/out")});
        const QStringList debs = QDir(base_ + QStringLiteral("/out")).entryList({QStringLiteral("*.deb")});
        // The steps below work with debs.first(), so anything but exactly one package counts as a
        // failed build, even when cpack reports success.
        if (built.status != 0 || debs.size() != 1) {
            setUpError_ = QStringLiteral("cpack failed: ") + describe(built);
            return;
        }
        deb_ = base_ + QStringLiteral("/out/") + debs.first();
        // The -x option only unpacks the files. It runs no maintainer scripts, records nothing in
        // dpkg's database and needs no root rights.
        const Result unpacked = run(QStringLiteral("dpkg"), {QStringLiteral("-x"), deb_, root()});
        if (unpacked.status != 0)
            setUpError_ = QStringLiteral("dpkg -x failed: ") + describe(unpacked);
    }

    // Takes the package, the unpacked root, the demo and the scratch dpkg root away together,
    // since they all lie below base_.
    static void TearDownTestSuite() { QDir(base_).removeRecursively(); }

    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so each test reports the reason
        // from the suite's set-up instead of a series of missing files.
        if (!setUpError_.isEmpty())
            FAIL() << setUpError_.toStdString();
    }

    static QString root() { return base_ + QStringLiteral("/root"); }
    // Expects a path without a leading slash, such as "usr/bin/dbmend".
    static QString installed(const QString &path) { return root() + QLatin1Char('/') + path; }

    // These are static because SetUpTestSuite runs without a fixture object, while each test gets
    // a new one.
    static QString base_;
    static QString deb_;
    // Empty as long as the package was built and unpacked; otherwise the message that SetUp fails
    // with.
    static QString setUpError_;
};

QString PackageTest::base_;
QString PackageTest::deb_;
QString PackageTest::setUpError_;

// Checks the package's file name and the control fields as dpkg-deb reads them back, not the
// build's own settings.
TEST_F(PackageTest, ControlDataNamesVersionAndTheQtLibrariesFoundByShlibdeps)
{
    // The version macro must be a string literal, as it is joined to its neighbours at compile
    // time: with "1.2.0" the name is ortivo-tools_1.2.0_amd64.deb. The test therefore holds for
    // amd64 builds only.
    EXPECT_EQ(QFileInfo(deb_).fileName().toStdString(),
              QStringLiteral("ortivo-tools_" ORTIVO_VERSION "_amd64.deb").toStdString());
    // Asked for several fields, dpkg-deb prints each as "Name: value"; asked for one it would
    // print the bare value, and the comparisons below would not match.
    const Result fields = run(QStringLiteral("dpkg-deb"), {QStringLiteral("--field"), deb_, QStringLiteral("Package"),
                                                          QStringLiteral("Version"), QStringLiteral("Depends")});
    ASSERT_EQ(fields.status, 0) << describe(fields).toStdString();
    EXPECT_TRUE(fields.out.contains(QStringLiteral("Package: ortivo-tools\n")));
    EXPECT_TRUE(fields.out.contains(QStringLiteral("Version: " ORTIVO_VERSION "\n")));
    // Only the start of the dependency's name is looked for, since version bounds and suffixes
    // differ between distributions: "libqt6core6" is also found in "libqt6core6t64".
    for (const char *library : {"libqt6core6", "libqt6gui6", "libqt6widgets6", "libc6"})
        EXPECT_TRUE(fields.out.contains(QLatin1String(library))) << library << "\n" << fields.out.toStdString();
}

TEST_F(PackageTest, CommandsLiveInUsrBinAndTheLayoutNamesTheAdministratorsAndTheStateFolders)
{
    // A program that is also in the list of commands belongs in usr/bin; the others are helpers in
    // usr/lib/ortivo, off the user's search path. Both kinds need a manual page in English and
    // German.
    for (const QString &program : listOf(ORTIVO_PACKAGED_PROGRAMS)) {
        const bool command = listOf(ORTIVO_PACKAGED_COMMANDS).contains(program);
        // isFile follows links, so a link to a program would pass without the isSymLink check.
        const QFileInfo file(installed((command ? QStringLiteral("usr/bin/") : QStringLiteral("usr/lib/ortivo/")) + program));
        EXPECT_TRUE(file.isFile() && file.isExecutable() && !file.isSymLink()) << program.toStdString();
        for (const char *folder : {"man1", "de/man1"}) {
            // For "de/man1" and dbmend this gives usr/share/man/de/man1/dbmend.1.gz.
            const QString page = QStringLiteral("usr/share/man/%1/%2.1.gz").arg(QLatin1String(folder), program);
            EXPECT_TRUE(QFileInfo::exists(installed(page))) << page.toStdString();
        }
    }
    for (const QString &command : listOf(ORTIVO_PACKAGED_COMMANDS))
        EXPECT_TRUE(QFileInfo::exists(installed(QStringLiteral("usr/share/bash-completion/completions/") + command)))
            << command.toStdString();
    // mkdemo is a helper: the demo test below starts it from usr/lib/ortivo.
    EXPECT_FALSE(QFileInfo::exists(installed(QStringLiteral("usr/bin/mkdemo"))));
    EXPECT_FALSE(QFileInfo::exists(installed(QStringLiteral("opt"))));
    QFile layout(installed(QStringLiteral("usr/share/ortivo/layout.ini")));
    ASSERT_TRUE(layout.open(QIODevice::ReadOnly));
    const QByteArray places = layout.readAll();
    // The line breaks at both ends make this a match of the whole line, so a longer path with the
    // same start fails. An entry on the very first line of the file would not be found.
    for (const char *line : {"\nkonfiguration=/etc/ortivo\n", "\nzustand=/var/lib/ortivo\n",
                             "\nhilfe=/usr/share/ortivo/helpview_sys\n"})
        EXPECT_TRUE(places.contains(line)) << line << places.toStdString();
    EXPECT_TRUE(QFileInfo(installed(QStringLiteral("etc/ortivo/SERVER.INI"))).isFile());
    // The package has to carry this folder itself, even with nothing in it.
    EXPECT_TRUE(QFileInfo(installed(QStringLiteral("var/lib/ortivo"))).isDir());
    EXPECT_TRUE(QFileInfo::exists(installed(QStringLiteral("usr/share/doc/ortivo-tools/copyright"))));
    EXPECT_TRUE(QFileInfo::exists(installed(QStringLiteral("usr/share/doc/ortivo-tools/changelog.gz"))));
    EXPECT_TRUE(QFileInfo::exists(installed(QStringLiteral("usr/share/doc/ortivo-tools/README.Debian"))));
}

// Runs the desktop's own validators over the installed files and checks that an icon exists in
// each listed size.
TEST_F(PackageTest, WindowProgramsHaveValidDesktopEntriesIconsAndMetainfo)
{
    const QStringList commands = listOf(ORTIVO_PACKAGED_COMMANDS);
    const QStringList windowPrograms = {QStringLiteral("dbmend"), QStringLiteral("helpview")};
    for (const QString &program : windowPrograms) {
        // A build may leave these programs out; what it does not package is not checked.
        if (!commands.contains(program))
            continue;
        const QString id = QStringLiteral("de.ortivo.") + program;
        const QString desktop = installed(QStringLiteral("usr/share/applications/%1.desktop").arg(id));
        const Result entry = run(QStringLiteral("desktop-file-validate"), {desktop});
        EXPECT_EQ(entry.status, 0) << describe(entry).toStdString();
        // A warning need not change the validator's exit status, so its output has to be empty as
        // well.
        EXPECT_TRUE(entry.out.isEmpty()) << entry.out.toStdString();
        // Without --no-net the result would depend on whether the web addresses in the file can be
        // reached.
        const Result metainfo = run(QStringLiteral("appstreamcli"),
                                    {QStringLiteral("validate"), QStringLiteral("--no-net"), QStringLiteral("--pedantic"),
                                     installed(QStringLiteral("usr/share/metainfo/%1.metainfo.xml").arg(id))});
        EXPECT_EQ(metainfo.status, 0) << describe(metainfo).toStdString();
        const QString icons = installed(QStringLiteral("usr/share/icons/hicolor/"));
        EXPECT_TRUE(QFileInfo::exists(icons + QStringLiteral("scalable/apps/%1.svg").arg(id)));
        // The size fills both places of %1: 16 gives 16x16/apps/ and the file name
        // de.ortivo.dbmend.png.
        for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
            EXPECT_TRUE(QFileInfo::exists(icons + QStringLiteral("%1x%1/apps/%2.png").arg(size).arg(id)))
                << program.toStdString() << " " << size;
    }
}

// Each program's page in English and in German, every section heading on a
// line of its own in the page's language.
TEST_F(PackageTest, ManualPagesRenderWithoutWarnings)
{
    struct Language {
        const char *folder;
        std::vector<const char *> sections;
    };
    // The German pages keep the heading NAME. The texts are UTF-8, as the comparison below decodes
    // them.
    const Language languages[] = {
        {"man1", {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "FILES", "EXAMPLES", "SEE ALSO"}},
        {"de/man1", {"NAME", "ÜBERSICHT", "BESCHREIBUNG", "OPTIONEN", "RÜCKGABEWERT", "DATEIEN", "BEISPIELE",
                     "SIEHE AUCH"}},
    };
    for (const Language &language : languages) {
        for (const QString &program : listOf(ORTIVO_PACKAGED_PROGRAMS)) {
            const QString name = QStringLiteral("%1/%2").arg(QLatin1String(language.folder), program);
            const QString page = installed(QStringLiteral("usr/share/man/%1.1.gz").arg(name));
            // The page's path arrives as $1, after "sh" as $0, so the shell does not interpret
            // characters in it. -ww turns on groff's warnings, and the options handed to the
            // terminal driver switch off escape sequences and overstriking, so that headings come
            // out as plain text.
            const QString render = QStringLiteral("gzip -dc \"$1\" | groff -ww -man -Tutf8 -P-cbou");
            const Result rendered = run(QStringLiteral("sh"), {QStringLiteral("-c"), render, QStringLiteral("sh"), page});
            EXPECT_EQ(rendered.status, 0) << name.toStdString() << "\n" << describe(rendered).toStdString();
            // The pipeline's status is that of groff alone. Warnings, and a gzip that cannot read
            // the page, show up only on standard error.
            EXPECT_TRUE(rendered.err.isEmpty()) << name.toStdString() << ": " << rendered.err.toStdString();
            for (const char *section : language.sections) {
                // The line breaks demand that the heading starts in the first column and fills its
                // line, so the same word in running text does not count.
                const QString heading = QLatin1Char('\n') + QString::fromUtf8(section) + QLatin1Char('\n');
                EXPECT_TRUE(rendered.out.contains(heading)) << name.toStdString() << " has no section " << section;
            }
        }
    }
}

// Starts the installed commands, not those of the build tree, so a file or library that did not
// make it into the package shows up here.
TEST_F(PackageTest, EveryCommandAnswersHelpAndVersion)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // With neither an X nor a Wayland display to connect to, the window programs too must answer
    // before they open a connection.
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    for (const QString &command : listOf(ORTIVO_PACKAGED_COMMANDS)) {
        const QString path = installed(QStringLiteral("usr/bin/") + command);
        const Result help = run(path, {QStringLiteral("--help")}, environment);
        EXPECT_EQ(help.status, 0) << command.toStdString() << "\n" << describe(help).toStdString();
        EXPECT_TRUE(help.out.contains(QStringLiteral("Aufruf: ") + command)) << describe(help).toStdString();
        const Result version = run(path, {QStringLiteral("--version")}, environment);
        EXPECT_EQ(version.status, 0) << command.toStdString() << "\n" << describe(version).toStdString();
        // Compares the whole output: with version "1.2.0" dbmend has to print "dbmend 1.2.0" and a
        // line break, nothing more.
        EXPECT_EQ(version.out.toStdString(), (command + QStringLiteral(" " ORTIVO_VERSION "\n")).toStdString());
    }
}

// Creates a demo with the packaged mkdemo and rebuilds its database with the packaged dbmend, so
// the two have to agree on the files' layout.
TEST_F(PackageTest, InstalledProgramsRebuildADemoInstallation)
{
    const QString demo = base_ + QStringLiteral("/demo");
    const Result written = run(installed(QStringLiteral("usr/lib/ortivo/mkdemo")), {demo});
    ASSERT_EQ(written.status, 0) << describe(written).toStdString();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Both variables point into the demo, so the service log is looked for there and not in the
    // machine's own common folder.
    environment.insert(QStringLiteral("ORTIVO_COMMON_APPDATA"), demo + QStringLiteral("/common"));
    environment.insert(QStringLiteral("ORTIVO_COMMON_DOCUMENTS"), demo + QStringLiteral("/common"));
    const QString database = demo + QStringLiteral("/daten/Mustermann Bau");
    const Result rebuilt = run(installed(QStringLiteral("usr/bin/dbmend")),
                               {QStringLiteral("--rebuild"), database, QStringLiteral("--yes")}, environment);
    EXPECT_EQ(rebuilt.status, 0) << describe(rebuilt).toStdString();
    EXPECT_TRUE(rebuilt.out.contains(QStringLiteral("erfolgreich"))) << describe(rebuilt).toStdString();
    // isEmpty is also true for a folder that does not exist, so this one check demands both the
    // backup folder and something in it.
    EXPECT_FALSE(QDir(database + QStringLiteral("/Backup-Rekonstrukt")).isEmpty());
    QFile serviceLog(demo + QStringLiteral("/common/Ortivo-Installation/dienste/demo-dienst.log"));
    ASSERT_TRUE(serviceLog.open(QIODevice::ReadOnly));
    const QString notes = QString::fromUtf8(serviceLog.readAll());
    // The rebuild must have stopped and restarted the demo's service. The check asks for both
    // entries, not for their order.
    EXPECT_TRUE(notes.contains(QStringLiteral(" STOP\n")) && notes.contains(QStringLiteral(" START\n"))) << notes.toStdString();
}

// Runs the packaged helpdoc over the packaged help, so it needs a build that contains both helpdoc
// and the viewer.
TEST_F(PackageTest, HelpFolderBesideTheViewerPassesTheAuthorsCheck)
{
    const QStringList commands = listOf(ORTIVO_PACKAGED_COMMANDS);
    if (!commands.contains(QStringLiteral("helpview")) || !commands.contains(QStringLiteral("helpdoc")))
        GTEST_SKIP() << "this build has no help viewer or no helpdoc";
    const Result checked = run(installed(QStringLiteral("usr/bin/helpdoc")),
                               {QStringLiteral("check"), installed(QStringLiteral("usr/share/ortivo/helpview_sys"))});
    EXPECT_EQ(checked.status, 0) << describe(checked).toStdString();
}

// dpkg into a root of its own: installed, removed (the administrator's files
// stay) and purged (nothing is left but dpkg's records and what others put
// into the configuration folder).
TEST_F(PackageTest, DpkgInstallsRemovesAndPurgesInAScratchRoot)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "dpkg --root needs root to give the files their owner";
    const QString dpkgRoot = base_ + QStringLiteral("/dpkg-root");
    // dpkg does not set up its database below --root itself; these folders and the empty status
    // file are the least it needs to start with no package installed.
    for (const char *folder : {"/var/lib/dpkg/info", "/var/lib/dpkg/updates", "/var/lib/dpkg/triggers"})
        ASSERT_TRUE(QDir().mkpath(dpkgRoot + QLatin1String(folder)));
    QFile status(dpkgRoot + QStringLiteral("/var/lib/dpkg/status"));
    ASSERT_TRUE(status.open(QIODevice::WriteOnly));
    status.close();
    // The scratch root holds no shell and no other packages. So the maintainer scripts run without
    // a chroot into it, and the unmet dependencies become warnings instead of stopping the
    // installation.
    auto dpkg = [&](const QStringList &arguments) {
        return run(QStringLiteral("dpkg"), QStringList{QStringLiteral("--root=") + dpkgRoot,
                                                       QStringLiteral("--force-script-chrootless"),
                                                       QStringLiteral("--force-depends")}
                                               + arguments);
    };
    const Result install = dpkg({QStringLiteral("--install"), deb_});
    ASSERT_EQ(install.status, 0) << describe(install).toStdString();
    EXPECT_TRUE(QFileInfo(dpkgRoot + QStringLiteral("/usr/bin/dbmend")).isExecutable());

    // The administrator's files, what the programs write, the installation's
    // common data, and a plug-in another package put there.
    const QString config = dpkgRoot + QStringLiteral("/etc/ortivo/");
    ASSERT_TRUE(QDir().mkpath(config + QStringLiteral("PLUGINS")) && QDir().mkpath(config + QStringLiteral("DEBUGSKIN"))
                && QDir().mkpath(dpkgRoot + QStringLiteral("/var/lib/ortivo/Ortivo-Installation")));
    // Opening for writing is enough to create each file; the contents play no part. All but
    // fremd.so are expected to be gone after the purge.
    for (const QString &file : {config + QStringLiteral("BASE.LST"), config + QStringLiteral("PLUGINS/OpenFileEx.txt"),
                                config + QStringLiteral("PLUGINS/fremd.so"),
                                config + QStringLiteral("DEBUGSKIN/TF_Repair-DEBUG.DAT"),
                                dpkgRoot + QStringLiteral("/var/lib/ortivo/Ortivo-Installation/srv.txt")}) {
        QFile made(file);
        ASSERT_TRUE(made.open(QIODevice::WriteOnly)) << file.toStdString();
    }
    const Result remove = dpkg({QStringLiteral("--remove"), QStringLiteral("ortivo-tools")});
    ASSERT_EQ(remove.status, 0) << describe(remove).toStdString();
    EXPECT_FALSE(QFileInfo::exists(dpkgRoot + QStringLiteral("/usr/bin/dbmend")));
    // Removal takes the programs but keeps the configuration, both SERVER.INI from the package and
    // BASE.LST, which was made after the installation.
    for (const char *kept : {"BASE.LST", "SERVER.INI"})
        EXPECT_TRUE(QFileInfo::exists(config + QLatin1String(kept))) << kept;

    const Result purge = dpkg({QStringLiteral("--purge"), QStringLiteral("ortivo-tools")});
    ASSERT_EQ(purge.status, 0) << describe(purge).toStdString();
    // Collects what the purge left behind. Below var only the way to dpkg's own records is
    // allowed: "var/lib/dpkg/status" is skipped, while "var/lib/ortivo" would be listed and fail
    // the test.
    QStringList left;
    for (const QString &entry : entriesBelow(dpkgRoot)) {
        if (entry != QLatin1String("var") && entry != QLatin1String("var/lib") && !entry.startsWith(QLatin1String("var/lib/dpkg")))
            left.append(entry);
    }
    // The foreign plug-in stays, and with it just the folders that lead to it. DEBUGSKIN,
    // OpenFileEx.txt and the state folder must have gone.
    EXPECT_EQ(left, QStringList({QStringLiteral("etc"), QStringLiteral("etc/ortivo"), QStringLiteral("etc/ortivo/PLUGINS"),
                                 QStringLiteral("etc/ortivo/PLUGINS/fremd.so")}))
        << left.join(QLatin1Char('\n')).toStdString();
}

} // namespace
