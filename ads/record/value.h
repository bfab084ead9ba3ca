#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>

namespace ads {

// Calendar helpers on Julian day numbers (2454649 is 01.07.2008).
std::int32_t julianDay(int year, int month, int day);
void civilDate(std::int32_t julian, int &year, int &month, int &day);
inline constexpr std::int32_t kFirstJulianDay = 1721426; // 01.01.0001
inline constexpr std::int32_t kLastJulianDay = 5373484;  // 31.12.9999
inline constexpr std::int32_t kMillisecondsPerDay = 86400000;

// A field value that can be carried from one table to another: the engine's
// equivalent of a variant. Text and bytes hold Windows-1252 / raw bytes.
class AdsValue {
public:
    enum class Kind { Null, Boolean, Integer, Float, Decimal, String, Bytes, Date, Time, TimeStamp };

    AdsValue() = default;
    static AdsValue boolean(bool value);
    static AdsValue integer(std::int64_t value);
    static AdsValue floating(double value);
    static AdsValue decimal(std::string digits);     // e.g. "-12.50"
    static AdsValue string(std::string win1252);
    static AdsValue text(const QString &text);        // converted to Windows-1252
    static AdsValue bytes(std::string bytes);
    static AdsValue date(std::int32_t julian);
    static AdsValue time(std::int32_t milliseconds);
    static AdsValue timeStamp(std::int32_t julian, std::int32_t milliseconds);

    Kind kind() const { return kind_; }
    bool isNull() const { return kind_ == Kind::Null; }
    bool toBool() const { return int_ != 0; }
    std::int64_t toInteger() const { return int_; }
    double toDouble() const { return float_; }
    const std::string &bytes() const { return bytes_; } // String, Bytes, Decimal
    std::int32_t julian() const { return std::int32_t(int_); }
    std::int32_t milliseconds() const { return millis_; }

    bool operator==(const AdsValue &other) const = default;

private:
    Kind kind_ = Kind::Null;
    std::int64_t int_ = 0;
    double float_ = 0;
    std::int32_t millis_ = 0;
    std::string bytes_;
};

// Process-wide engine settings that TAdsSettings hands on.
struct EngineSettings {
    QString dateFormat = QStringLiteral("DD.MM.YYYY");
    int decimals = 2;
    bool showDeleted = false;
    // The memory an index build sorts its entries in; beyond it, sorted runs
    // spill to temporary files. Words a full-text index takes ahead get half.
    std::size_t sortMemory = std::size_t(96) << 20;
};
EngineSettings &engineSettings();

// Date text in the settings' date format (tokens D, DD, M, MM, YY, YYYY, CCYY;
// everything else is copied) and back. Parsing returns 0 for invalid text.
void formatDate(std::int32_t julian, const QString &format, QString &out);
std::int32_t parseDate(QStringView text, const QString &format);
// "hh:mm:ss" or "hh:mm:ss.zzz" and back; parsing returns -1 for invalid text.
void appendTime(std::int32_t milliseconds, QString &out);
std::int32_t parseTime(QStringView text);

} // namespace ads
