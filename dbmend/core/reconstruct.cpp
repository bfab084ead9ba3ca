#include "dbmend/core/reconstruct.h"

#include "ads/error.h"
#include "ads/file/companionfile.h"
#include "ads/index.h"
#include "ads/journal/transferjournal.h"
#include "common/core/errors.h"
#include "common/core/fileops.h"
#include "common/core/files.h"
#include "common/core/systemerror.h"
#include "dbmend/core/newrecordnumbers.h"
#include "dbmend/core/runstate.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "platform/termination.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <system_error>
#include <thread>
#include <utility>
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

// The paths of one rebuild: the table in the database folder and its new
// copy in a private temporary folder that is removed with this object.
struct RebuildPaths {
    explicit RebuildPaths(const ads::TAdsTable &table)
        : tablePath(table.FileName()),
          databaseFolder(common::WithTrailingSeparator(QFileInfo(tablePath).path())),
          fileName(QFileInfo(tablePath).fileName()),
          tempFolder(common::TempFolder() + QStringLiteral("rebuild-%1-XXXXXX").arg(platform::currentProcessId()))
    {
        if (!tempFolder.isValid()) {
            const int cause = errno; // what making the folder failed with
            throw common::EInOutError(QStringLiteral("Im temporären Verzeichnis %1 kann kein Arbeitsverzeichnis "
                                                     "angelegt werden: %2")
                                          .arg(common::TempFolder(), common::SystemErrorText(cause)),
                                      cause);
        }
        tempPath = common::WithTrailingSeparator(tempFolder.path()) + fileName;
    }

    // The temporary table's file with the given extension (0 table, 1 memo, 2 index).
    QString tempFile(int extension) const
    {
        return extension == 0 ? tempPath : ads::CompanionFile(tempPath, kExtensions[extension]);
    }

    // The temporary table's files as far as they exist.
    QStringList tempFiles() const
    {
        QStringList files;
        for (int i = 0; i <= 2; ++i)
            if (common::FileExists(tempFile(i)))
                files.append(tempFile(i));
        return files;
    }

    QString tablePath;
    QString databaseFolder;
    QString fileName;
    QTemporaryDir tempFolder;
    QString tempPath;
};

// Forces files onto the disk on threads of their own while the rebuild goes
// on. The disk's own cache is written out then too, which takes about as long
// as the data took to write; the backup and the transfer sync the files again
// (and report failures) and find little left to wait for.
class BackgroundSync {
public:
    BackgroundSync() = default;
    ~BackgroundSync() { wait(); }
    BackgroundSync(const BackgroundSync &) = delete;
    BackgroundSync &operator=(const BackgroundSync &) = delete;

    void start(const QStringList &files)
    {
        try {
            threads_.emplace_back([files] {
                for (const QString &file : files)
                    platform::syncFileToDisk(file);
            });
        } catch (const std::system_error &) {
            // No thread to spare: the later syncs do all the work.
        }
    }
    void wait()
    {
        for (std::thread &thread : threads_)
            thread.join();
        threads_.clear();
    }

private:
    std::vector<std::thread> threads_;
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
        // Without a readable memo file the memo values are lost, but the
        // records are not: they are copied with those values empty.
        if (!source.MemoProblem().isEmpty())
            for (int i = 0; i < source.FieldCount(); ++i)
                if (ads::isMemoType(source.Fields(i).NativeType()))
                    unreadableMemos_.push_back(std::size_t(i));
    }

    void run()
    {
        newRecordOf_ = NewRecordNumbers(source_.RecordCount());
        int position = 1;
        for (source_.First(); !source_.Eof(); source_.Next()) {
            AbandonIfInterrupted();
            ui_.StepProgress(QString(), ++position);
            copyRecord();
        }
        newRecordOf_.finish();
    }

    std::int64_t highestAutoinc() const { return highest_; }
    // The new table's record numbers of the old records.
    NewRecordNumbers takeNewRecordNumbers() { return std::move(newRecordOf_); }
    void report(TTableReport &report) const
    {
        report.copiedRecords = copied_;
        report.deletedRecords = deleted_;
        report.damagedRecords = damaged_;
        report.damagedRecordNumbers = damagedNumbers_;
        report.autoincZeroRecords = autoincZero_;
        report.unreadableMemoValues = unreadableMemoValues_;
    }

