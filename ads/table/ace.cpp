/*
 * Gives callers numeric handles for open tables, creates new tables on disk and answers simple
 * questions about a table by its handle. A process-wide registry behind one mutex maps handles to
 * tables; tables made by AdsCreateTable are also owned there until AdsCloseTable frees them.
 * Creating checks the arguments, writes the files, then opens the table exclusively and stores it
 * under the handle that the open table reports. The query calls look the handle up and pass the
 * question on to the table.
 */
#include "ads/ace.h"

#include "ads/error.h"
#include "ads/file/companionfile.h"
#include "ads/record/fieldlist.h"
#include "ads/record/memo.h"
#include "common/core/systemerror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace ads {

namespace {

struct Registry {
    std::mutex mutex;
    // Plain pointers that keep no table alive, so an entry has to be erased before its table is
    // destroyed.
    std::map<ADSHANDLE, TAdsTable *> tables;
    std::map<ADSHANDLE, std::unique_ptr<TAdsTable>> owned;
    // Starts at 1 because a table's own handle field holds 0 until it is given one.
    ADSHANDLE next = 1;
};

Registry &registry()
{
    static Registry instance;
    return instance;
}

[[noreturn]] void createError(int code, const QString &path, const QString &what, int systemError = 0)
{
    throw EADSDatabaseError(code, QStringLiteral("Tabelle %1 kann nicht angelegt werden: %2")
                                      .arg(QFileInfo(path).fileName(), what), systemError);
}

void writeNewFile(const QString &path, const std::vector<std::uint8_t> &bytes)
{
    MappedFile file;
    if (const int error = file.open(path, true); error != 0)
        createError(AE_WRITE_FAILED, path, common::SystemErrorText(error), error);
    // The lock comes before the truncation, so a file that another program holds open keeps its
    // contents.
    if (!file.writable() || !file.tryOpenLock(MappedFile::LockKind::Exclusive))
        createError(AE_TABLE_LOCKED, path, QStringLiteral("ein anderes Programm hat die Datei geöffnet."));
    // A failed truncate leaves its reason in errno, while writeAt returns the error code itself.
    if (const int error = file.truncate(0) != 0 ? errno : file.writeAt(0, bytes.data(), bytes.size()); error != 0)
        createError(AE_WRITE_FAILED, path, common::SystemErrorText(error), error);
}

std::vector<std::uint8_t> emptyMemoFile(std::uint16_t blockSize)
{
    memo::Header header;
    header.blockSize = blockSize;
    // The zero-filled file ends exactly where the first data block will begin: if that were block
    // 8 with 64-byte blocks, the file would be 512 bytes long.
    header.nextFreeBlock = memo::firstDataBlock(blockSize);
    std::vector<std::uint8_t> bytes(std::size_t(header.nextFreeBlock) * blockSize, 0);
    memo::encodeHeader(bytes.data(), header);
    return bytes;
}

} // namespace

ADSHANDLE registerTable(TAdsTable *table)
{
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    const ADSHANDLE handle = r.next++;
    r.tables[handle] = table;
    return handle;
}

void unregisterTable(ADSHANDLE handle)
{
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    r.tables.erase(handle);
}

// The mutex guards only the lookup. The reference is used after it is released, so the caller must
// see to it that no other thread destroys the table meanwhile.
TAdsTable &AdsTableForHandle(ADSHANDLE handle)
{
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    const auto it = r.tables.find(handle);
    if (it == r.tables.end())
        throw EADSDatabaseError(AE_INVALID_ARGUMENT, QStringLiteral("Ungültiges Tabellenhandle %1.").arg(handle));
    return *it->second;
}

