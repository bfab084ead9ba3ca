#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

#include <string>
#include <string_view>
#include <vector>

namespace settings {

// Section and key names, values and listings are Windows-1252 byte strings.
using StringList = std::vector<std::string>;

// The abstract INI file: it holds the file name; typed values go through
// ReadString and WriteString.
class TCustomIniFile {
public:
    explicit TCustomIniFile(QString fileName) : fileName_(std::move(fileName)) {}
    virtual ~TCustomIniFile() = default;
    TCustomIniFile(const TCustomIniFile &) = delete;
    TCustomIniFile &operator=(const TCustomIniFile &) = delete;

    const QString &FileName() const { return fileName_; }

    virtual std::string ReadString(std::string_view section, std::string_view key,
                                   std::string_view defaultValue) = 0;
    virtual void WriteString(std::string_view section, std::string_view key,
                             std::string_view value) = 0;

    // Decimal, or hexadecimal after "0x", "0X" or "$"; anything else, and a
    // missing key, gives the default.
    virtual int ReadInteger(std::string_view section, std::string_view key, int defaultValue);
    virtual void WriteInteger(std::string_view section, std::string_view key, int value);
    // An integer other than 0 is true; written as "1" or "0".
    virtual bool ReadBool(std::string_view section, std::string_view key, bool defaultValue);
    virtual void WriteBool(std::string_view section, std::string_view key, bool value);
    // Dates as "DD.MM.YYYY" (day and month may have one digit), times as
    // "hh:mm:ss" (read also "hh:mm" and with milliseconds after a dot),
    // date-times as a date, a blank and a time (read also the date alone),
    // floating-point numbers with a decimal comma (read also a point) and an
    // optional exponent. An empty, missing or unreadable value gives the default.
    virtual QDate ReadDate(std::string_view section, std::string_view key, const QDate &defaultValue);
    virtual QDateTime ReadDateTime(std::string_view section, std::string_view key,
                                   const QDateTime &defaultValue);
    virtual double ReadFloat(std::string_view section, std::string_view key, double defaultValue);
    virtual QTime ReadTime(std::string_view section, std::string_view key, const QTime &defaultValue);
    // A null date or time is written as an empty value. Dates outside the
    // years 1 to 9999 and floats that are not finite raise OrtivoError.
    virtual void WriteDate(std::string_view section, std::string_view key, const QDate &value);
    virtual void WriteDateTime(std::string_view section, std::string_view key, const QDateTime &value);
    virtual void WriteFloat(std::string_view section, std::string_view key, double value);
    virtual void WriteTime(std::string_view section, std::string_view key, const QTime &value);

    virtual void ReadSection(std::string_view section, StringList &keys) = 0;
    virtual void ReadSections(StringList &sections) = 0;
    virtual void ReadSectionValues(std::string_view section, StringList &lines) = 0;
    virtual void EraseSection(std::string_view section) = 0;
    virtual void DeleteKey(std::string_view section, std::string_view key) = 0;
    virtual void UpdateFile() = 0;

private:
    QString fileName_;
};

// The integer a value stands for under the rules of ReadInteger, if any.
bool ParseIniInteger(std::string_view text, int &result);

// The values under the rules of the typed reads; invalid (or false) when unreadable.
QDate ParseIniDate(std::string_view text);
QTime ParseIniTime(std::string_view text);
QDateTime ParseIniDateTime(std::string_view text);
bool ParseIniFloat(std::string_view text, double &result);
// The texts the typed writes store.
std::string FormatIniDate(const QDate &date);
std::string FormatIniTime(const QTime &time);
std::string FormatIniFloat(double value);

} // namespace settings