private:
    void copyRecord()
    {
        bool deleted = false;
        std::int64_t number = 0;
        try {
            if (sourceAutoinc_ && !sourceAutoinc_->IsNull()) {
                number = sourceAutoinc_->AsInteger();
                if (number == 0) {
                    ++autoincZero_;
                    return;
                }
            }
            deleted = source_.IsDeleted();
            target_.Append();
            for (std::size_t i = 0; i < targets_.size(); ++i)
                if (!salvageMemo(i))
                    targets_[i]->Assign(source_.Fields(int(i)));
        } catch (const ads::EADSDatabaseError &error) {
            if (!isDamagedRecord(error))
                throw;
            target_.Cancel();
            if (++damaged_ <= kNamedDamagedRecords)
                damagedNumbers_.push_back(source_.RecNo());
            return;
        }
        target_.Post();
        ++copied_;
        newRecordOf_.copied(source_.RecNo() - 1, target_.RecNo() - 1);
        if (deleted) {
            target_.Delete();
            ++deleted_;
        }
        highest_ = std::max(highest_, number); // the number the new record holds now
    }

    // A memo field of a table whose memo file cannot be read: the value is
    // taken where it is empty anyway, else left empty and counted.
    bool salvageMemo(std::size_t field)
    {
        if (std::find(unreadableMemos_.begin(), unreadableMemos_.end(), field) == unreadableMemos_.end())
            return false;
        try {
            targets_[field]->Assign(source_.Fields(int(field)));
        } catch (const ads::EADSDatabaseError &) {
            targets_[field]->SetNull();
            ++unreadableMemoValues_;
        }
        return true;
    }

    ads::TAdsTable &source_;
    ads::TAdsTable &target_;
    TRunUi &ui_;
    static constexpr int kNamedDamagedRecords = 10;
    std::vector<std::uint32_t> damagedNumbers_;
    std::vector<std::size_t> unreadableMemos_;
    int unreadableMemoValues_ = 0;
    std::vector<ads::TAdsField *> targets_;
    NewRecordNumbers newRecordOf_;
    ads::TAdsField *sourceAutoinc_ = nullptr;
    std::int64_t highest_ = 0;
    std::uint64_t copied_ = 0;
    std::uint64_t deleted_ = 0;
    int damaged_ = 0;
    int autoincZero_ = 0;
};

// What a rebuild learns on its way: the figures for the report and the
// losses that go into the run's error text once the new table is in place.
struct RebuildNotes {
    TTableReport &report;
    QStringList losses;
    std::int64_t highestAutoinc = 0;
    NewRecordNumbers newRecordOf; // the copy's new record number of each old record
};

// Reads the old table's order of every index on a thread of its own while the
// records are copied, from the old index file through a mapping of its own
// (the copy does not write to it). Once the copy is done, each order is
// mapped onto the new record numbers and proposed to the index of the same
// name in the new table: where the old tree was sound, the new one is built
// by checking that order against the new keys instead of sorting them.
class OldOrders {
public:
    OldOrders() = default;
    ~OldOrders()
    {
        if (thread_.joinable())
            thread_.join();
    }
    OldOrders(const OldOrders &) = delete;
    OldOrders &operator=(const OldOrders &) = delete;

    void start(const QString &indexPath, const QStringList &names, std::uint32_t records)
    {
        indexPath_ = indexPath;
        names_ = names;
        records_ = records;
        try {
            thread_ = std::thread([this] { read(); });
        } catch (const std::system_error &) {
            // No thread to spare: propose() reads them itself.
        }
    }

    // Entries of records the copy left out drop out of the orders.
    void propose(ads::TAdsTable &target, const NewRecordNumbers &newRecordOf)
    {
        if (thread_.joinable())
            thread_.join();
        else
            read();
        // When every record kept its number, the orders in files stand as they are.
        const bool numbersKept = newRecordOf.keepsEveryNumber();
        for (std::size_t i = 0; i < orders_.size(); ++i) {
            ads::TAdsTable::OldOrder &order = orders_[i];
            std::size_t kept = 0;
            for (const std::uint32_t old : order.records)
                if (const std::uint32_t now = newRecordOf.of(old); now != NewRecordNumbers::kNotCopied)
                    order.records[kept++] = now;
            order.records.resize(kept);
            if (order.file && !numbersKept)
                order.file = renumbered(*order.file, newRecordOf);
            target.ProposeOrder(names_[qsizetype(i)], std::move(order));
        }
        orders_.clear();
    }

private:
    void read()
    {
        try {
            orders_ = ads::TAdsTable::StoredOrders(indexPath_, names_, records_);
        } catch (...) { // nothing is lost: the new indexes are sorted instead
            orders_.clear();
        }
    }

    // An order in a file with the new record numbers; null when the file
    // cannot be written or read (the index is then sorted instead).
    static std::unique_ptr<ads::OrderFile> renumbered(const ads::OrderFile &old,
                                                      const NewRecordNumbers &newRecordOf)
    {
        try {
            auto order = std::make_unique<ads::OrderFile>();
            old.forEachPiece([&](const std::uint32_t *records, std::size_t n) {
                for (std::size_t i = 0; i < n; ++i)
                    if (const std::uint32_t now = newRecordOf.of(records[i]); now != NewRecordNumbers::kNotCopied)
                        order->append(now);
                return true;
            });
            order->close();
            return order;
        } catch (const common::OrtivoError &) {
            return nullptr;
        }
    }

