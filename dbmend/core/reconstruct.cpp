#include "dbmend/core/reconstruct.h"

#include "ads/adserror.h"
#include "ads/adsindex.h"
#include "common/core/errors.h"
#include "common/core/fileops.h"
#include "common/core/files.h"
#include "dbmend/core/runstate.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace dbmend {

namespace {

const QString kExtensions[] = {QStringLiteral(".adt"), QStringLiteral(".adm"), QStringLiteral(".adi")};

QString errorText(const std::exception &error)
{
    if (const auto *own = dynamic_cast<const common::OrtivoError *>(&error))
        return own->text();
    return QString::fromLocal8Bit(error.what());
}

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

QString baseName(const QString &fileName)
{
    return QFileInfo(fileName).completeBaseName();
}

// Forces a folder's entries (new and renamed files) onto the disk.
void syncFolder(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        const int error = errno;
        const QString reason = systemError();
        if (fd >= 0)
            ::close(fd);
        throw common::EInOutError(QStringLiteral("Das Verzeichnis %1 kann nicht geschrieben werden (%2).")
                                      .arg(folder, reason), error);
    }
    ::close(fd);
}

// The paths of one rebuild: the table in the database folder and its new
// copy in a private temporary folder that is removed with this object.
struct RebuildPaths {
    explicit RebuildPaths(const ads::TAdsTable &table)
        : tablePath(table.FileName()),
          databaseFolder(common::WithTrailingSeparator(QFileInfo(tablePath).path())),
          fileName(QFileInfo(tablePath).fileName()),
          tempFolder(common::TempFolder() + QStringLiteral("rebuild-XXXXXX"))
    {
        if (!tempFolder.isValid())
            throw common::EInOutError(QStringLiteral("Im temporären Verzeichnis %1 kann kein Arbeitsverzeichnis "
                                                     "angelegt werden: %2")
                                          .arg(common::TempFolder(), tempFolder.errorString()), 0);
        tempPath = common::WithTrailingSeparator(tempFolder.path()) + fileName;
    }

    // The temporary table file and its memo and index files as far as they exist.
    QStringList tempFiles() const
    {
        QStringList files;
        for (const QString &extension : kExtensions) {
            const QString file = extension == kExtensions[0]
                ? tempPath
                : common::WithTrailingSeparator(tempFolder.path()) + baseName(fileName) + extension;
            if (common::FileExists(file))
                files.append(file);
        }
        return files;
    }

    QString tablePath;
    QString databaseFolder;
    QString fileName;
    QTemporaryDir tempFolder;
    QString tempPath;
};

// Walks the old table's deleted records too, whatever the settings said before.
class ShowDeletedRecords {
public:
    explicit ShowDeletedRecords(ads::TAdsSettings &settings) : settings_(settings), before_(settings.ShowDeleted())
    {
        settings_.SetShowDeleted(true);
    }
    ~ShowDeletedRecords() { settings_.SetShowDeleted(before_); }
    ShowDeletedRecords(const ShowDeletedRecords &) = delete;
    ShowDeletedRecords &operator=(const ShowDeletedRecords &) = delete;

private:
    ads::TAdsSettings &settings_;
    bool before_;
};

// Reading a value of the old record failed: its bytes are broken (or, in
// expert mode, the value does not fit the new field). Writing failures of the
// new table are not among them; they end the table's rebuild.
bool isDamagedRecord(const ads::EADSDatabaseError &error)
{
    switch (error.code()) {
    case ads::AE_INVALID_VALUE:
    case ads::AE_CORRUPT_RECORD:
    case ads::AE_CORRUPT_MEMO:
        return true;
    default:
        return false;
    }
}

class RecordCopy {
public:
    RecordCopy(ads::TAdsTable &source, ads::TAdsTable &target, const TTableStructure &structure, TRunUi &ui)
        : source_(source), target_(target), ui_(ui)
    {
        // Every field of the old table needs its field in the new one; a
        // missing one would fail every record, so it fails the table at once.
        for (int i = 0; i < source.FieldCount(); ++i) {
            const QString name = i < structure.FieldPositionNames.size() ? structure.FieldPositionNames[i]
                                                                         : QStringLiteral(" ");
            targets_.push_back(&target.FieldByName(name));
        }
        if (!structure.AutoincFieldName.isEmpty() && structure.AutoincPosition < source.FieldCount())
            sourceAutoinc_ = &source.Fields(structure.AutoincPosition);
    }

