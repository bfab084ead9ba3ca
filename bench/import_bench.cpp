// Import benchmark: a CSV file of N rows (default 1,000,000) appended by
// `adt import` to a KUNDEN table with three tags and a full-text index,
// against sqlite3's `.import` of the same file into a table with three
// equivalent indexes and an FTS5 index kept by a trigger (one transaction).
// Both run as whole processes, alternating, on files at rest (three rounds,
// one beyond a million rows; the medians count).
//   import_bench [rows] [work-folder]
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "median.h"

// Writes one CSV file and one sqlite3 shell script into a temporary folder, then loads the rows in
// rounds, first with adt and then with sqlite3, each as a child process. Timed runs and setup
// steps alike go through runProcess, which returns wall time, peak memory and exit status;
// prepareTable looks only at the status. Each round starts from fresh targets: the table is
// created again with its indexes and the database file is removed, so the rows of one round do not
// pile up on those of the last. The collected figures become one RESULT line at the end.
extern char **environ;

namespace {

using bench::median;

struct Run {
    double seconds = 0;
    double peakMib = 0;
    // Stays -1 for a child that did not exit by itself, for example one ended by a signal, so a
    // comparison with 0 catches that as well as an ordinary error code.
    int status = -1;
};

// Runs a program to its end, its output thrown away (stdin from `input`
// when given); its time and its peak resident memory.
Run runProcess(const std::vector<std::string> &args, const QString &input = {})
{
    // These actions take effect in the child only; the benchmark's own stdout stays open for its
    // report.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // The call copies the path, so the temporary byte array may end with the statement.
    if (!input.isEmpty())
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, QFile::encodeName(input).constData(), O_RDONLY, 0);
    // The pointers lead into the strings of args, which outlive the spawn. The array must end with
    // a null pointer, and the cast is needed only because the interface takes non-const pointers.
    std::vector<char *> argv;
    for (const std::string &arg : args)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    Run run;
    // The clock starts before the spawn, so process start and program loading count for both
    // sides.
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    // A name without a slash, such as sqlite3, is looked up in PATH; adt comes with its full path.
    // The call returns an error number, not -1, when it fails.
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "import_bench: %s cannot be started\n", argv[0]);
        std::exit(1);
    }
    int status = 0;
    struct rusage usage {};
    // wait4 gives the usage of this one child. RUSAGE_CHILDREN would give the largest peak of all
    // children waited for so far, setup steps included.
    wait4(pid, &status, 0, &usage);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Linux reports ru_maxrss in KiB.
    run.peakMib = double(usage.ru_maxrss) / 1024.0;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

void writeCsv(const QString &path, long rows)
{
    static const char *const words[] = {"Kunde",   "Rechnung", "Lieferung", "Mahnung", "Zahlung", "offen",
                                        "erledigt", "Termin",  "Anruf",     "Angebot", "Auftrag", "Rabatt"};
    static const char *const places[] = {"Berlin", "Hamburg", "München", "Köln", "Bremen", "Essen", "Leipzig"};
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "import_bench: %s cannot be written\n", qPrintable(path));
        std::exit(1);
    }
    // The fixed start value makes repeated runs of one build write the same rows for the same
    // count.
    std::uint64_t seed = 12345;
    const auto next = [&seed] {
        // The product wraps modulo 2^64 by design. The low bits of such a generator repeat after
        // short periods, so the shift drops them and keeps the upper 31.
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return std::uint32_t(seed >> 33);
    };
    std::string chunk = "NAME;ORT;BETRAG;NOTIZ\n";
    for (long i = 0; i < rows; ++i) {
        // The amount has 0 to 999 before the point and 10 to 99 after it, so it always shows two
        // decimals: draws of 54321 and 7 give 543.17.
        chunk += "Name" + std::to_string(next() % 1000000) + ';' + places[next() % 7] + ';'
               + std::to_string(next() % 100000 / 100) + '.' + std::to_string(next() % 90 + 10) + ';';
        // Rows 0, 3, 6 and so on get a note of 5 to 24 words. The others end right after the third
        // semicolon, which still makes four fields, the last one empty.
        if (i % 3 == 0)
            for (std::uint32_t w = 0, n = 5 + next() % 20; w < n; ++w)
                chunk += std::string(w ? " " : "") + words[next() % 12];
        chunk += '\n';
        // Writing out at about 1 MiB keeps memory flat for large row counts; the write after the
        // loop takes the remainder, which for a small file is everything including the header.
        if (chunk.size() > (1 << 20)) {
            file.write(chunk.data(), qint64(chunk.size()));
            chunk.clear();
        }
    }
    file.write(chunk.data(), qint64(chunk.size()));
}

std::string adtPath()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath("adt").toStdString();
}

void prepareTable(const QString &table)
{
    const std::string adt = adtPath();
    const std::string path = table.toStdString();
    // The order matters: the table must exist before the index steps name it. The indexes are made
    // while it is empty, so the work of filling them falls into the timed import.
    const std::vector<std::vector<std::string>> steps = {
        {adt, "create", path, "NR,AUTOINC,,0;NAME,CHARACTER,40,0;ORT,CHARACTER,30,0;BETRAG,NUMERIC,10,2;NOTIZ,MEMO,,0;",
         "--force"},
        {adt, "index", path, "NAME", "UPPER(NAME)"},
        {adt, "index", path, "ORT", "ORT+NAME"},
        {adt, "index", path, "BETRAG", "BETRAG"},
        {adt, "fts", path, "NOTIZ_FTS", "NOTIZ"},
    };
    for (const auto &step : steps)
        if (runProcess(step).status != 0) {
            std::fprintf(stderr, "import_bench: %s %s failed\n", step[0].c_str(), step[1].c_str());
            std::exit(1);
        }
}

