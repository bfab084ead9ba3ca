// Loads files that are not INI at all (random bytes with and without zero
// bytes, one long line, a million sections, a million sections in one bucket
// of the section table) at three sizes each, each twice the one before, lists
// their sections and saves them with one key more; prints the load rate and
// how the time grows per doubling of the size: 2.0 means proportional.
//
//   ini_odd_bench [--mib N]   (N: the smaller size, default 10)
#include "settings/fastinifile.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

std::string randomBytes(std::size_t size, bool withZeros)
{
    std::mt19937_64 random(42);
    std::string text(size, '\0');
    for (char &c : text) {
        const auto byte = static_cast<unsigned char>(random());
        c = static_cast<char>(withZeros || byte != 0 ? byte : 1);
    }
    return text;
}

std::string oneLine(std::size_t size)
{
    std::string text(size, 'x');
    text[0] = 'k';
    text[1] = '=';
    return text;
}

// The low 8 bits of a name's hash come from its last four bytes, so a common
// ending puts every section into the same bucket.
std::string manySections(std::size_t size, const char *ending)
{
    std::string text;
    text.reserve(size + 32);
    char header[32];
    for (unsigned n = 0; text.size() < size; ++n) {
        std::snprintf(header, sizeof header, "[S%08u%s]\r\n", n, ending);
        text += header;
    }
    return text;
}

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Timed: load, a read in a missing section and the full section listing.
// Then, untimed because the disk decides its speed, a new key and a save.
double loadSeconds(const QString &path, const std::string &bytes)
{
    std::ofstream(path.toStdString(), std::ios::binary | std::ios::trunc) << bytes;
    const auto start = Clock::now();
    settings::TFastIniFile ini(path);
    ini.ReadString("missing", "key", "");
    settings::StringList sections;
    ini.ReadSections(sections);
    const double seconds = secondsSince(start);
    ini.WriteString("added", "key", "value");
    ini.UpdateFile();
    return seconds;
}

double bestOf(int runs, const std::function<double()> &measure)
{
    double best = 1e300;
    for (int i = 0; i < runs; ++i)
        best = std::min(best, measure());
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::size_t mib = 10;
    if (argc == 3 && std::string(argv[1]) == "--mib")
        mib = std::stoul(argv[2]);
    QTemporaryDir scratch;
    const QString path = scratch.filePath(QStringLiteral("odd.ini"));

    const struct {
        const char *name;
        std::function<std::string(std::size_t)> make;
    } kinds[] = {
        {"binary", [](std::size_t n) { return randomBytes(n, false); }},
        {"binary_zeros", [](std::size_t n) { return randomBytes(n, true); }},
        {"one_line", oneLine},
        {"sections", [](std::size_t n) { return manySections(n, ""); }},
        {"one_bucket", [](std::size_t n) { return manySections(n, "AAAA"); }},
    };
    constexpr int kSizes = 3;
    std::printf("%-14s %8s %10s %10s %8s\n", "file", "MiB", "seconds", "MB/s", "growth");
    std::string result = "RESULT";
    for (const auto &kind : kinds) {
        double seconds[kSizes];
        for (int i = 0; i < kSizes; ++i) {
            const std::size_t size = (mib << 20) << i;
            const std::string bytes = kind.make(size);
            seconds[i] = bestOf(3, [&] { return loadSeconds(path, bytes); });
            char growth[16] = "";
            if (i > 0)
                std::snprintf(growth, sizeof growth, "%.2f", seconds[i] / seconds[i - 1]);
            std::printf("%-14s %8zu %10.4f %10.1f %8s\n", kind.name, size >> 20, seconds[i],
                        double(size) / 1e6 / seconds[i], growth);
        }
        // The growth per doubling over the whole range, so one noisy size counts less.
        const double growth = std::pow(seconds[kSizes - 1] / seconds[0], 1.0 / (kSizes - 1));
        char fields[160];
        std::snprintf(fields, sizeof fields, " %s_mbps=%.1f %s_growth=%.2f", kind.name,
                      double((mib << 20) << (kSizes - 1)) / 1e6 / seconds[kSizes - 1], kind.name, growth);
        result += fields;
    }
    std::printf("%s\n", result.c_str());
    return 0;
}
