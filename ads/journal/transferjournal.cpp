/*
 * Puts the staged files of a rebuilt table in place of the old ones so that an interruption can be
 * made good. A plan of removals and renames gets the identities of the old files from
 * RecordIdentities(), is stored by WriteTransferJournal() and then executed by CarryOutTransfer(),
 * in that order. The journal on disk is the shared state: while it exists the switch counts as
 * pending, and it is removed last. CompleteInterruptedTransfer() reads it back and does what is
 * left, and FinishPendingTransfer() wraps that in an exclusive lock on the table with a deadline.
 */
#include "ads/journal/transferjournal.h"

#include "ads/error.h"
#include "ads/file/mappedfile.h"
#include "common/core/errors.h"
#include "common/core/fileops.h"
#include "common/core/files.h"
#include "common/core/systemerror.h"
#include "platform/folders.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace ads {

namespace {

const QString kJournalSuffix = QStringLiteral(".wechsel");
const QByteArray kHeaderV1 = "dbmend-wechsel 1";
const QByteArray kHeaderV2 = "dbmend-wechsel 2";
// These words and the two headers are the stored format: a journal left by an interrupted run must
// still parse, so changing one makes such a journal unreadable.
const QByteArray kRemove = "entfernen";
const QByteArray kRename = "umbenennen";
const QByteArray kAbsent = "-";
constexpr auto kLockRetry = std::chrono::milliseconds(20);

// The text in `what` has to continue the German sentence after the path, as in "kann nicht gelesen
// werden". The texts thrown by ParseTransferJournal() are predicates of the same kind.
[[noreturn]] void failJournal(const QString &path, const QString &what, int error = 0)
{
    throw common::EInOutError(QStringLiteral("Die Übertragungsdatei %1 %2.").arg(path, what), error);
}

// A journal whose contents are not a journal of this format.
struct UnreadableJournal {
    QString reason;
};

// Two failures are kept apart: a file that cannot be opened raises EInOutError and ends the
// attempt, while bad contents raise UnreadableJournal, for which CompleteInterruptedTransfer() has
// a way out. Folder and table name come from the caller, since the journal text does not hold
// them.
TTransferPlan readJournal(const QString &folder, const QString &tableFile, const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // Saved first, because building the message may change errno.
        const int error = errno;
        failJournal(path, QStringLiteral("kann nicht gelesen werden: ") + common::SystemErrorText(error), error);
    }
    try {
        TTransferPlan plan = ParseTransferJournal(file.read(1 << 20));
        plan.folder = folder;
        plan.tableFile = tableFile;
        return plan;
    } catch (const common::OrtivoError &error) {
        throw UnreadableJournal {error.text()};
    }
}

// A plain name inside the journal's folder: no folder part, no "." or "..".
bool isPlainName(const QString &name)
{
    // Names are appended to the folder and then unlinked or renamed, so a damaged entry must not
    // lead out of it. A zero character would end the C string early and name a different file.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
           && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

// Gives for example "2049:77:4096:5000000000" for a file of 4096 bytes changed five seconds after
// the epoch, or "-" when RecordIdentities() found no file.
QByteArray identityText(const TTransferPlan &plan, const QString &name)
{
    const auto it = plan.identities.constFind(name);
    if (it == plan.identities.constEnd())
        return kAbsent;
    return QByteArray::number(qulonglong(it->device)) + ':' + QByteArray::number(qulonglong(it->inode)) + ':'
           + QByteArray::number(qulonglong(it->size)) + ':' + QByteArray::number(qlonglong(it->modifiedNs));
}

// Reads "device:inode:size:mtime" or "-" (the file did not exist) into the plan.
bool readIdentity(const QByteArray &text, const QString &name, TTransferPlan &plan)
{
    // No entry is made for "-"; a missing entry is how the plan says that the file did not exist.
    if (text == kAbsent)
        return true;
    const QList<QByteArray> parts = text.split(':');
    if (parts.size() != 4)
        return false;
    bool ok[4] = {};
    const FileIdentity identity {parts[0].toULongLong(&ok[0]), parts[1].toULongLong(&ok[1]),
                                 parts[2].toULongLong(&ok[2]), parts[3].toLongLong(&ok[3])};
    if (!std::all_of(std::begin(ok), std::end(ok), [](bool b) { return b; }))
        return false;
    plan.identities.insert(name, identity);
    return true;
}

// The first field is the action, the last one the identity if the format has it, and the names lie
// between. "umbenennen", "a.adt.neu", "a.adt", "-" are four parts, so nameCount is 3 and two names
// result. A line with too few or too many names fails the size checks below.
bool parseLine(const QList<QByteArray> &parts, bool withIdentities, TTransferPlan &plan)
{
    QStringList names;
    const qsizetype nameCount = parts.size() - (withIdentities ? 1 : 0);
    for (qsizetype p = 1; p < nameCount; ++p)
        names.append(QString::fromUtf8(parts[p]));
    if (!std::all_of(names.begin(), names.end(), isPlainName))
        return false;
    if (parts[0] == kRemove && names.size() == 1) {
        if (withIdentities && !readIdentity(parts.last(), names[0], plan))
            return false;
        plan.removals.append(names[0]);
        return true;
    }
    if (parts[0] == kRename && names.size() == 2) {
        // The identity belongs to the target, the old file about to be replaced, and not to the
        // staged one.
        if (withIdentities && !readIdentity(parts.last(), names[1], plan))
            return false;
        plan.renames.append({names[0], names[1]});
        return true;
    }
    return false;
}

void removeFile(const QString &path)
{
    // A file that is already gone counts as removed, which lets an interrupted run be repeated.
    if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT) {
        const int error = errno;
        throw common::EInOutError(QStringLiteral("%1 kann nicht entfernt werden (%2).")
                                      .arg(path, common::SystemErrorText(error)), error);
    }
}

