#pragma once

#include <QString>

#include <cstdint>

namespace dbmend {

// How the databases are reached: 0 through a remote server, any other value
// through the local server. Read once from "SERVER.INI" in the program folder.
class TServertype {
public:
    explicit TServertype(const QString &programFolder);
    std::uint8_t ServerType() const { return serverType_; }

    // The process-wide instance, read from the program's own folder on first use.
    static const TServertype &instance();

private:
    std::uint8_t serverType_ = 1;
};

// The server type that a "SERVER.INI" holds: its first line as a whole number,
// low 8 bits; 0 when that line is not a number; 1 without file or line.
std::uint8_t readServerType(const QString &serverIniPath);

} // namespace dbmend
