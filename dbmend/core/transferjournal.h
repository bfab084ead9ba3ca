#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>

// The switch of a table's files from the old set to the new one. The new files
// wait beside the old ones as "<name>.neu"; a journal "<table file>.wechsel"
// lists what is to be removed and renamed and is on the disk before the first
// step. A run killed in the middle leaves the journal, and the next rebuild of
// the table finishes the switch before it does anything else.
namespace dbmend {

struct TTransferPlan {
    QString folder;                         // the database folder, trailing separator
    QString tableFile;                      // the table file's name, e.g. KUNDEN.adt
    QStringList removals;                   // old files the new set does not have
    QList<QPair<QString, QString>> renames; // staged name -> file name, the table file last
};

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

// Removes, then renames in order, forces the folder onto the disk and removes
// the journal. `stepDone` is called after each removal or rename. Raises
// EInOutError; the journal then stays for the next run.
void CarryOutTransfer(const TTransferPlan &plan, const std::function<void(int steps)> &stepDone = {});

// Finishes a switch that a killed run left behind: with a journal, the steps
// not yet done are done (every staged file was complete before the journal
// was written); without one, staged files of an unfinished copy are removed.
// True when a journal was found. Raises EInOutError.
bool CompleteInterruptedTransfer(const QString &folder, const QString &tableFile);

// Forces a folder's entries (new, renamed and removed files) onto the disk.
void SyncFolder(const QString &folder);

} // namespace dbmend