    void run()
    {
        int position = 1;
        for (source_.First(); !source_.Eof(); source_.Next()) {
            ui_.StepProgress(QString(), ++position);
            copyRecord();
        }
    }

    std::int64_t highestAutoinc() const { return highest_; }
    int damagedRecords() const { return damaged_; }

private:
    void copyRecord()
    {
        bool deleted = false;
        std::int64_t number = 0;
        try {
            if (sourceAutoinc_ && !sourceAutoinc_->IsNull()) {
                number = sourceAutoinc_->AsInteger();
                if (number == 0)
                    return;
            }
            deleted = source_.IsDeleted();
            target_.Append();
            for (std::size_t i = 0; i < targets_.size(); ++i)
                targets_[i]->Assign(source_.Fields(int(i)));
        } catch (const ads::EADSDatabaseError &error) {
            if (!isDamagedRecord(error))
                throw;
            target_.Cancel();
            ++damaged_;
            return;
        }
        target_.Post();
        if (deleted)
            target_.Delete();
        highest_ = std::max(highest_, number); // the number the new record holds now
    }

    ads::TAdsTable &source_;
    ads::TAdsTable &target_;
    TRunUi &ui_;
    std::vector<ads::TAdsField *> targets_;
    ads::TAdsField *sourceAutoinc_ = nullptr;
    std::int64_t highest_ = 0;
    int damaged_ = 0;
};

struct CopyOutcome {
    std::int64_t highestAutoinc = 0;
    int damagedRecords = 0;
};

// Recreates the structure source's indexes on the new table: expression,
// compound, unique and descending; conditions and while-clauses stay behind.
// A creation that fails is offered again until the user declines.
void recreateIndexes(ads::TAdsTable &table, ads::TAdsTable &target, const TTableStructure &structure, TRunUi &ui)
{
    table.RefreshIndexDefs();
    ads::TAdsTable &source = *structure.StructureSource;
    source.RefreshIndexDefs();
    for (int i = 0; i < source.IndexDefCount(); ++i) {
        const ads::AdsIndexDef &definition = source.IndexDefs(i);
        if (definition.FullText)
            continue;
        ui.ProcessPaintMessages();
        const ads::ADSHANDLE index = ads::AdsGetIndexHandle(source.AdsHandle(), definition.Name);
        const QString expression = ads::AdsGetIndexExpr(index);
        const std::uint32_t flags = ads::AdsGetIndexFlags(index);
        const std::uint32_t pageSize = ads::AdsGetIndexPageSize(index);
        std::uint32_t options = ads::ADS_DEFAULT;
        if (flags & ads::ADS_COMPOUND)
            options |= ads::ADS_COMPOUND;
        if (definition.Unique)
            options |= ads::ADS_UNIQUE;
        if (definition.Descending)
            options |= ads::ADS_DESCENDING;
        for (;;) {
            try {
                ads::AdsCreateIndex(target.AdsHandle(), QString(), definition.Name, expression, QString(), QString(),
                                    options, pageSize);
                break;
            } catch (const common::OrtivoError &error) {
                if (!ui.AskQuestion(table.TableName() + QStringLiteral("<B>:</B> ") + error.text()
                                    + QStringLiteral("<BR><B>Es konnten Indexe nicht erneuert werden. Noch ein Versuch?")))
                    break;
            }
        }
    }
}

// Recreates the full-text indexes with every setting given explicitly. One
// whose name cannot be read or that cannot be created is left out.
void recreateFullTextIndexes(const ads::TAdsTable &table, ads::TAdsTable &target, const TTableStructure &structure,
                             TRunUi &ui)
{
    if (table.TableType() == ads::ADS_NTX)
        return;
    const ads::ADSHANDLE source = structure.StructureSource->AdsHandle();
    if (ads::AdsGetNumFTSIndexes(source) == 0)
        return;
    for (const ads::ADSHANDLE index : ads::AdsGetFTSIndexes(source)) {
        ui.ProcessPaintMessages();
        std::uint32_t length = 0;
        ads::AdsFtsSettings settings;
        ads::AdsGetFTSIndexInfo(index, nullptr, &length); // answers the length the settings need
        if (ads::AdsGetFTSIndexInfo(index, &settings, &length) != ads::AE_SUCCESS)
            throw ads::EADSDatabaseError(ads::AE_INSUFFICIENT_BUFFER,
                                         QStringLiteral("Die Einstellungen eines Volltextindex können nicht gelesen werden."));
        settings.pageSize = ads::AdsGetIndexPageSize(index);
        try {
            ads::AdsCreateFTSIndex(target.AdsHandle(), QString(), ads::AdsGetIndexName(index), settings);
        } catch (const common::OrtivoError &) {
            // Left out as the rebuild has always done: the table itself is complete.
        }
    }
}

