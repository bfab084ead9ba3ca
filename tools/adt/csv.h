#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// RFC 4180 comma-separated values: fields quoted with '"' when they hold a
// comma, quote or line break; records end with CR LF (LF alone is accepted).
namespace adt {

class CsvReader {
public:
    explicit CsvReader(QString text) : text_(std::move(text)) {}
    // The next record, or nothing at the end. `line` is the line the record starts on.
    std::optional<QStringList> next(int &line);
    bool failed() const { return !error_.isEmpty(); }
    const QString &error() const { return error_; }

private:
    QString text_;
    qsizetype pos_ = 0;
    int line_ = 1;
    QString error_;
};

QString csvField(const QString &value);
QString csvRecord(const QStringList &values);

} // namespace adt
