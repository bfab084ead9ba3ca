// Compares the fast INI file with QSettings (INI format), inih, SimpleIni and
// Python's configparser on one generated file, with a plain read of the file
// as the floor. Every measurement runs in a fresh process, so each peak memory
// figure belongs to that case alone.
//
//   ini_bench [--sections N] [--keys N] [--runs N] [--dir FOLDER]
#include "settings/bytebuffer.h"
#include "settings/fastinifile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

// Bytes stay bytes, as in our own reader: no character conversion.
#define SI_NO_CONVERSION
#include <SimpleIni.h>
#include <ini.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using KeyList = std::vector<std::pair<std::string, std::string>>;

// The program plays two parts. Started normally, it generates an INI file and a list of keys, then
// starts a new process for each run of each case: itself with --case, or Python for configparser.
// The child reads the key list, times one case function and prints a line with seconds, peak KiB
// and hits, which measureOnce takes apart again. measure condenses the runs of a case, and runAll
// sets the results in relation to each other. Save cases work on a copy, so the generated file
// stays unchanged for the cases after them.
constexpr int kRandomReads = 1000;

// File and key list both take their names from here, which is why the lookups match. The width is
// a minimum: 7 gives Section0007 and 12345 gives Section12345, and the buffer has room for every
// int.
std::string sectionName(int s)
{
    char name[24];
    std::snprintf(name, sizeof name, "Section%04d", s);
    return name;
}

std::string keyName(int k)
{
    char name[24];
    std::snprintf(name, sizeof name, "Key%03d", k);
    return name;
}

// A comment and a blank line before each section; every tenth value carries
// an inline comment.
void generateFile(const std::string &path, int sections, int keys)
{
    // Binary mode keeps the line ends as the \r\n written here on every platform.
    std::ofstream out(path, std::ios::binary);
    std::string chunk;
    char line[96];
    for (int s = 0; s < sections; ++s) {
        chunk += "; settings group " + std::to_string(s) + "\r\n\r\n[" + sectionName(s) + "]\r\n";
        for (int k = 0; k < keys; ++k) {
            // For section 3 and key 10 this gives "Key010=v0003.010 sample text ; note". Each
            // value begins with v, and caseOrtivoRead relies on that to tell it from its default.
            std::snprintf(line, sizeof line, "%s=v%04d.%03d sample text%s\r\n", keyName(k).c_str(), s, k,
                          k % 10 == 0 ? " ; note" : "");
            chunk += line;
        }
        // Written section by section, so memory holds the text of one section however large the
        // file gets; clear keeps the capacity for the next.
        out << chunk;
        chunk.clear();
    }
}

void writeKeys(const std::string &path, int sections, int keys)
{
    // The seed is fixed, so repeated runs with the same sizes ask for the same keys. A pair may be
    // drawn twice and then counts twice among the hits.
    std::mt19937 random(20261215);
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < kRandomReads; ++i) {
        const int s = static_cast<int>(random() % static_cast<unsigned>(sections));
        const int k = static_cast<int>(random() % static_cast<unsigned>(keys));
        // A tab can separate the two because the names consist of letters and digits only.
        out << sectionName(s) << '\t' << keyName(k) << '\n';
    }
}

KeyList readKeys(const std::string &path)
{
    KeyList keys;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        // In "Section0003\tKey010" the tab is at 11, so the section is the first 11 characters and
        // the key starts at 12.
        const auto tab = line.find('\t');
        keys.emplace_back(line.substr(0, tab), line.substr(tab + 1));
    }
    return keys;
}