CopyOutcome buildNewTable(ads::TAdsSettings &settings, ads::TAdsTable &table, const RebuildPaths &paths,
                          const TTableStructure &structure, TRunUi &ui)
{
    ads::TAdsTable target;
    target.SetDatabaseName(QFileInfo(paths.tempPath).path());
    target.SetTableName(paths.fileName);
    target.SetRightsChecking(false);
    target.SetCharType(structure.StructureSource->CharType());
    target.SetTableType(structure.StructureSource->TableType());
    target.SetExclusive(true);
    target.Open();
    CopyOutcome outcome;
    {
        const ShowDeletedRecords showDeleted(settings);
        RecordCopy copy(table, target, structure, ui);
        copy.run();
        outcome = {copy.highestAutoinc(), copy.damagedRecords()};
    }
    recreateIndexes(table, target, structure, ui);
    recreateFullTextIndexes(table, target, structure, ui);
    target.Close();
    return outcome;
}

void copyWithPaint(const QString &source, const QString &target, TRunUi &ui)
{
    common::CopyFileInBlocks(source, target, [&ui] { ui.ProcessPaintMessages(); });
}

QString backupName(const QString &folder, const QString &file, const QString &suffix)
{
    return folder + QFileInfo(file).fileName() + suffix;
}

// Copies the table's files into the backup folder under the first free
// suffix and forces them onto the disk.
void writeBackup(const RebuildPaths &paths, const QString &folder, TRunUi &ui)
{
    if (!common::ForceDirectories(folder))
        throw common::EInOutError(QStringLiteral("Das Verzeichnis %1 kann nicht angelegt werden.").arg(folder), 0);
    ui.ShowProgress(QStringLiteral("Backup für ") + paths.fileName + QStringLiteral(" erzeugen.."), 1, 4, 2);
    const QString base = paths.databaseFolder + baseName(paths.fileName);
    QString suffix;
    for (int n = 1; common::FileExists(backupName(folder, base + kExtensions[0], suffix)); ++n)
        suffix = QString::number(n);
    copyWithPaint(paths.tablePath, backupName(folder, base + kExtensions[0], suffix), ui);
    ui.StepProgress(QString(), 2);
    for (int i = 1; i <= 2; ++i) {
        const QString file = base + kExtensions[i];
        if (common::FileExists(file))
            copyWithPaint(file, backupName(folder, file, suffix), ui);
        ui.StepProgress(QString(), 2 + i);
    }
    syncFolder(folder);
}

// An index file the new table does not have would describe the old records;
// it goes before the new table file arrives (its copy is in the backup).
void removeStaleIndexFile(const RebuildPaths &paths, const QStringList &newFiles)
{
    const QString index = paths.databaseFolder + baseName(paths.fileName) + kExtensions[2];
    if (!newFiles.contains(index) && common::FileExists(index) && !QFile::remove(index))
        throw common::EInOutError(QStringLiteral("%1 kann nicht entfernt werden.").arg(index), 0);
}

// Puts the new files in place: each is first copied into the database folder
// under a temporary name and forced onto the disk, then renamed over the old
// file, so that every file of the table is either old or new at any moment.
void transferFiles(const RebuildPaths &paths, TRunUi &ui)
{
    ui.ShowProgress(QStringLiteral("Geänderte Dateien [") + paths.fileName + QStringLiteral("] übertragen.."), 1, 7, 2);
    QStringList staged;
    QStringList targets;
    try {
        for (const QString &file : paths.tempFiles()) {
            const QString target = paths.databaseFolder + QFileInfo(file).fileName();
            staged.append(target + QStringLiteral(".neu"));
            targets.append(target);
            copyWithPaint(file, staged.last(), ui);
            ui.StepProgress(QString(), 1 + int(staged.size()));
        }
        syncFolder(paths.databaseFolder);
        removeStaleIndexFile(paths, targets);
        // The table file last: until it is renamed, the old table stays the one that opens.
        for (qsizetype i = staged.size() - 1; i >= 0; --i) {
            if (std::rename(QFile::encodeName(staged[i]).constData(), QFile::encodeName(targets[i]).constData()) != 0)
                throw common::EInOutError(QStringLiteral("%1 kann nicht ersetzt werden (%2).")
                                              .arg(targets[i], systemError()), errno);
        }
        syncFolder(paths.databaseFolder);
    } catch (const common::OrtivoError &error) {
        for (const QString &file : staged)
            QFile::remove(file);
        throw common::OrtivoError(QStringLiteral("Die geänderte Tabelle ") + paths.fileName
                                  + QStringLiteral(" kann nicht im Originalverzeichnis gespeichert werden: \r\n")
                                  + error.text());
    }
}

} // namespace