// rename() replaces an existing target in one step, so the target's name leads to either the old
// file or the new one.
void renameFile(const QString &from, const QString &to)
{
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
        const int error = errno;
        throw common::EInOutError(QStringLiteral("%1 kann nicht ersetzt werden (%2).")
                                      .arg(to, common::SystemErrorText(error)), error);
    }
}

// Refuses the switch when a file it removes or replaces is not the one the
// plan was made against: someone changed the old table since.
void checkIdentities(const TTransferPlan &plan)
{
    // Journals with the first header carry no identities, so there is nothing to compare.
    if (!plan.identitiesKnown)
        return;
    const auto check = [&plan](const QString &name, const QString &keptAs) {
        const std::optional<FileIdentity> now = IdentityOf(plan.folder + name);
        const auto expected = plan.identities.constFind(name);
        // A file that was absent must still be absent. A file that was present may be unchanged or
        // gone, since an interrupted run may have removed it already; a different file under the
        // name stops the switch.
        const bool unchanged = expected == plan.identities.constEnd() ? !now.has_value()
                                                                      : (!now || *now == *expected);
        if (unchanged)
            return;
        QString text = QStringLiteral("Die Übertragung der Tabelle %1 wird nicht abgeschlossen: %2 wurde seit dem "
                                      "Neuaufbau verändert. ")
                           .arg(plan.tableFile, plan.folder + name);
        text += keptAs.isEmpty() ? QStringLiteral("Die Datei bleibt erhalten")
                                 : QStringLiteral("Beide Fassungen bleiben erhalten (die neue als %1)").arg(keptAs);
        text += QStringLiteral(", ebenso die Übertragungsdatei %1.").arg(TransferJournalPath(plan.folder, plan.tableFile));
        throw common::EInOutError(text, 0);
    };
    // Every name is checked before CarryOutTransfer() touches a file, so a refusal leaves the old
    // and staged files as they were.
    for (const QString &file : plan.removals)
        check(file, QString());
    for (const auto &[staged, target] : plan.renames)
        check(target, plan.folder + staged);
}

// Turns a failure into the database error that reports the table as locked, keeping the system
// error number where there is one.
[[noreturn]] void failFinish(const QString &tablePath, const QString &why, int error = 0)
{
    throw EADSDatabaseError(AE_TABLE_LOCKED, QStringLiteral("Tabelle %1: die unterbrochene Übertragung eines "
                                                            "Neuaufbaus kann nicht abgeschlossen werden: %2")
                                                 .arg(QFileInfo(tablePath).fileName(), why), error);
}

} // namespace

