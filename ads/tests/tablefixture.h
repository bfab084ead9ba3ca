/*
 * Sets up tables for the engine tests in a sandbox folder and turns engine errors into text that
 * can be compared. create() makes a table and closes it at once, so that open() can then take it
 * shared or exclusive. Names given to create() and open() carry no extension, while bytes(),
 * write() and dir.file() want the full file name.
 */
#pragma once

#include "ads/ace.h"
#include "ads/error.h"
#include "ads/table.h"
#include "sandbox.h"

#include <QFile>

#include <memory>

// Creates tables in a fresh sandbox folder and opens them.
class TableFixture {
public:
    QString path(const QString &name) const { return dir.file(name + QStringLiteral(".adt")); }

    void create(const QString &name, const QString &fieldList)
    {
        // The handle from creating is closed right away; a table kept open here would stand in the
        // way of an exclusive open.
        ads::AdsCloseTable(ads::AdsCreateTable(nullptr, path(name), QStringLiteral("new"), ads::ADS_ADT,
                                               ads::ADS_ANSI, ads::ADS_PROPRIETARY_LOCKING,
                                               ads::ADS_IGNORERIGHTS, 8, fieldList));
    }

    // Throws the engine error when the table cannot be opened, which ADS_ERROR_TEXT catches. The
    // table closes when the returned pointer goes, so its lifetime decides how long others are
    // kept out.
    std::unique_ptr<ads::TAdsTable> open(const QString &name, bool exclusive = false)
    {
        auto table = std::make_unique<ads::TAdsTable>();
        table->SetDatabaseName(dir.path());
        table->SetTableName(name);
        table->SetExclusive(exclusive);
        table->Open();
        return table;
    }

    // Reads the file as it is on disk, past the engine; a file that cannot be opened gives empty
    // bytes.
    QByteArray bytes(const QString &file) const
    {
        QFile f(dir.file(file));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }

    // Replaces the whole content, past the engine.
    void write(const QString &file, const QByteArray &data) const
    {
        QFile f(dir.file(file));
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(data);
    }

    SandboxDir dir;
};

// Runs the statement and returns the engine error's text ("" when none came).
#define ADS_ERROR_TEXT(statement)                                                                  \
    [&]() -> QString {                                                                             \
        try {                                                                                      \
            statement;                                                                             \
        } catch (const ads::EADSDatabaseError &error) {                                            \
            return error.text();                                                                   \
        }                                                                                          \
        return QString();                                                                          \
    }()
