/*
 * Replaces a table's files through a list of removals and renames that can be taken up again after
 * a crash. WriteTransferJournal puts the list on the disk, CarryOutTransfer works through it and
 * deletes the journal last, and CompleteInterruptedTransfer deals with what an ended run left. The
 * journal's presence decides how staged files are treated: with it they count as complete, without
 * it as leftovers. Callers therefore have to finish the staged files before they write the
 * journal.
 */
#include "dbmend/core/transferjournal.h"

#include "common/core/errors.h"
#include "common/core/fileops.h"
#include "common/core/files.h"
#include "platform/folders.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace dbmend {

namespace {

const QString kJournalSuffix = QStringLiteral(".wechsel");
const QByteArray kJournalHeader = "dbmend-wechsel 1";
const QByteArray kRemove = "entfernen";
const QByteArray kRename = "umbenennen";

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

[[noreturn]] void failJournal(const QString &path, const QString &what)
{
    // The reason completes this sentence, which is why the parser raises bare endings such as "ist
    // beschädigt (Zeile 3)".
    throw common::EInOutError(QStringLiteral("Die Übertragungsdatei %1 %2.").arg(path, what), 0);
}

TTransferPlan readJournal(const QString &folder, const QString &tableFile, const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        failJournal(path, QStringLiteral("kann nicht gelesen werden: ") + file.errorString());
    try {
        TTransferPlan plan = ParseTransferJournal(file.readAll());
        plan.folder = folder;
        plan.tableFile = tableFile;
        return plan;
    } catch (const common::OrtivoError &error) {
        failJournal(path, error.text());
    }
}

// A plain name inside the journal's folder: no folder part, no "." or "..".
bool isPlainName(const QString &name)
{
    // Names are appended to the folder path, so a damaged journal must not lead to a file
    // elsewhere.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
           && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

void removeFile(const QString &path)
{
    // A file already gone counts as removed, so the removals can be run again after an
    // interruption.
    if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT)
        throw common::EInOutError(QStringLiteral("%1 kann nicht entfernt werden (%2).").arg(path, systemError()), errno);
}

void renameFile(const QString &from, const QString &to)
{
    // rename replaces an existing target in one step, so the name does not stand without a file in
    // between.
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        throw common::EInOutError(QStringLiteral("%1 kann nicht ersetzt werden (%2).").arg(to, systemError()), errno);
}

// Staged files of a copy that ended before its journal was written.
void removeUnjournalledStagedFiles(const QString &folder, const QString &tableFile)
{
    // KUNDEN.adt gives the mask KUNDEN.ad?.neu, which fits KUNDEN.adt.neu and KUNDEN.adi.neu but
    // not the journal's own temporary file KUNDEN.adt.wechsel.neu.
    const QString mask = folder + QFileInfo(tableFile).completeBaseName() + QStringLiteral(".ad?.neu");
    for (const QString &name : common::FindFilesToList(mask, false, QString()))
        removeFile(folder + QFileInfo(name).fileName());
}

} // namespace

QByteArray TransferJournalText(const TTransferPlan &plan)
{
    QByteArray text = kJournalHeader + '\n';
    for (const QString &file : plan.removals)
        text += kRemove + '\t' + file.toUtf8() + '\n';
    for (const auto &[staged, target] : plan.renames)
        text += kRename + '\t' + staged.toUtf8() + '\t' + target.toUtf8() + '\n';
    return text;
}

TTransferPlan ParseTransferJournal(const QByteArray &text)
{
    const QList<QByteArray> lines = text.split('\n');
    if (lines.value(0) != kJournalHeader)
        throw common::OrtivoError(QStringLiteral("hat ein unbekanntes Format"));
    TTransferPlan plan;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> parts = lines[i].split('\t');
        QStringList names;
        for (qsizetype p = 1; p < parts.size(); ++p)
            names.append(QString::fromUtf8(parts[p]));
        const bool plain = std::all_of(names.begin(), names.end(), isPlainName);
        // A line needs its keyword, the exact number of parts and plain names. The text ends with
        // a line feed, so splitting leaves one empty last part, which is accepted; an empty line
        // anywhere else is damage.
        if (plain && parts.size() == 2 && parts[0] == kRemove)
            plan.removals.append(names[0]);
        else if (plain && parts.size() == 3 && parts[0] == kRename)
            plan.renames.append({names[0], names[1]});
        else if (!lines[i].isEmpty() || i + 1 < lines.size())
            throw common::OrtivoError(QStringLiteral("ist beschädigt (Zeile %1)").arg(i + 1));
    }
    return plan;
}

QString TransferJournalPath(const QString &folder, const QString &tableFile)
{
    return folder + tableFile + kJournalSuffix;
}

void SyncFolder(const QString &folder)
{
    // A rename or removal changes an entry in the folder, so syncing the files alone would not
    // make it last through a power cut.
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

void WriteTransferJournal(const TTransferPlan &plan)
{
    const QString path = TransferJournalPath(plan.folder, plan.tableFile);
    // A run that ends while writing leaves only the temporary file, so a half-written journal does
    // not appear under the real name.
    const QString temporary = path + QStringLiteral(".neu");
    {
        QFile file(temporary);
        const QByteArray text = TransferJournalText(plan);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size()
            || !file.flush() || !platform::syncToDisk(file)) {
            const QString reason = file.errorString();
            file.close();
            QFile::remove(temporary);
            failJournal(path, QStringLiteral("kann nicht geschrieben werden: ") + reason);
        }
    }
    renameFile(temporary, path);
    SyncFolder(plan.folder);
}

void CarryOutTransfer(const TTransferPlan &plan, const std::function<void(int steps)> &stepDone)
{
    // Counts on across both loops: one removal and three renames report 1 to 4.
    int steps = 0;
    auto done = [&] {
        if (stepDone)
            stepDone(++steps);
    };
    for (const QString &file : plan.removals) {
        removeFile(plan.folder + file);
        done();
    }
    for (const auto &[staged, target] : plan.renames) {
        renameFile(plan.folder + staged, plan.folder + target);
        done();
    }
    // The renames have to be on the disk before the journal goes; otherwise a power cut could keep
    // the journal's removal and lose a rename.
    SyncFolder(plan.folder);
    removeFile(TransferJournalPath(plan.folder, plan.tableFile));
    SyncFolder(plan.folder);
}

bool CompleteInterruptedTransfer(const QString &folder, const QString &tableFile)
{
    const QString journal =
        common::FindFirstFileName(TransferJournalPath(folder, tableFile), false, QString());
    if (journal.isEmpty()) {
        removeUnjournalledStagedFiles(folder, tableFile);
        return false;
    }
    // The name as found is used from here on: KUNDEN.adt.wechsel gives the table file KUNDEN.adt
    // by dropping the last suffix.
    const QString journalPath = folder + QFileInfo(journal).fileName();
    const QString journalTable = QFileInfo(journal).completeBaseName();
    TTransferPlan plan = readJournal(folder, journalTable, journalPath);
    // A rename whose staged file is gone was done before the process ended.
    QList<QPair<QString, QString>> open;
    for (const auto &rename : plan.renames)
        if (common::FileExists(folder + rename.first))
            open.append(rename);
    plan.renames = open;
    // Removals are repeated in full, as missing files are accepted; a plan with no rename left
    // still gets its journal removed.
    CarryOutTransfer(plan);
    return true;
}

} // namespace dbmend