    QString indexPath_;
    QStringList names_;
    std::uint32_t records_ = 0;
    std::vector<ads::TAdsTable::OldOrder> orders_;
    std::thread thread_;
};

// The names of the structure source's indexes, tags and full-text indexes.
QStringList indexNames(ads::TAdsTable &source)
{
    QStringList names;
    if (!source.IndexProblem().isEmpty())
        return names;
    for (int i = 0; i < source.IndexDefCount(); ++i)
        names.append(source.IndexDefs(i).Name);
    return names;
}

constexpr int kIndexSteps = 1000;

// The progress window names the index being built; the engine moves the bar
// (see followIndexBuilds).
void showIndexPhase(TRunUi &ui, ads::TAdsTable &table, const QString &what)
{
    ui.ShowProgress(QStringLiteral("<b>Tabelle </b> ") + table.TableName() + QStringLiteral(": ") + what
                        + QStringLiteral(" wird erstellt"),
                    1, kIndexSteps, 1);
}

// Lets the new table's index builds move the progress bar.
void followIndexBuilds(ads::TAdsTable &target, TRunUi &ui)
{
    target.SetBuildProgress([&ui](std::uint64_t done, std::uint64_t total) {
        ui.StepProgress(QString(), 1 + int(done * (kIndexSteps - 1) / std::max<std::uint64_t>(total, 1)));
        ui.ProcessPaintMessages();
    });
}

// An index that the machine kept from being built (no space, no right to
// write, an I/O error) fails the table: it stays as it was, with all its
// indexes, and a later run with room builds them from the old index file.
[[noreturn]] void failWithoutIndex(const QString &which, const common::OrtivoError &error)
{
    throw common::OrtivoError(which + QStringLiteral(" konnte nicht erneuert werden (") + error.text()
                                  + QStringLiteral("); die Tabelle bleibt unverändert."),
                              error.systemError());
}

// Recreates the structure source's indexes on the new table: expression,
// compound, unique and descending; conditions and while-clauses stay behind.
// A creation that fails is offered again until the user declines. An index
// file that cannot be read loses every tag; that is noted as a loss.
void recreateIndexes(ads::TAdsTable &table, ads::TAdsTable &target, const TTableStructure &structure, TRunUi &ui,
                     RebuildNotes &notes)
{
    ads::TAdsTable &source = *structure.StructureSource;
    if (!source.IndexProblem().isEmpty()) {
        notes.losses.append(table.TableName() + QStringLiteral(": Die Indexe wurden nicht übernommen (")
                            + source.IndexProblem() + QLatin1Char(')'));
        return;
    }
    for (int i = 0; i < source.IndexDefCount(); ++i) {
        AbandonIfInterrupted();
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
        showIndexPhase(ui, table, QStringLiteral("Index ") + definition.Name);
        for (;;) {
            try {
                ads::AdsCreateIndex(target.AdsHandle(), QString(), definition.Name, expression, QString(), QString(),
                                    options, pageSize);
                notes.report.indexes.append(definition.Name);
                break;
            } catch (const common::OrtivoError &error) {
                if (ui.AskQuestion(table.TableName() + QStringLiteral("<B>:</B> ") + error.text()
                                   + QStringLiteral("<BR><B>Es konnten Indexe nicht erneuert werden. Noch ein Versuch?")))
                    continue;
                // Only a person may give an index up, and only for a reason
                // of the data: a full disk or a read-only folder passes.
                if (common::IsEnvironmentError(error.systemError()) || !ui.UserDecides())
                    failWithoutIndex(QStringLiteral("Der Index ") + definition.Name, error);
                notes.report.missingIndexes.append(definition.Name);
                break;
            }
        }
    }
}

// A full-text index of the old table to be recreated: its name and every
// setting, or why they cannot be read.
struct FullTextIndexPlan {
    QString name;
    ads::AdsFtsSettings settings;
    QString problem;
};

// Every setting of a full-text index, given explicitly to its recreation.
// Raises when they cannot be read.
ads::AdsFtsSettings fullTextSettings(ads::ADSHANDLE index)
{
    std::uint32_t length = 0;
    ads::AdsFtsSettings settings;
    ads::AdsGetFTSIndexInfo(index, nullptr, &length); // answers the length the settings need
    if (ads::AdsGetFTSIndexInfo(index, &settings, &length) != ads::AE_SUCCESS)
        throw ads::EADSDatabaseError(ads::AE_INSUFFICIENT_BUFFER,
                                     QStringLiteral("Die Einstellungen können nicht gelesen werden."));
    settings.pageSize = ads::AdsGetIndexPageSize(index);
    return settings;
}