long peakKib()
{
    // This is the highest value since the process began, so it includes Qt's start and the key
    // list. The baseline case measures just that share, and runAll subtracts it.
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// ---------------------------------------------------------------- cases (child side)

long caseBaseline(const std::string &, const KeyList &)
{
    // Does no work at all: its peak is what a child needs before it touches the INI file.
    return 0;
}

// The bytes into memory the cheapest way known: one read into a buffer that
// is not cleared first and sits on huge pages, as the loader's own buffer does.
long caseFloor(const std::string &file, const KeyList &)
{
    const int fd = ::open(file.c_str(), O_RDONLY);
    // Seeking to the end yields the file size. The pread below names its offset, so the position
    // left at the end does not matter.
    settings::ByteBuffer text(static_cast<std::size_t>(::lseek(fd, 0, SEEK_END)));
    const long got = ::pread(fd, text.data(), text.size(), 0);
    ::close(fd);
    // Gives 1 when the whole file arrived in one read and 0 otherwise; this appears in the found
    // column.
    return got == static_cast<long>(text.size());
}

// The plain way: a string of the file's size, cleared, then one read.
long caseFloorPlain(const std::string &file, const KeyList &)
{
    const int fd = ::open(file.c_str(), O_RDONLY);
    // Filling the string with zeros writes to all of its memory once before the read does so
    // again, the extra work that sets this case apart from caseFloor.
    std::string text(static_cast<std::size_t>(::lseek(fd, 0, SEEK_END)), '\0');
    const long got = ::pread(fd, text.data(), text.size(), 0);
    ::close(fd);
    return got == static_cast<long>(text.size());
}

// Loading and lookups are timed together. The default "-" marks a missing key, as no generated
// value equals it, so a complete run finds kRandomReads keys.
long caseOrtivoRead(const std::string &file, const KeyList &keys)
{
    settings::TFastIniFile ini(QString::fromStdString(file));
    long found = 0;
    for (const auto &[section, key] : keys)
        found += ini.ReadString(section, key, "-") != "-";
    return found;
}

// Changes a single key, so the time is that of loading the file and bringing one small change back
// to disk. The result is a constant 1 and says nothing about the outcome.
long caseOrtivoSave(const std::string &file, const KeyList &keys)
{
    settings::TFastIniFile ini(QString::fromStdString(file));
    ini.WriteString(keys[0].first, keys[0].second, "changed");
    ini.UpdateFile();
    return 1;
}

// QSettings addresses a key inside a group as "Section0003/Key010" and returns an invalid QVariant
// when it is missing.
long caseQSettingsRead(const std::string &file, const KeyList &keys)
{
    QSettings ini(QString::fromStdString(file), QSettings::IniFormat);
    long found = 0;
    for (const auto &[section, key] : keys)
        found += ini.value(QString::fromStdString(section + '/' + key)).isValid();
    return found;
}

long caseQSettingsSave(const std::string &file, const KeyList &keys)
{
    QSettings ini(QString::fromStdString(file), QSettings::IniFormat);
    ini.setValue(QString::fromStdString(keys[0].first + '/' + keys[0].second), QStringLiteral("changed"));
    // setValue changes only memory at first; sync forces the write into the timed span. The status
    // is asked afterwards, because a write error shows up only then.
    ini.sync();
    return ini.status() == QSettings::NoError;
}

// Callback for inih, which reports each pair and stores nothing itself. The map built here makes
// lookups possible, so its cost belongs to the case. A result of 0 would tell inih that an error
// occurred.
int inihStore(void *user, const char *section, const char *name, const char *value)
{
    auto &map = *static_cast<std::unordered_map<std::string, std::string> *>(user);
    std::string key = section;
    // A zero byte cannot occur inside a C string, so it separates the parts without doubt: "ab"
    // with "c" and "a" with "bc" stay different keys. caseInihRead must join its keys the same
    // way.
    key += '\0';
    key += name;
    map[std::move(key)] = value;
    return 1;
}

long caseInihRead(const std::string &file, const KeyList &keys)
{
    std::unordered_map<std::string, std::string> map;
    // The map goes through as a plain pointer, so its type must be exactly the one inihStore casts
    // back to.
    ini_parse(file.c_str(), inihStore, &map);
    long found = 0;
    for (const auto &[section, key] : keys)
        found += map.count(section + '\0' + key);
    return found;
}

long caseSimpleIniRead(const std::string &file, const KeyList &keys)
{
    CSimpleIniA ini;
    ini.LoadFile(file.c_str());
    long found = 0;
    // The null default stands for a missing key; an empty value would still count as found.
    for (const auto &[section, key] : keys)
        found += ini.GetValue(section.c_str(), key.c_str(), nullptr) != nullptr;
    return found;
}

long caseSimpleIniSave(const std::string &file, const KeyList &keys)
{
    CSimpleIniA ini;
    ini.LoadFile(file.c_str());
    ini.SetValue(keys[0].first.c_str(), keys[0].second.c_str(), "changed");
    // Writes back to the path it was loaded from, which is harmless to other cases because measure
    // hands it the working copy.
    return ini.SaveFile(file.c_str()) == SI_OK;
}

using CaseFunction = long (*)(const std::string &, const KeyList &);

// Links the names used by runAll to the functions here; a new case needs an entry in both places.
// The two configparser names are absent because they run in Python. An ending of "_save" also
// decides in measure which file the case gets.
const std::map<std::string, CaseFunction> &cases()
{
    static const std::map<std::string, CaseFunction> table = {
        {"baseline", caseBaseline},
        {"floor", caseFloor},
        {"floor_plain", caseFloorPlain},
        {"ortivo_read", caseOrtivoRead},
        {"ortivo_save", caseOrtivoSave},
        {"qsettings_read", caseQSettingsRead},
        {"qsettings_save", caseQSettingsSave},
        {"inih_read", caseInihRead},
        {"simpleini_read", caseSimpleIniRead},
        {"simpleini_save", caseSimpleIniSave},
    };
    return table;
}

int runCase(const std::string &name, const std::string &file, const std::string &keysFile)
{
    // The key list is read before the clock starts, so only the case itself is timed. That
    // includes the destruction of its local objects, which happens before the function returns.
    const KeyList keys = readKeys(keysFile);
    const auto start = Clock::now();
    const long found = cases().at(name)(file, keys);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // The parent expects exactly these three fields, so nothing else may go to stdout in a child.
    // The peak is read after the case and thus contains it.
    std::printf("%.6f %ld %ld\n", seconds, peakKib(), found);
    return 0;
}

// ---------------------------------------------------------------- driver (parent side)

struct Measurement {
    // Starts higher than any real time, so the first run always replaces it in the minimum.
    double seconds = 1e300;
    double peakMib = 0;
    long found = 0;
};

Measurement measureOnce(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    // -1 means no time limit, because slow cases on a large file may take longer than the default
    // 30 seconds.
    process.waitForFinished(-1);
    // simplified() removes the line end and joins runs of blanks, so a good line splits into
    // exactly three fields. A program that could not be started gives no output, hence the wrong
    // number of fields, and ends the benchmark below.
    const QList<QByteArray> fields = process.readAllStandardOutput().simplified().split(' ');
    if (process.exitCode() != 0 || fields.size() != 3) {
        std::fprintf(stderr, "failed: %s %s\n%s", qPrintable(program), qPrintable(arguments.join(' ')),
                     process.readAllStandardError().constData());
        std::exit(1);
    }
    return {fields[0].toDouble(), fields[1].toDouble() / 1024.0, fields[2].toLong()};
}

// The paths shared by the runs: original is only read, work is replaced before each save, and keys
// holds the lookups for the children.
struct Setup {
    QString self;
    QString python;
    std::string original;
    std::string work;
    std::string keys;
    int runs = 3;
};

Measurement measure(const Setup &setup, const std::string &name)
{
    Measurement best;
    const bool saves = name.ends_with("_save");
    const bool python = name.starts_with("configparser");
    for (int run = 0; run < setup.runs; ++run) {
        const std::string &file = saves ? setup.work : setup.original;
        // Each save alters its file, so each run gets a new copy. The old one must go first, as
        // QFile::copy does not overwrite. All this happens in the parent, outside the child's
        // timing.
        if (saves) {
            QFile::remove(QString::fromStdString(setup.work));
            QFile::copy(QString::fromStdString(setup.original), QString::fromStdString(setup.work));
        }
        // The part after the underscore tells the script what to do: "configparser_read" has it at
        // position 12 and passes "read".
        const Measurement m = python
            ? measureOnce(setup.python,
                          {QStringLiteral(ORTIVO_BENCH_SOURCE_DIR "/ini_configparser.py"),
                           QString::fromStdString(name.substr(name.find('_') + 1)),
                           QString::fromStdString(file), QString::fromStdString(setup.keys)})
            : measureOnce(setup.self, {QStringLiteral("--case"), QString::fromStdString(name),
                                       QString::fromStdString(file), QString::fromStdString(setup.keys)});
        // The fastest time and the highest peak may come from different runs: 0.30 s with 50 MiB
        // and 0.28 s with 52 MiB give 0.28 s and 52 MiB.
        best.seconds = std::min(best.seconds, m.seconds);
        best.peakMib = std::max(best.peakMib, m.peakMib);
        best.found = m.found;
    }
    return best;
}

int runAll(int sections, int keys, int runs, QString folder)
{
    // Lives until the function returns, so the children can still open its files; it then deletes
    // them. Files in a folder given with --dir remain.
    QTemporaryDir scratch;
    if (folder.isEmpty())
        folder = scratch.path();
    Setup setup;
    setup.self = QCoreApplication::applicationFilePath();
    setup.python = QStringLiteral("python3");
    setup.original = (folder + QStringLiteral("/bench.ini")).toStdString();
    setup.work = (folder + QStringLiteral("/work.ini")).toStdString();
    setup.keys = (folder + QStringLiteral("/keys.txt")).toStdString();
    setup.runs = runs;
    generateFile(setup.original, sections, keys);
    writeKeys(setup.keys, sections, keys);
    const double fileMib = double(QFileInfo(QString::fromStdString(setup.original)).size()) / (1 << 20);
    std::printf("file: %d sections x %d keys, %.1f MiB; %d random reads; best of %d runs\n", sections, keys,
                fileMib, kRandomReads, runs);

    // The order is that of the printed table. The ratios below look results up by these names, and
    // a name missing here would silently yield the 1e300 of an empty Measurement.
    const char *names[] = {"baseline", "floor", "floor_plain",          "ortivo_read",    "ortivo_save",       "qsettings_read",
                           "qsettings_save", "inih_read",      "simpleini_read",    "simpleini_save",
                           "configparser_read", "configparser_save"};
    std::map<std::string, Measurement> results;
    std::printf("%-20s %10s %10s %8s\n", "case", "seconds", "peak MiB", "found");
    for (const char *name : names) {
        results[name] = measure(setup, name);
        const Measurement &m = results[name];
        std::printf("%-20s %10.4f %10.1f %8ld\n", name, m.seconds, m.peakMib, m.found);
        // Shows each line at once even when the output goes into a pipe, since some cases run
        // long.
        std::fflush(stdout);
    }

    const double read = results["ortivo_read"].seconds;
    const double save = results["ortivo_save"].seconds;
    std::printf("\nread: ortivo / floor %.2f, ortivo / plain read %.2f; inih cannot write, so it has "
                "no save case\n",
                read / results["floor"].seconds, read / results["floor_plain"].seconds);
    // Subtracting the bare process leaves what the INI work itself needs. With a baseline of 12
    // MiB, a peak of 60 MiB and a file of 40 MiB this is 48 MiB, or 1.20 x file.
    const double baseline = results["baseline"].peakMib;
    const double readPeak = results["ortivo_read"].peakMib - baseline;
    const double savePeak = results["ortivo_save"].peakMib - baseline;
    std::printf("peak memory above the bare process (%.1f MiB): ortivo read %.1f MiB = %.2f x file, "
                "save %.1f MiB = %.2f x file\n",
                baseline, readPeak, readPeak / fileMib, savePeak, savePeak / fileMib);
    std::printf("RESULT file_mib=%.1f read_s=%.4f save_s=%.4f floor_s=%.4f read_peak_mib=%.1f "
                "save_peak_mib=%.1f peak_vs_file=%.2f ratio_vs_floor=%.2f ratio_vs_plain_read=%.2f",
                fileMib, read, save, results["floor"].seconds, readPeak, savePeak,
                std::max(readPeak, savePeak) / fileMib, read / results["floor"].seconds,
                read / results["floor_plain"].seconds);
    // Here the fast file's time is divided by the peer's, so values below 1 mean it was faster.
    // The second list leaves out inih, which has no save result.
    for (const char *peer : {"qsettings", "inih", "simpleini", "configparser"})
        std::printf(" ratio_vs_%s=%.3f", peer, read / results[std::string(peer) + "_read"].seconds);
    for (const char *peer : {"qsettings", "simpleini", "configparser"})
        std::printf(" save_ratio_vs_%s=%.3f", peer, save / results[std::string(peer) + "_save"].seconds);
    std::printf("\n");
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Must come before the option parsing: this is how a child started by measure recognises its
    // part. It needs exactly the case name, the file and the key list.
    if (args.size() == 5 && args[1] == QStringLiteral("--case"))
        return runCase(args[2].toStdString(), args[3].toStdString(), args[4].toStdString());
    int sections = 2000, keys = 500, runs = 3;
    QString folder;
    // Options come in pairs, so the loop moves by two and ignores a last option without a value.
    // An unknown option is skipped together with its value.
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QStringLiteral("--sections"))
            sections = args[i + 1].toInt();
        else if (args[i] == QStringLiteral("--keys"))
            keys = args[i + 1].toInt();
        else if (args[i] == QStringLiteral("--runs"))
            runs = args[i + 1].toInt();
        else if (args[i] == QStringLiteral("--dir"))
            folder = args[i + 1];
    }
    return runAll(sections, keys, runs, folder);
}
