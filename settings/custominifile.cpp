#include "settings/custominifile.h"

#include <charconv>
#include <cstdint>

namespace settings {

namespace {

bool parseDigits(std::string_view digits, int base, std::uint64_t limit, std::uint64_t &value)
{
    if (digits.empty())
        return false;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    return error == std::errc() && end == digits.data() + digits.size() && value <= limit;
}

} // namespace

// Hexadecimal covers all 32 bits, so "$FFFFFFFF" is -1; decimal takes an
// optional sign and must fit an int.
bool ParseIniInteger(std::string_view text, int &result)
{
    std::uint64_t value;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text.remove_prefix(2);
    else if (!text.empty() && text[0] == '$')
        text.remove_prefix(1);
    else {
        const bool negative = !text.empty() && text[0] == '-';
        if (!text.empty() && (text[0] == '-' || text[0] == '+'))
            text.remove_prefix(1);
        if (!parseDigits(text, 10, negative ? 2147483648u : 2147483647u, value))
            return false;
        result = static_cast<int>(negative ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value));
        return true;
    }
    if (!parseDigits(text, 16, UINT32_MAX, value))
        return false;
    result = static_cast<int>(static_cast<std::uint32_t>(value));
    return true;
}

int TCustomIniFile::ReadInteger(std::string_view section, std::string_view key, int defaultValue)
{
    int value;
    return ParseIniInteger(ReadString(section, key, {}), value) ? value : defaultValue;
}

void TCustomIniFile::WriteInteger(std::string_view section, std::string_view key, int value)
{
    WriteString(section, key, std::to_string(value));
}

bool TCustomIniFile::ReadBool(std::string_view section, std::string_view key, bool defaultValue)
{
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void TCustomIniFile::WriteBool(std::string_view section, std::string_view key, bool value)
{
    WriteString(section, key, value ? "1" : "0");
}

} // namespace settings