std::vector<FullTextIndexPlan> planFullTextIndexes(ads::TAdsTable &table, const TTableStructure &structure)
{
    if (table.TableType() == ads::ADS_NTX || !structure.StructureSource->IndexProblem().isEmpty())
        return {};
    const ads::ADSHANDLE source = structure.StructureSource->AdsHandle();
    if (ads::AdsGetNumFTSIndexes(source) == 0)
        return {};
    std::vector<FullTextIndexPlan> plans;
    for (const ads::ADSHANDLE index : ads::AdsGetFTSIndexes(source)) {
        FullTextIndexPlan plan;
        try {
            plan.name = ads::AdsGetIndexName(index);
            plan.settings = fullTextSettings(index);
        } catch (const common::OrtivoError &error) {
            plan.problem = error.text();
        }
        plans.push_back(plan);
    }
    return plans;
}

// Lets the new table take the words of the first full-text index on a thread
// of its own while the records are copied and the tags are built; the old
// index's size tells whether its order may save sorting them.
void prepareFullTextIndex(ads::TAdsTable &table, ads::TAdsTable &target, const std::vector<FullTextIndexPlan> &plans)
{
    if (plans.empty() || !plans.front().problem.isEmpty())
        return;
    const std::uint64_t oldWords =
        ads::TAdsTable::StoredEntries(table.IndexFileName(), plans.front().name, table.RecordCount());
    target.PrepareFullTextIndex(plans.front().name, plans.front().settings, oldWords);
}

// Recreates the full-text indexes. One that cannot be read or created is left
// out and noted as a loss; the table itself is complete without it.
void recreateFullTextIndexes(ads::TAdsTable &table, ads::TAdsTable &target, const std::vector<FullTextIndexPlan> &plans,
                             TRunUi &ui, RebuildNotes &notes)
{
    for (const FullTextIndexPlan &plan : plans) {
        ui.ProcessPaintMessages();
        QString problem = plan.problem;
        if (problem.isEmpty()) {
            showIndexPhase(ui, table, QStringLiteral("Volltextindex ") + plan.name);
            try {
                ads::AdsCreateFTSIndex(target.AdsHandle(), QString(), plan.name, plan.settings);
                notes.report.fullTextIndexes.append(plan.name);
                continue;
            } catch (const common::OrtivoError &error) {
                if (common::IsEnvironmentError(error.systemError()))
                    failWithoutIndex(QStringLiteral("Der Volltextindex ") + plan.name, error);
                problem = error.text();
            }
        }
        notes.report.missingFullTextIndexes.append(plan.name.isEmpty() ? QStringLiteral("?") : plan.name);
        const QString what = plan.name.isEmpty() ? QStringLiteral("Ein Volltextindex")
                                                 : QStringLiteral("Der Volltextindex ") + plan.name;
        notes.losses.append(table.TableName() + QStringLiteral(": ") + what + QStringLiteral(" wurde nicht übernommen (")
                            + problem + QLatin1Char(')'));
    }
}

// A failure of writing the new table in the private folder ends the table's
// rebuild; the folder goes with it, so its journal is no place for records
// (the engine's own text would say so), and the old table is untouched.
[[noreturn]] void failWritingNewTable(const RebuildPaths &paths, const common::OrtivoError &error)
{
    const int cause = error.systemError();
    if (cause == 0)
        throw;
    throw common::OrtivoError(QStringLiteral("Die neue Tabelle kann im temporären Verzeichnis %1 nicht geschrieben "
                                             "werden (%2); die Tabelle bleibt unverändert.")
                                  .arg(paths.tempFolder.path(), common::SystemErrorText(cause)),
                              cause);
}