// An empty result means that stat failed for whatever reason, not just that the file is missing.
// Seconds and nanoseconds become one number: 5 s and 7 ns give 5000000007.
std::optional<FileIdentity> IdentityOf(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return FileIdentity {std::uint64_t(info.st_dev), std::uint64_t(info.st_ino), std::uint64_t(info.st_size),
                         std::int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

// Needs the folder, removals and renames filled in, and must run before the journal is written,
// because identitiesKnown selects the second format. Missing files get no entry.
void RecordIdentities(TTransferPlan &plan)
{
    plan.identitiesKnown = true;
    plan.identities.clear();
    const auto record = [&plan](const QString &name) {
        if (const std::optional<FileIdentity> identity = IdentityOf(plan.folder + name))
            plan.identities.insert(name, *identity);
    };
    for (const QString &file : plan.removals)
        record(file);
    for (const auto &rename : plan.renames)
        record(rename.second);
}

QByteArray TransferJournalText(const TTransferPlan &plan)
{
    const bool v2 = plan.identitiesKnown;
    // Each line, the last included, ends in a newline, which leaves the parser one empty piece at
    // the end.
    QByteArray text = (v2 ? kHeaderV2 : kHeaderV1) + '\n';
    for (const QString &file : plan.removals) {
        text += kRemove + '\t' + file.toUtf8();
        if (v2)
            text += '\t' + identityText(plan, file);
        text += '\n';
    }
    for (const auto &[staged, target] : plan.renames) {
        text += kRename + '\t' + staged.toUtf8() + '\t' + target.toUtf8();
        if (v2)
            text += '\t' + identityText(plan, target);
        text += '\n';
    }
    return text;
}

TTransferPlan ParseTransferJournal(const QByteArray &text)
{
    const QList<QByteArray> lines = text.split('\n');
    const QByteArray header = lines.value(0);
    if (header != kHeaderV1 && header != kHeaderV2)
        throw common::OrtivoError(QStringLiteral("hat ein unbekanntes Format"));
    TTransferPlan plan;
    plan.identitiesKnown = header == kHeaderV2;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // An empty piece is accepted at the very end and nowhere else; a blank line in the middle
        // goes to parseLine() and is reported as damage.
        if (lines[i].isEmpty() && i + 1 == lines.size())
            break;
        if (!parseLine(lines[i].split('\t'), plan.identitiesKnown, plan))
            throw common::OrtivoError(QStringLiteral("ist beschädigt (Zeile %1)").arg(i + 1));
    }
    return plan;
}

// Joined without a separator, so the folder must end in one: "/daten/" and "kunden.adt" give
// "/daten/kunden.adt.wechsel". TransferPending() builds the same name from the full table path.
QString TransferJournalPath(const QString &folder, const QString &tableFile)
{
    return folder + tableFile + kJournalSuffix;
}

// Syncing a file does not make its directory entry durable; renames and removals need this fsync
// on the folder itself.
void SyncFolder(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        // Taken before close(), which may overwrite errno.
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        throw common::EInOutError(QStringLiteral("Das Verzeichnis %1 kann nicht geschrieben werden (%2).")
                                      .arg(folder, common::SystemErrorText(error)), error);
    }
    ::close(fd);
}

void WriteTransferJournal(const TTransferPlan &plan)
{
    const QString path = TransferJournalPath(plan.folder, plan.tableFile);
    const QString temporary = path + QStringLiteral(".neu");
    {
        // The text goes to a temporary name and is synced before the rename, so the journal's real
        // name does not appear with half its contents. The block closes the file before it is
        // renamed.
        QFile file(temporary);
        const QByteArray text = TransferJournalText(plan);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size()
            || !file.flush() || !platform::syncToDisk(file)) {
            const int error = errno;
            file.close();
            QFile::remove(temporary);
            failJournal(path, QStringLiteral("kann nicht geschrieben werden: ") + common::SystemErrorText(error), error);
        }
    }
    renameFile(temporary, path);
    // Makes the journal's name durable before the caller starts to change the table's files;
    // otherwise a power loss could leave a half-done switch without a journal.
    SyncFolder(plan.folder);
}

// An exception on the way leaves the journal in place, so the rest can be done later. stepDone
// gets the running number after each removal and rename: one removal and two renames report 1, 2,
// 3.
void CarryOutTransfer(const TTransferPlan &plan, const std::function<void(int steps)> &stepDone)
{
    checkIdentities(plan);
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
    // The switch must be on disk before the journal goes. If the journal's removal became durable
    // first, a power loss could bring back old names with nothing left to finish them.
    SyncFolder(plan.folder);
    removeFile(TransferJournalPath(plan.folder, plan.tableFile));
    SyncFolder(plan.folder);
}