QString BackupFolder(const QString &databaseFolder)
{
    return common::WithTrailingSeparator(databaseFolder) + QStringLiteral("Backup-Rekonstrukt/") + RunStamp()
         + QLatin1Char('/');
}

QString DamagedRecordsLine(const QString &tableName, int count)
{
    if (count == 1)
        return tableName + QStringLiteral(": 1 beschädigter Datensatz wurde nicht übernommen");
    return tableName + QStringLiteral(": %1 beschädigte Datensätze wurden nicht übernommen").arg(count);
}

TRebuildResult RebuildTable(ads::TAdsSettings &settings, ads::TAdsTable &table, TTableStructure &structure,
                            QString &BackupReport, TRunUi &ui)
{
    const RebuildPaths paths(table);
    ui.BusyCursorOn();
    ui.ProcessPaintMessages();
    CopyOutcome copied;
    try {
        structure.CreateEmptyTable(paths.tempPath);
        copied = buildNewTable(settings, table, paths, structure, ui);
    } catch (...) {
        ui.BusyCursorOff();
        throw;
    }
    ui.BusyCursorOff();
    table.Close();

    const QString backupFolder = BackupFolder(paths.databaseFolder);
    try {
        writeBackup(paths, backupFolder, ui);
    } catch (const common::OrtivoError &) {
        if (!ui.AskQuestion(QStringLiteral("<B>Es konnte kein Backup der Tabelle ") + paths.fileName
                            + QStringLiteral(" erzeugt werden.<br>Trotzdem fortsetzen?"))) {
            ui.CloseProgress();
            return {false, copied.damagedRecords};
        }
    }
    ui.StepProgress(QString(), 4);
    ui.CloseProgress();

    transferFiles(paths, ui);
    ui.StepProgress(QString(), 7);
    ui.CloseProgress();
    BackupReport = QStringLiteral("Das Sicherungsverzeichnis lautet<br><b>") + backupFolder
                 + QStringLiteral("</b><br>Wenn Sie mit dem Ergebnis zufrieden sind, kann das Sicherungsverzeichnis "
                                  "entfernt werden.");
    if (!structure.AutoincFieldName.isEmpty())
        SetAutoincField(paths.tablePath, structure.AutoincFieldName, copied.highestAutoinc + 1);
    return {true, copied.damagedRecords};
}

bool ReconstructTable(ads::TAdsSettings &settings, const QString &tableName, ads::TAdsConnection &connection,
                      QString &BackupReport, const ErrorSink &addError, const JobDoneNotification &jobDone,
                      TRunUi &ui)
{
    TTableStructure structure;
    ui.BusyCursorOn();
    ads::TAdsTable table;
    bool rebuilt = false;
    try {
        table.SetAdsConnection(&connection);
        table.SetTableName(tableName);
        table.Open();
        const std::uint32_t count = table.RecordCount();
        ui.ShowProgress(QStringLiteral("<b>Tabelle </b> ") + table.TableName(), 1, int(std::min<std::uint32_t>(count, INT32_MAX)), 1);
        try {
            if (structure.ReadTableStructure(table)) {
                const TRebuildResult result = RebuildTable(settings, table, structure, BackupReport, ui);
                rebuilt = result.replaced;
                if (result.damagedRecords > 0)
                    addError(DamagedRecordsLine(table.TableName(), result.damagedRecords));
            }
        } catch (...) {
            structure.ReleaseCounterpart();
            ui.CloseProgress();
            throw;
        }
        structure.ReleaseCounterpart();
        ui.CloseProgress();
    } catch (const std::exception &error) {
        addError(table.TableName() + QStringLiteral(": ") + errorText(error));
        rebuilt = false;
    }
    table.Close();
    structure.Clear();
    jobDone();
    ui.BusyCursorOff();
    return rebuilt;
}

} // namespace dbmend