void buildNewTable(ads::TAdsSettings &settings, ads::TAdsTable &table, const RebuildPaths &paths,
                   const TTableStructure &structure, TRunUi &ui, RebuildNotes &notes, BackgroundSync &sync)
{
    ads::TAdsTable target;
    target.SetDatabaseName(QFileInfo(paths.tempPath).path());
    target.SetTableName(paths.fileName);
    target.SetRightsChecking(false);
    target.SetCharType(structure.StructureSource->CharType());
    target.SetTableType(structure.StructureSource->TableType());
    target.SetExclusive(true);
    target.SetSyncedByCaller(true); // the transfer forces the new files onto the disk
    target.Open();
    table.RefreshIndexDefs();
    structure.StructureSource->RefreshIndexDefs();
    OldOrders oldOrders;
    oldOrders.start(table.IndexFileName(), indexNames(*structure.StructureSource), table.RecordCount());
    const std::vector<FullTextIndexPlan> fullText = planFullTextIndexes(table, structure);
    prepareFullTextIndex(table, target, fullText);
    {
        const ShowDeletedRecords showDeleted(settings);
        // A cut-off table file holds fewer records than its header counts, a
        // damaged count may hide records behind it; the copy takes the counted
        // complete records and the others are reported (the backup keeps them).
        const std::uint32_t complete = table.RecordCount();
        notes.report.missingRecords = std::max(table.HeaderRecordCount(), complete) - complete;
        notes.report.recordsBehindCount = table.RecordsBehindCount();
        RecordCopy copy(table, target, structure, ui);
        table.SetReadOnce(true); // the backup links the old files; only a copy, where linking is refused, reads them again
        try {
            copy.run();
        } catch (const common::OrtivoError &error) {
            failWritingNewTable(paths, error);
        }
        copy.report(notes.report);
        notes.highestAutoinc = copy.highestAutoinc();
        notes.newRecordOf = copy.takeNewRecordNumbers();
    }
    sync.start(paths.tempFiles());

    if (notes.report.missingRecords > 0)
        notes.losses.append(MissingRecordsLine(table.TableName(), notes.report.missingRecords));
    if (notes.report.recordsBehindCount > 0)
        notes.losses.append(RecordsBehindCountLine(table.TableName(), notes.report.recordsBehindCount));
    if (notes.report.damagedRecords > 0)
        notes.losses.append(DamagedRecordsLine(table.TableName(), notes.report.damagedRecords));
    if (notes.report.autoincZeroRecords > 0)
        notes.losses.append(AutoincZeroRecordsLine(table.TableName(), notes.report.autoincZeroRecords));
    if (notes.report.unreadableMemoValues > 0)
        notes.losses.append(UnreadableMemoValuesLine(table.TableName(), notes.report.unreadableMemoValues));
    if (!table.JournalProblem().isEmpty()) // appends of a killed writer to files that were replaced since
        notes.losses.append(table.TableName() + QStringLiteral(": ") + table.JournalProblem());
    ui.ProcessPaintMessages(); // the indexes begin
    AbandonIfInterrupted();
    oldOrders.propose(target, std::exchange(notes.newRecordOf, {})); // not needed beyond this
    followIndexBuilds(target, ui);
    recreateIndexes(table, target, structure, ui, notes);
    sync.start(paths.tempFiles());
    recreateFullTextIndexes(table, target, fullText, ui, notes);
    try {
        target.Close();
    } catch (const common::OrtivoError &error) {
        failWritingNewTable(paths, error);
    }
}

// The rebuild holds the old table to itself from the copy until its new files
// are in place, so that no record another program writes meanwhile is lost.
// In expert mode the structure comes from the counterpart and the table may
// still be open for sharing.
void holdExclusively(ads::TAdsTable &table)
{
    if (table.Exclusive())
        return;
    table.Close();
    table.SetExclusive(true);
    table.Open();
}

// Keeps the window painted while a file is copied in blocks.
std::function<void()> paintingWith(TRunUi &ui)
{
    return [&ui] { ui.ProcessPaintMessages(); };
}

QString backupName(const QString &folder, const QString &file, const QString &suffix)
{
    return folder + QFileInfo(file).fileName() + suffix;
}

// The old table's file with the given extension (0 table, 1 memo, 2 index),
// under the name the folder gives it: a new file of the table takes the name
// of the old one, whatever the case of its extension.
QString oldTableFile(const RebuildPaths &paths, int extension)
{
    return extension == 0 ? paths.tablePath : ads::CompanionFile(paths.tablePath, kExtensions[extension]);
}

// The old table's files as far as they exist.
QStringList oldTableFiles(const RebuildPaths &paths)
{
    QStringList files;
    for (int i = 0; i <= 2; ++i)
        if (common::FileExists(oldTableFile(paths, i)))
            files.append(oldTableFile(paths, i));
    return files;
}

// Says why a folder could not be made: the nearest part of its path that
// exists is a file, or cannot be written (read-only, no right).
[[noreturn]] void failCreatingFolder(const QString &folder)
{
    QFileInfo existing(common::WithoutTrailingSeparator(folder));
    while (!existing.exists() && !existing.isRoot())
        existing.setFile(existing.path());
    QString reason;
    int cause = 0;
    if (!existing.isDir()) {
        cause = ENOTDIR;
        reason = QStringLiteral("%1 ist eine Datei und kein Verzeichnis").arg(existing.filePath());
    } else if (::access(QFile::encodeName(existing.filePath()).constData(), W_OK | X_OK) != 0) {
        cause = errno;
        reason = QStringLiteral("%1 kann nicht geschrieben werden: %2")
                     .arg(existing.filePath(), common::SystemErrorText(cause));
    } else {
        reason = QStringLiteral("Grund unbekannt");
    }
    throw common::EInOutError(QStringLiteral("Das Verzeichnis %1 kann nicht angelegt werden (%2).").arg(folder, reason),
                              cause);
}

