#pragma once

#include <QString>

#include <string>
#include <string_view>

// Per-user values such as window layouts, in the section "MODE" of the file
// "UserMode.INI". Each call opens the file, does its one read or write and
// closes it again; no error leaves these functions (a read then gives the
// default, a write is lost). Without a folder the file lies beside the program,
// or in the per-user settings folder when the program's folder cannot be written.
namespace settings {

std::string UserModeReadString(std::string_view key, std::string_view defaultValue,
                               const QString &folder = {});
void UserModeWriteString(std::string_view key, std::string_view value, const QString &folder = {});
int UserModeReadInteger(std::string_view key, int defaultValue, const QString &folder = {});
void UserModeWriteInteger(std::string_view key, int value, const QString &folder = {});

// The full path of the settings file for the folder (empty: the default folder).
QString UserModeFileName(const QString &folder);

} // namespace settings
