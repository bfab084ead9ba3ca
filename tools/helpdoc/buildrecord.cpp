/*
 * Turns a build record into JSON text and back, and computes the digests that go into it. Writing
 * runs from toJson through topicJson; reading runs from readBuildRecord through recordFromJson, so
 * a key changed on one side has to change on the other. Digests stay hexadecimal text in memory
 * and in the file, which lets them pass through JSON strings unaltered.
 */
#include "buildrecord.h"

#include "files.h"
#include "pages.h"

#include "common/core/errors.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace helpdoc {

namespace {

// Written into each record and compared on reading; a record with another number counts as none.
constexpr int kRecordFormat = 1;

QJsonObject topicJson(const QString &topic, const BuiltTopic &built)
{
    QJsonObject pictures;
    for (auto it = built.pictures.constBegin(); it != built.pictures.constEnd(); ++it)
        pictures.insert(it.key(), QString::fromLatin1(it.value()));
    return QJsonObject {{QStringLiteral("topic"), topic},
                        {QStringLiteral("source"), built.source},
                        {QStringLiteral("sha256"), QString::fromLatin1(built.sha256)},
                        {QStringLiteral("pictures"), pictures}};
}

std::optional<BuildRecord> recordFromJson(const QJsonObject &json)
{
    // A missing or non-numeric format becomes 0 here and is refused as well.
    if (json.value(QStringLiteral("format")).toInt() != kRecordFormat)
        return std::nullopt;
    BuildRecord record;
    record.tool = json.value(QStringLiteral("helpdoc")).toString();
    // Absent keys turn into 0 or empty text and do not refuse the record; only the format does.
    record.conversion = json.value(QStringLiteral("conversion")).toInt();
    record.links = json.value(QStringLiteral("links")).toString();
    for (const QJsonValue &entry : json.value(QStringLiteral("topics")).toArray()) {
        const QJsonObject topic = entry.toObject();
        BuiltTopic built;
        built.source = topic.value(QStringLiteral("source")).toString();
        built.sha256 = topic.value(QStringLiteral("sha256")).toString().toLatin1();
        const QJsonObject pictures = topic.value(QStringLiteral("pictures")).toObject();
        for (auto it = pictures.constBegin(); it != pictures.constEnd(); ++it)
            built.pictures.insert(it.key(), it.value().toString().toLatin1());
        const QString name = topic.value(QStringLiteral("topic")).toString();
        // A nameless entry is dropped, and of two entries with the same name the later one stays.
        if (!name.isEmpty())
            record.topics.insert(name, built);
    }
    return record;
}

} // namespace

QByteArray BuildRecord::toJson() const
{
    QJsonArray list;
    // QMap runs in key order, so the same topics are listed in the same order each time.
    for (auto it = topics.constBegin(); it != topics.constEnd(); ++it)
        list.append(topicJson(it.key(), it.value()));
    const QJsonObject json {{QStringLiteral("format"), kRecordFormat},
                            {QStringLiteral("helpdoc"), tool},
                            {QStringLiteral("conversion"), conversion},
                            {QStringLiteral("links"), links},
                            {QStringLiteral("topics"), list}};
    return QJsonDocument(json).toJson(QJsonDocument::Indented);
}

std::optional<BuildRecord> readBuildRecord(const QString &folder)
{
    const QString path = QDir(folder).filePath(kBuildRecordName);
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    try {
        QJsonParseError error {};
        // An unreadable or oversized file makes readWholeFile throw, which the handler below turns
        // into the same empty result as broken JSON.
        const QJsonDocument json = QJsonDocument::fromJson(readWholeFile(path, kMaxPageSize), &error);
        if (error.error != QJsonParseError::NoError || !json.isObject())
            return std::nullopt;
        return recordFromJson(json.object());
    } catch (const common::OrtivoError &) {
        return std::nullopt;
    }
}

QByteArray sha256Hex(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

} // namespace helpdoc