// Saves the table's files into the backup folder under the first free suffix
// and forces them onto the disk. The saved files are second names of the old
// files where the file system allows: the transfer only ever renames over the
// old names, so the backup keeps the old bytes without copying them. Answers
// the names of the saved files.
QStringList writeBackup(const RebuildPaths &paths, const QString &folder, TRunUi &ui)
{
    if (!common::ForceDirectories(folder))
        failCreatingFolder(folder);
    ui.ShowProgress(QStringLiteral("Backup für ") + paths.fileName + QStringLiteral(" erzeugen.."), 1, 4, 2);
    QString suffix;
    for (int n = 1; common::FileExists(backupName(folder, paths.tablePath, suffix)); ++n)
        suffix = QString::number(n);
    QStringList copies;
    auto save = [&](const QString &file) {
        common::LinkOrCopyFile(file, backupName(folder, file, suffix), paintingWith(ui));
        copies.append(QFileInfo(file).fileName() + suffix);
    };
    save(oldTableFile(paths, 0));
    ui.StepProgress(QString(), 2);
    for (int i = 1; i <= 2; ++i) {
        const QString file = oldTableFile(paths, i);
        if (common::FileExists(file))
            save(file);
        ui.StepProgress(QString(), 2 + i);
    }
    ads::SyncFolder(folder);
    return copies;
}

// The new file gets the mode, owner and group of the old one, so the programs
// that used the table can still open it after a rebuild run by another user.
void takeOverAccessRights(const QString &oldFile, const QString &newFile)
{
    if (common::FileExists(oldFile) && !platform::takeOverOwnerAndMode(oldFile, newFile))
        throw common::EInOutError(QStringLiteral("Die Zugriffsrechte von %1 können nicht auf %2 übertragen werden.")
                                      .arg(oldFile, newFile), 0);
}

QString transferFailure(const RebuildPaths &paths, const QString &text)
{
    return QStringLiteral("Die geänderte Tabelle ") + paths.fileName
         + QStringLiteral(" kann nicht im Originalverzeichnis gespeichert werden: \r\n") + text;
}

// Moves every new file into the database folder as "<name>.neu" (a rename
// where the temporary folder lies on the same file system, else a copy), with
// the access rights of the file it replaces, and forces it onto the disk.
// Answers the plan of the switch: an old index file the new table does not
// have goes (its copy is in the backup), the renames follow with the table
// file last, so the old table stays the one that opens.
ads::TTransferPlan stageNewFiles(const RebuildPaths &paths, TRunUi &ui)
{
    ads::TTransferPlan plan {paths.databaseFolder, paths.fileName, {}, {}, false, {}};
    int staged = 0;
    bool newIndex = false;
    for (int i = 0; i <= 2; ++i) {
        const QString file = paths.tempFile(i);
        if (!common::FileExists(file))
            continue;
        const QString name = QFileInfo(oldTableFile(paths, i)).fileName();
        plan.renames.prepend({name + QStringLiteral(".neu"), name});
        const QString stagedPath = paths.databaseFolder + plan.renames.first().first;
        common::MoveOrCopyFile(file, stagedPath, paintingWith(ui));
        takeOverAccessRights(paths.databaseFolder + name, stagedPath);
        ui.StepProgress(QString(), 1 + ++staged);
        newIndex = newIndex || i == 2;
    }
    ads::SyncFolder(paths.databaseFolder);
    if (const QString index = oldTableFile(paths, 2); !newIndex && common::FileExists(index))
        plan.removals.append(QFileInfo(index).fileName());
    ads::RecordIdentities(plan);
    return plan;
}

// Removes what a failed staging left in the database folder.
void removeStagedFiles(const RebuildPaths &paths)
{
    for (int i = 0; i <= 2; ++i)
        QFile::remove(oldTableFile(paths, i) + QStringLiteral(".neu"));
}

