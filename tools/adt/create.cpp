// adt create: a new empty table, and with --force the replacement of an
// existing one together with every file that belongs to it.
#include "cli.h"

#include "ads/ace.h"
#include "ads/file/mappedfile.h"
#include "ads/record/fieldlist.h"
#include "ads/record/format.h"
#include "common/core/systemerror.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace adt {

namespace {

void createTableFiles(const QString &path, const QString &fieldList)
{
    ads::AdsCloseTable(ads::AdsCreateTable(nullptr, path, QStringLiteral("new"), ads::ADS_ADT, ads::ADS_ANSI,
                                           ads::ADS_PROPRIETARY_LOCKING, ads::ADS_IGNORERIGHTS,
                                           ads::ADS_DEFAULT_MEMO_BLOCK_SIZE, fieldList));
}

// The files of the table in its folder: table, memo, index and append
// journal, the journal of a switch of files and the staged files of one.
// Extensions count in any case (a table copied from Windows has KUNDEN.ADM).
QStringList existingTableFiles(const QString &path)
{
    const QFileInfo info(path);
    const QString base = info.completeBaseName();
    const QString table = QLatin1Char('.') + info.suffix();
    const QStringList own = {table, QStringLiteral(".adm"), QStringLiteral(".adi"), QStringLiteral(".adj"),
                             table + QStringLiteral(".wechsel"), table + QStringLiteral(".wechsel.neu")};
    QStringList found;
    const QStringList entries = info.dir().entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString &entry : entries) {
        if (!entry.startsWith(base))
            continue;
        const QString rest = entry.mid(base.size());
        const bool staged = rest.size() == 8 && rest.startsWith(QLatin1String(".ad"), Qt::CaseInsensitive)
                            && rest.endsWith(QLatin1String(".neu"), Qt::CaseInsensitive);
        if (own.contains(rest, Qt::CaseInsensitive) || staged)
            found << entry;
    }
    return found;
}

// The engine takes a fixed-length type's own length whatever the list says;
// a different length given here would be dropped without a word, so it is refused.
void rejectIgnoredLengths(const QString &fieldList)
{
    const std::vector<ads::FieldDesc> fields = ads::parseFieldList(fieldList);
    std::size_t next = 0;
    for (const QString &entry : fieldList.split(QLatin1Char(';'))) {
        if (entry.trimmed().isEmpty())
            continue;
        const ads::FieldDesc &field = fields[next++];
        const ads::FieldTypeInfo *info = ads::fieldTypeInfo(std::uint16_t(field.type));
        const QString given = entry.split(QLatin1Char(',')).value(2).trimmed();
        if (!info->fixedLength || given.isEmpty() || given == QLatin1String("0") || given.toInt() == info->fixedLength)
            continue;
        throw common::OrtivoError(
            QStringLiteral("Feld %1: ein Feld vom Typ %2 belegt im Satz immer %3 Bytes%4; die Länge %5 kann nicht gelten. "
                           "Die Länge darf leer bleiben.")
                .arg(field.qname, QLatin1String(info->keyword), QString::number(info->fixedLength),
                     info->inMemoFile ? QStringLiteral(" (den Verweis auf seinen Wert in der Memodatei, der beliebig "
                                                       "lang sein darf)")
                                      : QString(),
                     given));
    }
}

// What a failure says: the table could not be created, or not replaced.
struct Failure {
    QString table;
    bool replacing;

    [[noreturn]] void operator()(const QString &reason) const
    {
        throw common::OrtivoError(QStringLiteral("Die Tabelle %1 kann nicht %2 werden: %3")
                                      .arg(table, replacing ? QStringLiteral("ersetzt") : QStringLiteral("angelegt"), reason));
    }
    [[noreturn]] void system(const QString &what, int error) const
    {
        (*this)(QStringLiteral("%1 (%2).").arg(what, common::SystemErrorText(error)));
    }
};

// Takes the old table's exclusive lock, so no other program has it open
// while its files are swapped. A table that is damaged can still be locked.
ads::TableFileLock lockOldTable(const QString &path, const Failure &failure)
{
    ads::MappedFile file;
    if (const int error = file.open(path, false); error != 0)
        failure.system(QStringLiteral("die Datei kann nicht geöffnet werden"), error);
    if (!file.writable())
        failure.system(QStringLiteral("die Datei kann nicht geschrieben werden"), file.writeError());
    if (!file.tryOpenLock(ads::MappedFile::LockKind::Exclusive)) {
        const int error = errno;
        if (error == EAGAIN || error == EACCES)
            failure(QStringLiteral("ein anderes Programm hat sie geöffnet."));
        failure.system(QStringLiteral("die Sperre kann nicht gesetzt werden"), error);
    }
    return ads::TableFileLock(file.releaseDescriptor());
}

