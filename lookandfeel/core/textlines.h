#pragma once

#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace lookandfeel {

// Reads a whole file; nullopt when it does not exist or cannot be read.
std::optional<QByteArray> ReadWholeFile(const QString &fileName);

// A list of "name=value" lines as the skin file and the small record files
// keep them. The name is everything before the first "=", compared without
// regard to letter case; nothing is trimmed; the first matching line wins.
class TValueLines {
public:
    TValueLines() = default;
    explicit TValueLines(QStringList lines);

    const QStringList &lines() const { return lines_; }
    std::optional<QString> value(const QString &name) const;
    // Replaces the value of the first line of that name, else appends a line.
    void setValue(const QString &name, const QString &value);

private:
    static QString foldedName(QStringView name);

    QStringList lines_;
    QHash<QString, qsizetype> firstLine_;
};

} // namespace lookandfeel