// Puts the new files in place. The journal is on the disk before the first
// removal or rename, so a process killed in the middle leaves a switch that
// the next rebuild of the table finishes: the set of files changes as a whole.
void transferFiles(const RebuildPaths &paths, TRunUi &ui)
{
    ui.ShowProgress(QStringLiteral("Geänderte Dateien [") + paths.fileName + QStringLiteral("] übertragen.."), 1, 7, 2);
    ads::TTransferPlan plan;
    try {
        plan = stageNewFiles(paths, ui);
        ads::WriteTransferJournal(plan);
    } catch (const common::OrtivoError &error) {
        removeStagedFiles(paths);
        throw common::OrtivoError(transferFailure(paths, error.text()));
    }
    ui.ProcessPaintMessages();
    int done = 0;
    try {
        ads::CarryOutTransfer(plan, [&](int steps) {
            done = steps;
            ui.StepProgress(QString(), std::min(4 + steps, 7));
        });
    } catch (const common::OrtivoError &error) {
        if (done == 0) {
            for (const auto &rename : plan.renames)
                QFile::remove(paths.databaseFolder + rename.first);
            QFile::remove(ads::TransferJournalPath(plan.folder, plan.tableFile));
            throw common::OrtivoError(transferFailure(paths, error.text()));
        }
        throw common::OrtivoError(transferFailure(paths, error.text())
                                  + QStringLiteral("\r\nDie Übertragung wird beim nächsten Neuaufbau der Tabelle "
                                                   "abgeschlossen."));
    }
}

// A memo file that is there but cannot be opened still holds the table's
// memo values: a new table without them would replace them, so the table stays.
void refuseUnopenableMemoFile(const ads::TAdsTable &table)
{
    if (table.MemoFileUnopenable())
        throw common::OrtivoError(QStringLiteral("Die Memowerte können nicht gelesen werden: %1. Die Tabelle bleibt "
                                                 "unverändert.").arg(table.MemoProblem()));
}

// The new files and the backup go into the database folder: a folder that
// cannot be written is found before the table is copied, not after.
void refuseUnwritableFolder(const RebuildPaths &paths)
{
    if (::access(QFile::encodeName(paths.databaseFolder).constData(), W_OK | X_OK) == 0)
        return;
    const int cause = errno;
    throw common::EInOutError(QStringLiteral("In das Datenbankverzeichnis %1 kann nicht geschrieben werden (%2); die "
                                             "Tabelle bleibt unverändert.")
                                  .arg(paths.databaseFolder, common::SystemErrorText(cause)),
                              cause);
}

} // namespace

QString SignalName(int signal)
{
    switch (signal) {
    case SIGTERM: return QStringLiteral("SIGTERM");
    case SIGINT: return QStringLiteral("SIGINT");
    case SIGHUP: return QStringLiteral("SIGHUP");
    default: return QStringLiteral("Signal %1").arg(signal);
    }
}

TRunInterrupted::TRunInterrupted(int signal)
    : common::OrtivoError(QStringLiteral("Der Neuaufbau wurde durch %1 unterbrochen; die Tabelle bleibt unverändert.")
                              .arg(SignalName(signal))),
      signal_(signal)
{
}

void AbandonIfInterrupted()
{
    if (const int signal = platform::PendingTerminationSignal())
        throw TRunInterrupted(signal);
}

void RemoveStaleRebuildFolders()
{
    const QString temp = common::TempFolder();
    static const QRegularExpression name(QStringLiteral("^rebuild-(\\d+)-.{6}$"));
    for (const QString &entry : QDir(temp).entryList({QStringLiteral("rebuild-*")}, QDir::Dirs | QDir::NoSymLinks)) {
        const QRegularExpressionMatch match = name.match(entry);
        if (match.hasMatch() && !platform::processAlive(match.captured(1).toLong()))
            QDir(temp + entry).removeRecursively();
    }
}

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

QString AutoincZeroRecordsLine(const QString &tableName, int count)
{
    if (count == 1)
        return tableName + QStringLiteral(": 1 Datensatz mit dem AUTOINC-Wert 0 wurde nicht übernommen");
    return tableName + QStringLiteral(": %1 Datensätze mit dem AUTOINC-Wert 0 wurden nicht übernommen").arg(count);
}

QString UnreadableMemoValuesLine(const QString &tableName, int count)
{
    if (count == 1)
        return tableName + QStringLiteral(": 1 Memowert war nicht lesbar");
    return tableName + QStringLiteral(": %1 Memowerte waren nicht lesbar").arg(count);
}

QString MissingRecordsLine(const QString &tableName, std::uint64_t count)
{
    const QString cause = QStringLiteral(" (die Tabellendatei ist kürzer, als ihr Kopf angibt)");
    if (count == 1)
        return tableName + QStringLiteral(": 1 Datensatz fehlt") + cause;
    return tableName + QStringLiteral(": %1 Datensätze fehlen").arg(count) + cause;
}

QString RecordsBehindCountLine(const QString &tableName, std::uint64_t count)
{
    const QString where = QStringLiteral(" hinter dem im Kopf gezählten Ende der Tabellendatei");
    if (count == 1)
        return tableName + QStringLiteral(": 1 Datensatz") + where + QStringLiteral(" wurde nicht übernommen");
    return tableName + QStringLiteral(": %1 Datensätze").arg(count) + where + QStringLiteral(" wurden nicht übernommen");
}

