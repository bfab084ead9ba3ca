#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

// The switch of a table's files from the old set to the new one. The new files
// wait beside the old ones as "<name>.neu"; a journal "<table file>.wechsel"
// lists what is to be removed and renamed and is on the disk before the first
// step. A switch that a killed process left half done belongs to the table:
// every open of the table finishes it first, under the table's exclusive lock,
// so no one ever reads a new memo or index file beside the old table file.
// Format: docs/formats/transfer-journal.md.
namespace ads {

// What a file was when the switch was planned. A switch is never finished
// over a file that changed since (someone wrote to the old table).
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modifiedNs = 0;
    bool operator==(const FileIdentity &) const = default;
};

// The identity of the file at `path`; nothing when there is none.
std::optional<FileIdentity> IdentityOf(const QString &path);

struct TTransferPlan {
    QString folder;                         // the database folder, trailing separator
    QString tableFile;                      // the table file's name, e.g. KUNDEN.adt
    QStringList removals;                   // old files the new set does not have
    QList<QPair<QString, QString>> renames; // staged name -> file name, the table file last
    // The old files as they were when the plan was made, by file name; a name
    // missing here did not exist. Journals of the first version carry none.
    bool identitiesKnown = false;
    QHash<QString, FileIdentity> identities;
};

// Fills the identities of every file the plan removes or replaces.
void RecordIdentities(TTransferPlan &plan);

// The journal's text and back; folder and table file are not part of it.
// Parsing raises OrtivoError (German reason) for anything but a journal of
// plain file names.
QByteArray TransferJournalText(const TTransferPlan &plan);
TTransferPlan ParseTransferJournal(const QByteArray &text);

// "<folder><table file>.wechsel"
QString TransferJournalPath(const QString &folder, const QString &tableFile);

// Writes the journal under a temporary name, forces it onto the disk and
// renames it into place. Raises EInOutError.
void WriteTransferJournal(const TTransferPlan &plan);

// Checks every step still to be done against the identities, then removes,
// renames in order, forces the folder onto the disk and removes the journal.
// `stepDone` is called after each removal or rename. Raises EInOutError; the
// journal then stays. A changed old file stops the switch before its first
// step: both versions stay, and the error names the file.
void CarryOutTransfer(const TTransferPlan &plan, const std::function<void(int steps)> &stepDone = {});

// Finishes a switch that a killed process left behind; the caller holds the
// table's exclusive lock. Every staged file was complete before the journal
// was written, so a staged file that is gone was renamed already. True when a
// journal was found and carried out. Raises EInOutError.
// A journal that cannot be read (damaged from outside) is set aside as
// "<journal>.unlesbar" when no staged file lies beside the table, since the
// switch then never began or had ended; `note` then says so. With staged
// files it raises, naming the old and the staged files and the backup.
bool CompleteInterruptedTransfer(const QString &folder, const QString &tableFile, QString *note = nullptr);

// Removes staged files of a copy that ended before its journal was written;
// the caller holds the table exclusively.
void RemoveUnjournalledStagedFiles(const QString &folder, const QString &tableFile);

// True while a journal of the table at `tablePath` exists.
bool TransferPending(const QString &tablePath);

// Called before a table is opened: finishes a pending switch of the table at
// `tablePath` under its exclusive lock, waiting for the lock until
// `deadline`. True when it finished one. Raises EADSDatabaseError with a
// German reason when the switch cannot be finished (no right to write the
// folder, a changed file, the lock not free in time).
bool FinishPendingTransfer(const QString &tablePath, std::chrono::steady_clock::time_point deadline,
                           QString *note = nullptr);

// True when the open descriptor `fd` is the file that `path` names now.
bool IsSameFile(int fd, const QString &path);

// Forces a folder's entries (new, renamed and removed files) onto the disk.
void SyncFolder(const QString &folder);

} // namespace ads