namespace {

// The staged new files of the table beside it ("<base>.ad?.neu" in any case).
QStringList stagedFiles(const QString &folder, const QString &tableFile)
{
    const QString base = QFileInfo(tableFile).completeBaseName();
    QStringList staged;
    for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name)) {
        const QString lower = name.toLower();
        // For the base "kunden" (6 characters) "kunden.adt.neu" has 14, so the length test leaves
        // room for exactly one free letter after ".ad". The base itself is compared with its case.
        if (name.size() == base.size() + 8 && name.startsWith(base) && lower.endsWith(QLatin1String(".neu"))
            && lower.mid(base.size(), 3) == QLatin1String(".ad"))
            staged.append(name);
    }
    return staged;
}

// The table's files as they lie in the folder now (".adt", ".adm", ".adi" in any case).
QStringList presentTableFiles(const QString &folder, const QString &tableFile)
{
    const QString base = QFileInfo(tableFile).completeBaseName();
    QStringList present;
    // With the base "kunden" this takes "kunden.adt" or "kunden.ADM", four characters longer than
    // the base and ending in t, m or i.
    for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name))
        if (name.size() == base.size() + 4 && name.startsWith(base) && name.mid(base.size(), 3).toLower() == ".ad"
            && QStringLiteral("tmi").contains(name.at(name.size() - 1).toLower()))
            present.append(name);
    return present;
}

// The newest folder of the rebuild's backups that holds a copy of the table file.
QString newestBackupOf(const QString &folder, const QString &tableFile)
{
    const QDir backups(folder + QStringLiteral("Backup-Rekonstrukt"));
    QString newest;
    QDateTime newestTime;
    for (const QFileInfo &run : backups.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QFileInfo copy(QDir(run.filePath()).filePath(tableFile));
        // The age is that of the copied table file, not of the folder; folders without such a copy
        // are passed over, and an empty string means none was found.
        if (copy.exists() && (newest.isEmpty() || copy.lastModified() > newestTime)) {
            newest = run.filePath() + QLatin1Char('/');
            newestTime = copy.lastModified();
        }
    }
    return newest;
}

// A free name beside the journal that says it could not be read.
QString setAsideName(const QString &journalPath)
{
    // Tries ".unlesbar", then ".unlesbar-2", ".unlesbar-3" and so on, because renaming onto an
    // existing name would destroy a journal set aside earlier.
    QString name = journalPath + QStringLiteral(".unlesbar");
    for (int n = 2; QFileInfo::exists(name); ++n)
        name = journalPath + QStringLiteral(".unlesbar-%1").arg(n);
    return name;
}

// A journal that cannot be read was damaged from outside: the rebuild writes
// it whole and renames it into place. Without staged files beside the table
// the switch never began or had ended, so the journal is set aside; with
// staged files nobody can tell which of the files are new, and the
// administrator must decide.
QString handleUnreadableJournal(const QString &folder, const QString &tableFile, const QString &journalPath,
                                const QString &reason)
{
    // Returns a note when the journal could be set aside; with staged files present it ends in
    // failJournal(), which throws, so no return follows there.
    const QStringList staged = stagedFiles(folder, tableFile);
    if (staged.isEmpty()) {
        const QString aside = setAsideName(journalPath);
        renameFile(journalPath, aside);
        SyncFolder(folder);
        return QStringLiteral("Die Übertragungsdatei %1 war unlesbar (%2). Da keine vorbereiteten neuen Dateien "
                              "neben der Tabelle liegen, hatte der Wechsel der Dateien nicht begonnen oder war "
                              "abgeschlossen; die Datei wurde als %3 beiseitegelegt.")
            .arg(QFileInfo(journalPath).fileName(), reason, QFileInfo(aside).fileName());
    }
    const QString backup = newestBackupOf(folder, tableFile);
    const QString where = backup.isEmpty()
        ? QStringLiteral("Eine Sicherung der alten Dateien gibt es nicht")
        : QStringLiteral("Die alten Dateien sind in %1 gesichert").arg(QDir(folder).relativeFilePath(backup));
    // The advice names files, not the folder, so that it fits into an engine
    // error text however deep the table lies.
    failJournal(QFileInfo(journalPath).fileName(),
                QStringLiteral("ist unlesbar (%1); ob der Wechsel der Dateien begonnen hatte, ist nicht zu erkennen. "
                               "Mit den alten Dateien (%3) geht es weiter, wenn Sie die vorbereiteten (%2) und die "
                               "Übertragungsdatei entfernen; mit den neuen, wenn Sie diese ohne \".neu\" umbenennen "
                               "und die Übertragungsdatei entfernen. %4")
                    .arg(reason, staged.join(QStringLiteral(", ")),
                         presentTableFiles(folder, tableFile).join(QStringLiteral(", ")), where));
}

} // namespace

