// Loads arbitrary bytes as an INI file, runs a random sequence of reads,
// writes, erasures and deletions, saves, and checks that a fresh load of the
// saved file gives the same answers as the object that wrote it.
#include "settings/fastinifile.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QDir>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

using settings::StringList;
using settings::TFastIniFile;

namespace {

const char *const kNames[] = {"a", "A", "b", "\xE4", "\xC4", " a", "a b", "", "s;x", "[x", "#k", "k]"};

std::string pickName(FuzzedDataProvider &data)
{
    if (data.ConsumeBool())
        return kNames[data.ConsumeIntegralInRange<std::size_t>(0, std::size(kNames) - 1)];
    std::string name = data.ConsumeRandomLengthString(8);
    std::erase_if(name, [](char c) { return c == '\r' || c == '\n' || c == '\0' || c == '='; });
    return name;
}

// Values the file gives back unchanged: no line breaks, no blanks at the ends.
std::string pickValue(FuzzedDataProvider &data)
{
    std::string value = data.ConsumeRandomLengthString(16);
    std::erase_if(value, [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
    while (!value.empty() && static_cast<unsigned char>(value.front()) <= 32)
        value.erase(value.begin());
    while (!value.empty() && static_cast<unsigned char>(value.back()) <= 32)
        value.pop_back();
    return value;
}

struct Answers {
    StringList sections;
    std::vector<StringList> keys;
    std::vector<StringList> values;
    bool operator==(const Answers &) const = default;
};

Answers answersOf(TFastIniFile &ini)
{
    Answers answers;
    ini.ReadSections(answers.sections);
    StringList probes(std::begin(kNames), std::end(kNames));
    probes.insert(probes.end(), answers.sections.begin(), answers.sections.end());
    for (const std::string &section : probes) {
        answers.keys.emplace_back();
        ini.ReadSection(section, answers.keys.back());
        answers.values.emplace_back();
        ini.ReadSectionValues(section, answers.values.back());
        for (const char *key : kNames)
            answers.values.back().push_back(ini.ReadString(section, key, "<none>"));
    }
    return answers;
}

// In memory where possible: every save syncs the file to disk.
QString scratchFile()
{
    static const QString folder = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm")
                                                                             : QDir::tempPath();
    static const QString path = folder + QStringLiteral("/fastinifile_fuzz_%1.ini").arg(::getpid());
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size)
{
    FuzzedDataProvider data(bytes, size);
    // A head once and a body repeated: large sections reach key-index mode.
    std::string file = data.ConsumeRandomLengthString(256);
    const std::string body = data.ConsumeRandomLengthString(4096);
    const int copies = std::min<int>(data.ConsumeIntegralInRange(1, 400), 65536 / (body.size() + 1));
    for (int i = 0; i < copies; ++i)
        file += body;
    const QString path = scratchFile();
    std::ofstream(path.toStdString(), std::ios::binary | std::ios::trunc) << file;

    TFastIniFile ini(path);
    while (data.remaining_bytes() > 0) {
        const std::string section = pickName(data);
        switch (data.ConsumeIntegralInRange(0, 6)) {
        case 0:
            ini.ReadString(section, pickName(data), "");
            break;
        case 1:
        case 2:
            ini.WriteString(section, pickName(data), pickValue(data));
            break;
        case 3:
            ini.EraseSection(section);
            break;
        case 4:
            ini.DeleteKey(section, pickName(data));
            break;
        case 5: {
            StringList list;
            ini.ReadSectionValues(section, list);
            break;
        }
        case 6:
            ini.UpdateFile();
            break;
        }
    }
    // A new key with an empty value changes nothing on disk until some other
    // change is saved; one more real change makes the file hold everything.
    ini.WriteString("end", "k", ini.ReadString("end", "k", "") + "x");
    const Answers before = answersOf(ini);
    ini.UpdateFile();
    TFastIniFile reloaded(path);
    if (!(answersOf(reloaded) == before))
        std::abort();
    return 0;
}
