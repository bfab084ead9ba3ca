#pragma once

// The process's own memory and input/output figures, as the benchmarks
// report them (Linux: /proc/self and getrusage).

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/resource.h>

namespace bench {

inline double peakMiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// Starts the peak resident memory of the process anew (Linux: VmHWM), so that
// a phase's own peak can be read with peakSinceResetMiB; false where not possible.
inline bool resetPeak()
{
    std::FILE *file = std::fopen("/proc/self/clear_refs", "w");
    if (!file)
        return false;
    const bool written = std::fputs("5", file) >= 0;
    return std::fclose(file) == 0 && written;
}

// The number after "name:" in a file of /proc/self ("status", "io"); 0 where there is none.
inline double procFigure(const char *file, const char *name)
{
    const std::string path = std::string("/proc/self/") + file;
    std::FILE *stream = std::fopen(path.c_str(), "r");
    if (!stream)
        return 0;
    char line[256];
    double value = 0;
    const std::size_t length = std::strlen(name);
    while (std::fgets(line, sizeof line, stream))
        if (std::strncmp(line, name, length) == 0 && line[length] == ':' && std::sscanf(line + length + 1, "%lf", &value) == 1)
            break;
    std::fclose(stream);
    return value;
}

// A figure of /proc/self/status in MiB ("VmHWM", "VmRSS").
inline double statusMiB(const char *name)
{
    return procFigure("status", name) / 1024.0;
}

inline double peakSinceResetMiB()
{
    const double peak = statusMiB("VmHWM");
    return peak > 0 ? peak : peakMiB();
}

inline double residentMiB()
{
    return statusMiB("VmRSS");
}

// A figure of /proc/self/io in MiB: "write_bytes" (what the process has
// dirtied in the page cache so far) or "cancelled_write_bytes" (of that, what
// belonged to files removed before it reached the disk).
inline double ioMiB(const char *name)
{
    return procFigure("io", name) / (1024.0 * 1024.0);
}

} // namespace bench
