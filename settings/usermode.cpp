#include "settings/usermode.h"

#include "common/core/files.h"
#include "platform/folders.h"
#include "settings/fastinifile.h"

namespace settings {

namespace {

constexpr std::string_view kSection = "MODE";

std::string quoted(std::string_view value)
{
    std::string text;
    text.reserve(value.size() + 2);
    text += '"';
    for (const char c : value) {
        if (c == '"')
            text += '"';
        text += c;
    }
    text += '"';
    return text;
}

// The text between the opening and the closing quote, doubled quotes taken as
// one. Without a closing quote: the text after the opening quote less its last
// character.
std::string unquoted(std::string_view value)
{
    std::string text;
    for (std::size_t i = 1; i < value.size(); ++i) {
        if (value[i] != '"') {
            text += value[i];
        } else if (i + 1 < value.size() && value[i + 1] == '"') {
            text += '"';
            ++i;
        } else {
            return text;
        }
    }
    return std::string(value.substr(1, value.size() >= 2 ? value.size() - 2 : 0));
}

} // namespace

QString UserModeFileName(const QString &folder)
{
    const QString base = folder.isEmpty() ? platform::programDataFolder()
                                          : common::WithTrailingSeparator(folder);
    return base + QStringLiteral("UserMode.INI");
}

std::string UserModeReadString(std::string_view key, std::string_view defaultValue,
                               const QString &folder)
{
    if (key.empty())
        return {};
    try {
        TFastIniFile ini(UserModeFileName(folder));
        const std::string value = ini.ReadString(kSection, key, defaultValue);
        if (!value.empty() && value.front() == '"')
            return unquoted(value);
        return value;
    } catch (...) {
        return std::string(defaultValue);
    }
}

void UserModeWriteString(std::string_view key, std::string_view value, const QString &folder)
{
    if (key.empty())
        return;
    try {
        TFastIniFile ini(UserModeFileName(folder));
        ini.WriteString(kSection, key, quoted(value));
        ini.UpdateFile();
    } catch (...) {
        // A lost write is the documented outcome of a failure here.
    }
}

int UserModeReadInteger(std::string_view key, int defaultValue, const QString &folder)
{
    if (key.empty())
        return defaultValue;
    try {
        TFastIniFile ini(UserModeFileName(folder));
        return ini.ReadInteger(kSection, key, defaultValue);
    } catch (...) {
        return defaultValue;
    }
}

void UserModeWriteInteger(std::string_view key, int value, const QString &folder)
{
    if (key.empty())
        return;
    try {
        TFastIniFile ini(UserModeFileName(folder));
        ini.WriteInteger(kSection, key, value);
        ini.UpdateFile();
    } catch (...) {
        // A lost write is the documented outcome of a failure here.
    }
}

} // namespace settings