// A private folder beside the table in which its new files are made; it goes
// with whatever is left in it.
class StagingFolder {
public:
    StagingFolder(const QDir &folder, const Failure &failure)
    {
        QByteArray name = QFile::encodeName(folder.filePath(QStringLiteral(".adt-neu-XXXXXX")));
        if (!::mkdtemp(name.data())) {
            const int error = errno;
            failure.system(QStringLiteral("im Ordner %1 kann kein Arbeitsordner angelegt werden").arg(folder.path()), error);
        }
        path_ = QFile::decodeName(name);
    }
    ~StagingFolder() { QDir(path_).removeRecursively(); }
    StagingFolder(const StagingFolder &) = delete;
    StagingFolder &operator=(const StagingFolder &) = delete;
    QString filePath(const QString &name) const { return QDir(path_).filePath(name); }
    // The files in it, the table file last: it is the one that makes the others a table.
    QStringList files(const QString &table) const
    {
        QStringList found = QDir(path_).entryList(QDir::Files | QDir::Hidden);
        std::stable_partition(found.begin(), found.end(), [&](const QString &f) { return f != table; });
        return found;
    }

private:
    QString path_;
};

// Forces a new file onto the disk before it takes the place of an old one.
void syncFile(const QString &path, const Failure &failure)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        failure.system(QStringLiteral("die neue Datei %1 kann nicht geschrieben werden").arg(QFileInfo(path).fileName()),
                       error);
    }
    ::close(fd);
}

// The new files are made in a private folder beside the table first, so a
// field list the engine refuses or a full disk leaves the folder as it was.
// Then old files go and the new ones are renamed into place, the table file
// last; a new table never takes the place of a file that came meanwhile.
void writeTable(const QString &path, const QString &fieldList, const QStringList &oldFiles)
{
    const QFileInfo info(path);
    const QDir folder = info.dir();
    const Failure failure{info.fileName(), !oldFiles.isEmpty()};
    const StagingFolder staging(folder, failure);
    createTableFiles(staging.filePath(info.fileName()), fieldList);
    const QStringList newFiles = staging.files(info.fileName());
    for (const QString &file : newFiles)
        syncFile(staging.filePath(file), failure);

    ads::TableFileLock lock;
    if (oldFiles.contains(info.fileName()))
        lock = lockOldTable(path, failure);
    for (const QString &old : oldFiles) {
        if (newFiles.contains(old))
            continue; // replaced by the rename below
        if (::unlink(QFile::encodeName(folder.filePath(old)).constData()) != 0 && errno != ENOENT) {
            const int error = errno;
            failure.system(QStringLiteral("die Datei %1 kann nicht entfernt werden").arg(old), error);
        }
    }
    for (const QString &file : newFiles) {
        const QByteArray from = QFile::encodeName(staging.filePath(file));
        const QByteArray to = QFile::encodeName(folder.filePath(file));
        const int renamed = oldFiles.isEmpty()
            ? ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE)
            : std::rename(from.constData(), to.constData());
        if (renamed != 0) {
            const int error = errno;
            failure.system(QStringLiteral("die neue Datei %1 kann nicht an ihren Platz").arg(file), error);
        }
    }
}

} // namespace

int createTable(const QStringList &args)
{
    QStringList rest = args;
    const bool force = takeFlag(rest, "--force");
    rejectUnknownOptions(rest);
    requireArguments(rest, 2, "adt create TABELLE FELDLISTE [--force]");
    rejectIgnoredLengths(rest[1]);
    const QString path = tableFilePath(rest[0]);
    const QString name = QFileInfo(path).fileName();
    const QStringList oldFiles = existingTableFiles(path);
    if (oldFiles.isEmpty()) {
        writeTable(path, rest[1], oldFiles);
        printOut(QStringLiteral("Die Tabelle %1 wurde angelegt.\n").arg(name));
        return 0;
    }
    if (!force && oldFiles.contains(name))
        throw common::OrtivoError(QStringLiteral("Die Tabelle %1 existiert bereits. Mit --force wird sie samt ihren "
                                                 "Dateien durch eine leere ersetzt.").arg(name));
    if (!force)
        throw common::OrtivoError(QStringLiteral("Im Ordner liegen schon Dateien der Tabelle %1 (%2). Mit --force "
                                                 "werden sie ersetzt.").arg(name, oldFiles.join(QStringLiteral(", "))));
    writeTable(path, rest[1], oldFiles);
    printOut(QStringLiteral("Die Tabelle %1 wurde durch eine leere ersetzt (alte Dateien: %2).\n")
                      .arg(name, oldFiles.join(QStringLiteral(", "))));
    return 0;
}

} // namespace adt