void writeSqliteScript(const QString &path, const QString &csv)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    // The CSV has no nr column, so the import goes into the view eingabe with its four matching
    // columns. Its INSTEAD OF trigger passes them on to kunden, where the integer primary key
    // numbers the rows, and k_notiz_add then feeds the full-text index under the same number.
    file.write("CREATE TABLE kunden(nr INTEGER PRIMARY KEY, name TEXT, ort TEXT, betrag NUMERIC, notiz TEXT);\n"
               "CREATE INDEX k_name ON kunden(upper(name));\n"
               "CREATE INDEX k_ort ON kunden(ort, name);\n"
               "CREATE INDEX k_betrag ON kunden(betrag);\n"
               "CREATE VIRTUAL TABLE k_notiz USING fts5(notiz, content='kunden', content_rowid='nr');\n"
               "CREATE TRIGGER k_notiz_add AFTER INSERT ON kunden BEGIN\n"
               "  INSERT INTO k_notiz(rowid, notiz) VALUES (new.nr, new.notiz);\n"
               "END;\n"
               "CREATE VIEW eingabe AS SELECT name, ort, betrag, notiz FROM kunden;\n"
               "CREATE TRIGGER eingabe_add INSTEAD OF INSERT ON eingabe BEGIN\n"
               "  INSERT INTO kunden(name, ort, betrag, notiz) VALUES (new.name, new.ort, new.betrag, new.notiz);\n"
               "END;\n"
               ".mode csv\n.separator ;\n");
    // The view already exists, so sqlite3 would take the header line for data; --skip 1 leaves it
    // out.
    file.write(QStringLiteral(".import --skip 1 %1 eingabe\n").arg(csv).toUtf8());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.contains("--help")) {
        std::printf("Aufruf: import_bench [ZEILEN] [ARBEITSORDNER]\n"
                    "Misst adt import von ZEILEN CSV-Zeilen (Vorgabe 1000000) in eine Tabelle mit drei Indexen und\n"
                    "einem Volltextindex gegen sqlite3 .import in eine Tabelle mit denselben Indexen.\n");
        return 0;
    }
    // Text that is not a number converts to 0 and ends in the usage message below.
    const long rows = args.size() > 1 ? args[1].toLong() : 1000000;
    QTemporaryDir temporary(args.size() > 2 ? QDir(args[2]).filePath("import-XXXXXX") : QString());
    if (rows <= 0 || !temporary.isValid()) {
        std::fprintf(stderr, "import_bench: Aufruf: import_bench [ZEILEN] [ARBEITSORDNER]\n");
        return 2;
    }
    const QString csv = temporary.filePath("rows.csv");
    writeCsv(csv, rows);
    const QString table = temporary.filePath("KUNDEN.adt");
    const QString script = temporary.filePath("import.sql");
    writeSqliteScript(script, csv);
    const QString database = temporary.filePath("kunden.db");
    std::vector<double> ours, peer, ourPeak, peerPeak;
    const int rounds = rows > 1000000 ? 1 : 3; // the peer takes minutes beyond a million rows
    for (int round = 0; round < rounds; ++round) {
        // Setup is not timed. The sync after it writes out the pages it left dirty, so that their
        // writing does not slow the measured import.
        prepareTable(table);
        ::sync();
        const Run adt = runProcess({adtPath(), "import", table.toStdString(), csv.toStdString()});
        // sqlite3 creates the file anew when it opens it. In the first round there is nothing to
        // remove, and the failed removal has no effect.
        QFile::remove(database);
        ::sync();
        const Run sqlite = runProcess({"sqlite3", database.toStdString()}, script);
        if (adt.status != 0 || sqlite.status != 0) {
            std::fprintf(stderr, "import_bench: a run failed (adt %d, sqlite3 %d)\n", adt.status, sqlite.status);
            return 1;
        }
        std::printf("round %d: adt import %.3f s (%.1f MiB), sqlite3 .import %.3f s (%.1f MiB)\n", round + 1,
                    adt.seconds, adt.peakMib, sqlite.seconds, sqlite.peakMib);
        ours.push_back(adt.seconds);
        peer.push_back(sqlite.seconds);
        ourPeak.push_back(adt.peakMib);
        peerPeak.push_back(sqlite.peakMib);
    }
    const double ourTime = median(ours);
    const double peerTime = median(peer);
    // Times are medians but peaks are the highest of the rounds. A ratio below 1 means adt was
    // faster: 5 s against 10 s prints 0.50.
    std::printf("RESULT rows=%ld import_s=%.3f sqlite_import_s=%.3f ratio_vs_sqlite=%.2f rows_per_s=%.0f "
                "peak_mib=%.1f sqlite_peak_mib=%.1f\n",
                rows, ourTime, peerTime, ourTime / peerTime, double(rows) / ourTime,
                *std::max_element(ourPeak.begin(), ourPeak.end()), *std::max_element(peerPeak.begin(), peerPeak.end()));
    return 0;
}