// True means that the rest of the switch was carried out. False covers both a missing journal and
// one that was set aside, and just the latter fills `note`.
bool CompleteInterruptedTransfer(const QString &folder, const QString &tableFile, QString *note)
{
    const QString journalPath = TransferJournalPath(folder, tableFile);
    if (!QFileInfo::exists(journalPath))
        return false;
    TTransferPlan plan;
    try {
        plan = readJournal(folder, tableFile, journalPath);
    } catch (const UnreadableJournal &unreadable) {
        const QString said = handleUnreadableJournal(folder, tableFile, journalPath, unreadable.reason);
        if (note)
            *note = said;
        return false;
    }
    // A rename whose staged file is gone was done before the process ended,
    // and so was a removal whose file is gone.
    QList<QPair<QString, QString>> open;
    // Finished renames have to be dropped for two reasons: their source no longer exists, and
    // their target is now the new file, whose identity differs from the recorded one and would
    // make checkIdentities() refuse. Removals can stay in the plan, since both the check and
    // removeFile() accept a file that is gone.
    for (const auto &rename : plan.renames)
        if (QFileInfo::exists(folder + rename.first))
            open.append(rename);
    plan.renames = open;
    CarryOutTransfer(plan);
    return true;
}

void RemoveUnjournalledStagedFiles(const QString &folder, const QString &tableFile)
{
    // With a journal the staged files are still needed to finish the switch; without one they
    // belong to no recorded switch and can go.
    if (QFileInfo::exists(TransferJournalPath(folder, tableFile)))
        return;
    for (const QString &name : stagedFiles(folder, tableFile))
        removeFile(folder + name);
}

bool TransferPending(const QString &tablePath)
{
    return QFileInfo::exists(tablePath + kJournalSuffix);
}

// Compares device and inode, which shows whether a rename has put another file under the path
// since the descriptor was opened.
bool IsSameFile(int fd, const QString &path)
{
    struct stat open {};
    struct stat named {};
    return ::fstat(fd, &open) == 0 && ::stat(QFile::encodeName(path).constData(), &named) == 0
           && open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

bool FinishPendingTransfer(const QString &tablePath, std::chrono::steady_clock::time_point deadline, QString *note)
{
    const QFileInfo table(tablePath);
    const QString folder = common::WithTrailingSeparator(table.path());
    // Asked again on each round, because another process may finish the switch during the wait;
    // the result is then false.
    while (TransferPending(tablePath)) {
        // Opened afresh each time, so that after a rename by another process the next try locks
        // the file that now has the name.
        MappedFile file;
        if (const int error = file.open(tablePath, false); error != 0)
            failFinish(tablePath, common::SystemErrorText(error), error);
        if (!file.writable())
            failFinish(tablePath, QStringLiteral("es fehlt das Recht, die Tabellendatei zu schreiben"), EACCES);
        // The lock belongs to the opened file, not to its name. If the table was replaced between
        // open and lock, it would guard the old file, so that try is given up.
        if (file.tryOpenLock(MappedFile::LockKind::Exclusive) && IsSameFile(file.fd(), tablePath)) {
            try {
                return CompleteInterruptedTransfer(folder, table.fileName(), note);
            } catch (const common::OrtivoError &error) {
                failFinish(tablePath, error.text(), error.systemError());
            }
        }
        file.close();
        // Looked at after a try, so even a deadline already past allows one attempt.
        if (std::chrono::steady_clock::now() >= deadline)
            failFinish(tablePath, QStringLiteral("ein anderes Programm hält die Tabelle geöffnet"));
        std::this_thread::sleep_for(kLockRetry);
    }
    return false;
}

} // namespace ads
