// Verify benchmark: `adt verify` of a KUNDEN table of N records (default
// 1,000,000, the rebuild benchmark's table) against `dbmend --rebuild` of the
// same table, both as whole processes, taking turns; the wall time and the
// peak memory of each. The peer is the rebuild: a check that reads every file
// once should cost no more than rewriting them all.
//   verify_bench [records] [work-folder] [--rounds N] [--keep]
// With --keep the work folder stays, for profiling `adt verify` by hand.

#include "kundendata.h"
#include "median.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace bench;

struct ProcessRun {
    int status = -1;
    double seconds = 0;
    double peakMiB = 0;
};

// Runs the program with its output thrown away; the child's own peak memory comes from wait4.
ProcessRun runProcess(const QString &program, const QStringList &arguments)
{
    std::vector<QByteArray> encoded {QFile::encodeName(program)};
    for (const QString &argument : arguments)
        encoded.push_back(QFile::encodeName(argument));
    std::vector<char *> argv;
    for (QByteArray &argument : encoded)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const auto start = Clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ProcessRun run;
    struct rusage usage {};
    int status = 0;
    ::wait4(child, &status, 0, &usage);
    run.seconds = secondsSince(start);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.peakMiB = double(usage.ru_maxrss) / 1024.0;
    return run;
}

QStringList tableFiles(const QString &database)
{
    return {database + "/KUNDEN.adt", database + "/KUNDEN.adm", database + "/KUNDEN.adi"};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    constexpr const char *usage = "Aufruf: verify_bench [DATENSÄTZE] [ARBEITSORDNER] [--rounds N] [--keep]";
    if (argc > 1 && std::strcmp(argv[1], "--help") == 0) {
        std::printf("%s\n\nadt verify gegen dbmend --rebuild derselben Tabelle, als ganze Prozesse abwechselnd;\n"
                    "gemeldet werden die Mediane von Zeit und Spitzenspeicher.\n", usage);
        return 0;
    }
    int rounds = 3;
    bool keep = false;
    QStringList positional;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
            rounds = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--keep") == 0)
            keep = true;
        else
            positional << QString::fromLocal8Bit(argv[i]);
    }
    const int count = positional.size() > 0 ? positional[0].toInt() : 1000000;
    if (count <= 0 || rounds <= 0 || positional.size() > 2) {
        std::fprintf(stderr, "verify_bench: %s\n", usage);
        return 2;
    }
    QTemporaryDir scratch((positional.size() > 1 ? positional[1] : QDir::tempPath()) + "/verify-bench-XXXXXX");
    if (!scratch.isValid()) {
        std::fprintf(stderr, "verify_bench: %s\n", qPrintable(scratch.errorString()));
        return 1;
    }
    scratch.setAutoRemove(!keep);
    const QString database = scratch.path() + "/db";
    QDir().mkpath(database);
    QFile marker(database + "/db.md5");
    if (!marker.open(QIODevice::WriteOnly))
        return 1;
    marker.close();
    // The rebuild's installation (service list, run records) is a private one.
    qputenv("ORTIVO_COMMON_APPDATA", QFile::encodeName(scratch.path() + "/common"));
    qputenv("ORTIVO_COMMON_DOCUMENTS", QFile::encodeName(scratch.path() + "/common"));
    makeKundenTable(database, count);
    const QString bin = QCoreApplication::applicationDirPath();

    std::vector<double> verifyTimes, verifyPeaks, rebuildTimes, rebuildPeaks;
    for (int round = 0; round < rounds; ++round) {
        settleDisk();
        warmUp(tableFiles(database));
        const ProcessRun verify = runProcess(bin + "/adt", {"verify", database + "/KUNDEN.adt"});
        if (verify.status != 0) {
            std::fprintf(stderr, "verify_bench: adt verify ended with %d\n", verify.status);
            return 1;
        }
        settleDisk();
        warmUp(tableFiles(database));
        const ProcessRun rebuild = runProcess(bin + "/dbmend", {"Pelsaro", "--rebuild", database, "--yes"});
        if (rebuild.status != 0) {
            std::fprintf(stderr, "verify_bench: dbmend --rebuild ended with %d\n", rebuild.status);
            return 1;
        }
        QDir(database + "/Backup-Rekonstrukt").removeRecursively();
        std::printf("round %d: verify %.3f s %.1f MiB, rebuild %.3f s %.1f MiB\n", round + 1, verify.seconds,
                    verify.peakMiB, rebuild.seconds, rebuild.peakMiB);
        verifyTimes.push_back(verify.seconds);
        verifyPeaks.push_back(verify.peakMiB);
        rebuildTimes.push_back(rebuild.seconds);
        rebuildPeaks.push_back(rebuild.peakMiB);
    }
    const double verify = median(verifyTimes), rebuild = median(rebuildTimes);
    std::printf("table: %d records; %d round(s), medians%s\n", count, rounds,
                keep ? qPrintable(QStringLiteral("; kept in ") + database) : "");
    std::printf("adt verify: %.3f s, peak %.1f MiB; dbmend --rebuild: %.3f s, peak %.1f MiB\n", verify,
                median(verifyPeaks), rebuild, median(rebuildPeaks));
    std::printf("RESULT verify_s=%.3f rebuild_s=%.3f ratio_vs_rebuild=%.2f verify_peak_mib=%.1f rebuild_peak_mib=%.1f\n",
                verify, rebuild, verify / rebuild, median(verifyPeaks), median(rebuildPeaks));
    return 0;
}