ADSHANDLE AdsCreateTable(TAdsConnection *connection, const QString &path, const QString &alias,
                         AdsTableType tableType, AdsCharType charType, AdsLockType lockType,
                         AdsRightsCheck rights, std::uint16_t memoBlockSize, const QString &fieldList)
{
    Q_UNUSED(alias);
    Q_UNUSED(lockType);
    Q_UNUSED(rights);
    QString file = path;
    // Only the last path component counts: "v1.2/kunden" becomes "v1.2/kunden.adt", while
    // "kunden.dat" stays as it is.
    if (!QFileInfo(file).fileName().contains(QLatin1Char('.')))
        file += QStringLiteral(".adt");
    if (connection && QDir::isRelativePath(file))
        file = QDir(connection->ConnectPath()).filePath(file);
    if (tableType != ADS_ADT)
        createError(AE_INVALID_ARGUMENT, file, QStringLiteral("nur der Tabellentyp ADT wird unterstützt."));
    if (charType != ADS_ANSI)
        createError(AE_INVALID_ARGUMENT, file, QStringLiteral("nur der Zeichensatz ANSI wird unterstützt."));
    // Checked even when no field needs a memo file, so callers always have to pass a usable size.
    if (memoBlockSize < memo::kMinBlockSize)
        createError(AE_INVALID_ARGUMENT, file, QStringLiteral("die Memo-Blockgröße %1 ist zu klein.").arg(memoBlockSize));
    // Parsed before anything is written, so a field list that raises here leaves an existing table
    // untouched.
    const std::vector<FieldDesc> fields = parseFieldList(fieldList);
    const bool needsMemo = std::any_of(fields.begin(), fields.end(),
                                       [](const FieldDesc &f) { return isMemoType(f.type); });
    writeNewFile(file, encodeTableHeader(fields));
    // A new table starts without indexes and with a new memo file: those of
    // a table it replaces go, whatever the case of their extensions.
    QFile::remove(CompanionFile(file, QStringLiteral(".adi")));
    QFile::remove(CompanionFile(file, QStringLiteral(".adm")));
    if (needsMemo)
        writeNewFile(NewCompanionFile(file, QStringLiteral(".adm")), emptyMemoFile(memoBlockSize));

    auto table = std::make_unique<TAdsTable>();
    table->SetTableName(file);
    table->SetExclusive(true);
    table->Open();
    const ADSHANDLE handle = table->AdsHandle();
    // Locked only after Open, since registerTable takes the same mutex and a std::mutex must not
    // be locked twice by one thread.
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    r.owned[handle] = std::move(table);
    return handle;
}

void AdsCloseTable(ADSHANDLE handle)
{
    std::unique_ptr<TAdsTable> owned;
    {
        Registry &r = registry();
        std::lock_guard lock(r.mutex);
        if (auto it = r.owned.find(handle); it != r.owned.end()) {
            // Moved out so that the table is destroyed after the lock's scope ends;
            // unregisterTable needs this mutex too.
            owned = std::move(it->second);
            r.owned.erase(it);
        }
    }
    if (owned)
        return; // freeing closes it
    // A table that the registry does not own is only closed, and the object stays with its owner.
    // An unknown handle raises.
    AdsTableForHandle(handle).Close();
}

std::uint16_t AdsGetFieldType(ADSHANDLE table, const QString &field)
{
    return std::uint16_t(AdsTableForHandle(table).FieldByName(field).NativeType());
}

std::uint32_t AdsGetFieldLength(ADSHANDLE table, const QString &field)
{
    return std::uint32_t(AdsTableForHandle(table).FieldByName(field).Length());
}

std::uint16_t AdsGetFieldDecimals(ADSHANDLE table, const QString &field)
{
    return std::uint16_t(AdsTableForHandle(table).FieldByName(field).Decimals());
}

// Concerns the record the table stands on, so the answer changes as the table is moved.
bool AdsIsRecordDeleted(ADSHANDLE table)
{
    return AdsTableForHandle(table).IsDeleted();
}

std::uint32_t AdsGetRecordCount(ADSHANDLE table)
{
    return AdsTableForHandle(table).RecordCount();
}

} // namespace ads