bool RebuildTable(ads::TAdsSettings &settings, ads::TAdsTable &table, TTableStructure &structure,
                  QString &BackupReport, TRunUi &ui, TTableReport &report)
{
    holdExclusively(table);
    refuseUnopenableMemoFile(table);
    const RebuildPaths paths(table);
    refuseUnwritableFolder(paths);
    AbandonIfInterrupted();
    ads::RemoveUnjournalledStagedFiles(paths.databaseFolder, paths.fileName);
    RebuildNotes notes {report, {}, 0, {}};
    ui.BusyCursorOn();
    ui.ProcessPaintMessages();
    // The backup forces the old files onto the disk; the new table's files
    // follow while it is built.
    BackgroundSync sync;
    sync.start(oldTableFiles(paths));
    try {
        structure.CreateEmptyTable(paths.tempPath);
        buildNewTable(settings, table, paths, structure, ui, notes, sync);
    } catch (...) {
        ui.BusyCursorOff();
        throw;
    }
    ui.BusyCursorOff();
    // Nobody may write to the old files from here on until the new ones are in
    // place: a write in between would be lost with the old files.
    const ads::TableFileLock oldTable = table.CloseKeepingLock();
    // The header patch goes into the new file before anything is replaced,
    // so a failure or a killed process never leaves a half-made table in place.
    if (!structure.AutoincFieldName.isEmpty())
        SetAutoincField(paths.tempPath, structure.AutoincFieldName, notes.highestAutoinc + 1);

    sync.wait();
    AbandonIfInterrupted();
    const QString backupFolder = BackupFolder(paths.databaseFolder);
    try {
        report.backupFiles = writeBackup(paths, backupFolder, ui);
        report.backupFolder = backupFolder;
    } catch (const common::OrtivoError &error) {
        report.unchangedReason = error.text();
        if (!ui.AskQuestion(QStringLiteral("<B>Es konnte kein Backup der Tabelle ") + paths.fileName
                            + QStringLiteral(" erzeugt werden.<br>Trotzdem fortsetzen?"))) {
            ui.CloseProgress();
            return false;
        }
        report.unchangedReason.clear();
    }
    ui.StepProgress(QString(), 4);
    ui.CloseProgress();

    AbandonIfInterrupted(); // the last moment: from here the switch is finished whatever comes
    transferFiles(paths, ui);
    ui.StepProgress(QString(), 7);
    ui.CloseProgress();
    BackupReport = QStringLiteral("Das Sicherungsverzeichnis lautet<br><b>") + backupFolder
                 + QStringLiteral("</b><br>Wenn Sie mit dem Ergebnis zufrieden sind, kann das Sicherungsverzeichnis "
                                  "entfernt werden.");
    report.errors += notes.losses;
    return true;
}

bool ReconstructTable(ads::TAdsSettings &settings, const QString &tableName, ads::TAdsConnection &connection,
                      QString &BackupReport, const ErrorSink &addError, const JobDoneNotification &jobDone,
                      TRunUi &ui, TTableReport *report)
{
    TTableReport ownReport;
    TTableReport &result = report ? *report : ownReport;
    result = TTableReport();
    result.table = tableName;
    TTableStructure structure;
    ui.BusyCursorOn();
    ads::TAdsTable table;
    try {
        table.SetAdsConnection(&connection);
        table.SetTableName(tableName);
        table.Open();
        result.interruptedTransferCompleted = table.FinishedInterruptedTransfer();
        if (!table.TransferNote().isEmpty())
            result.errors.append(tableName + QStringLiteral(": ") + table.TransferNote());
        const std::uint32_t count = table.RecordCount();
        ui.ShowProgress(QStringLiteral("<b>Tabelle </b> ") + table.TableName(), 1, int(std::min<std::uint32_t>(count, INT32_MAX)), 1);
        try {
            if (structure.ReadTableStructure(table))
                result.rebuilt = RebuildTable(settings, table, structure, BackupReport, ui, result);
        } catch (...) {
            structure.ReleaseCounterpart();
            ui.CloseProgress();
            throw;
        }
        structure.ReleaseCounterpart();
        ui.CloseProgress();
    } catch (const std::exception &error) {
        result.errors.append(tableName + QStringLiteral(": ") + errorText(error));
        result.rebuilt = false;
    }
    for (const QString &line : result.errors)
        addError(line);
    table.Close();
    structure.Clear();
    jobDone();
    ui.BusyCursorOff();
    return result.rebuilt;
}

} // namespace dbmend
