/*
 * Gives rebuild tests a sandbox folder, an open connection and a scripted user, and runs
 * ReconstructTable on tables that the engine itself wrote. A test usually calls makeKunden,
 * changes the files, calls rebuild and then compares names(), errors and the backup folder. Run
 * stamp and expert path are global to the program, so SetUp gives both a known value before
 * anything else happens.
 */
#pragma once

#include "ads/ace.h"
#include "ads/record/format.h"
#include "ads/table.h"
#include "common/core/fileops.h"
#include "dbmend/core/reconstruct.h"
#include "dbmend/core/runstate.h"
#include "fakeui.h"
#include "sandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>

#include <gtest/gtest.h>

#include <memory>

// A database folder with tables made by the engine, and one rebuild of a table
// through a scripted user.
class RebuildFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Deleted records have to stay visible, because names() walks them and marks them with
        // "*".
        settings.SetShowDeleted(true);
        // A fixed stamp makes the backup folder predictable; backupFolder() repeats the same text
        // and must change with it.
        dbmend::RunStamp() = QStringLiteral("07.03.2009-14.05.09");
        dbmend::ExpertPath().clear();
        connection.SetConnectPath(db.path());
        connection.Connect();
        // Folders that exist already may belong to other processes. They are noted before the
        // first rebuild so that leftoverTempFolders() can subtract them.
        tempFoldersBefore = tempFolders();
    }
    void TearDown() override { dbmend::ExpertPath().clear(); }

    static void create(const QString &folder, const QString &name, const QString &fields)
    {
        // Creating a table returns an open handle. It is closed at once so that the table can be
        // opened again or changed as a file.
        ads::AdsCloseTable(ads::AdsCreateTable(nullptr, QDir(folder).filePath(name), QStringLiteral("new"),
                                               ads::ADS_ADT, ads::ADS_ANSI, ads::ADS_PROPRIETARY_LOCKING,
                                               ads::ADS_IGNORERIGHTS, 8, fields));
    }

    static std::unique_ptr<ads::TAdsTable> open(const QString &folder, const QString &name)
    {
        auto table = std::make_unique<ads::TAdsTable>();
        table->SetDatabaseName(folder);
        table->SetTableName(name);
        table->Open();
        return table;
    }

    // Appends records by field name; a name ending in "*" marks the record deleted.
    static void fill(ads::TAdsTable &table, const QList<QPair<int, QString>> &records)
    {
        for (const auto &[nr, name] : records) {
            table.Append();
            // A negative number leaves NR unset and the engine assigns the next one; 0 and above
            // are written as given, which is how tests make an AUTOINC value of 0.
            if (nr >= 0)
                table.FieldByName("NR").SetValue(ads::AdsValue::integer(nr));
            QString plain = name;
            const bool deleted = plain.endsWith('*');
            if (deleted)
                plain.chop(1);
            table.FieldByName("NAME").SetAsString(plain);
            if (table.FindField("NOTIZ"))
                table.FieldByName("NOTIZ").SetAsString("Notiz zu " + plain);
            table.Post();
            // Delete works on the current record, so it has to follow the Post that stored it.
            if (deleted)
                table.Delete();
        }
    }

    // Overwrites bytes of record `number` (from 1) at the offset inside it.
    static void damageRecord(const QString &folder, const QString &name, int number, int offset, const QByteArray &with)
    {
        ads::TableLayout layout;
        {
            // The inner scope closes the table before its file is opened for raw writing.
            auto table = open(folder, name);
            layout = table->Layout();
        }
        QFile file(QDir(folder).filePath(name + ".adt"));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // With records of 41 bytes, record 2 starts 41 bytes after dataOffset. The cast makes the
        // product 64 bits wide.
        file.seek(layout.dataOffset + qint64(number - 1) * layout.recordLength + offset);
        file.write(with);
    }

    // The NAME values in file order, deleted ones marked with "*".
    static QStringList names(ads::TAdsTable &table, const QString &field = QStringLiteral("NAME"))
    {
        QStringList seen;
        // The walk follows the active order, so after SetIndexName the result is in index order.
        // The mark is added to whatever field is read: a deleted record with an empty memo gives
        // "*".
        for (table.First(); !table.Eof(); table.Next())
            seen << table.FieldByName(field).AsString() + (table.IsDeleted() ? "*" : "");
        return seen;
    }

    static inline const QString kKunden =
        QStringLiteral("NR,AUTOINC,,0;NAME,CHARACTER,20,0;NOTIZ,MEMO,,0;DATUM,DATE,,0;");

    void makeKunden(const QList<QPair<int, QString>> &records)
    {
        create(db.path(), "KUNDEN.adt", kKunden);
        auto table = open(db.path(), "KUNDEN");
        fill(*table, records);
    }

    // The table's files that exist, by name.
    QMap<QString, QByteArray> tableFiles() const
    {
        QMap<QString, QByteArray> files;
        for (const char *name : {"KUNDEN.adt", "KUNDEN.adm", "KUNDEN.adi"})
            if (QFileInfo::exists(db.file(name)))
                files[name] = bytes(name);
        return files;
    }

    // Removes the three files first, so a file that is not in the map is gone afterwards and an
    // empty map deletes the table.
    void putTableFiles(const QMap<QString, QByteArray> &files)
    {
        for (const char *name : {"KUNDEN.adt", "KUNDEN.adm", "KUNDEN.adi"})
            QFile::remove(db.file(name));
        for (auto it = files.begin(); it != files.end(); ++it) {
            QFile out(db.file(it.key()));
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(it.value());
        }
    }

    // Runs one rebuild and checks that completion was reported exactly once, also when it fails.
    // Lines are added to errors without clearing it, so a test with several rebuilds clears it
    // itself.
    bool rebuild(const QString &tableName)
    {
        int calls = 0;
        const bool result = dbmend::ReconstructTable(settings, tableName, connection, backupReport,
                                                     [this](const QString &line) { errors << line; },
                                                     [&calls] { ++calls; }, ui);
        EXPECT_EQ(calls, 1) << "completion notification";
        return result;
    }

    // A path starting with "/" is taken as it is, other names are looked up in the database
    // folder. A file that cannot be opened gives an empty array.
    QByteArray bytes(const QString &file) const
    {
        QFile f(file.startsWith('/') ? file : db.file(file));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QString backupFolder() const { return db.path() + "/Backup-Rekonstrukt/07.03.2009-14.05.09/"; }

    static QStringList tempFolders()
    {
        return QDir(common::TempFolder()).entryList({"rebuild-*"}, QDir::AllEntries | QDir::Hidden);
    }
    // Folders the rebuilds of this test left in the private temporary folder.
    QStringList leftoverTempFolders() const
    {
        QStringList left = tempFolders();
        for (const QString &before : tempFoldersBefore)
            left.removeAll(before);
        return left;
    }

    ads::TAdsSettings settings;
    // Declared before the connection, so it is destroyed after it and the folder outlives the
    // connection to it.
    SandboxDir db;
    ads::TAdsConnection connection;
    FakeRunUi ui;
    QString backupReport;
    QStringList errors;
    QStringList tempFoldersBefore;
};
