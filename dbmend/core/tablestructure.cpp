/*
 * Reads a table's fields into text definitions, joins them into the field list from which the
 * engine creates a table, and patches a table file's header directly. ReadTableStructure has to
 * run before CreateEmptyTable, which calls BuildFieldList and so also settles AutoincFieldName and
 * AutoincPosition. The first AUTOINC field is created as a plain integer, and SetAutoincField
 * turns such a field back by rewriting bytes in the file. StructureSource points either at the
 * caller's table or at the counterpart owned here, so it is valid only as long as that table
 * lives.
 */
#include "dbmend/core/tablestructure.h"

#include "ads/ace.h"
#include "ads/error.h"
#include "ads/file/companionfile.h"
#include "common/core/errors.h"
#include "common/core/fileops.h"
#include "common/core/systemerror.h"
#include "common/core/win1252.h"
#include "dbmend/core/runstate.h"

#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace dbmend {

QString TypeKeyword(std::uint16_t nativeType)
{
    // The native type number is the index, so the order is fixed: 11 gives INTEGER and 15 gives
    // AUTOINC, and an entry put in between would shift the rest.
    static const char *const keywords[] = {
        "CHARACTER", "LOGICAL", "NUMERIC", "DATE",  "CHARACTER", "MEMO",    "BINARY", "IMAGE",
        "VARCHAR",   "DATE",    "DOUBLE",  "INTEGER", "SHORTINT", "TIME", "TIMESTAMP", "AUTOINC",
        "RAW",       "CURDOUBLE",
    };
    if (nativeType < std::size(keywords))
        return QLatin1String(keywords[nativeType]);
    if (nativeType == std::uint16_t(ads::FieldType::CiCharacter))
        return QStringLiteral("CICHARACTER");
    return QStringLiteral("CHARACTER");
}

TTableStructure::TTableStructure()
{
    Clear();
}

TTableStructure::~TTableStructure()
{
    ReleaseCounterpart();
}

void TTableStructure::Clear(int size)
{
    FieldDefinitions.assign(std::size_t(size), tmpfielddef());
    FieldPositionNames.clear();
    AutoincFieldName.clear();
    AutoincPosition = -1;
    StructureSource = nullptr;
}

void TTableStructure::ReleaseCounterpart()
{
    // The pointer is dropped before its target is freed; a pointer to the caller's table is left
    // alone.
    if (StructureSource == ownTable_.get())
        StructureSource = nullptr;
    // The table goes first because it was attached to the connection.
    ownTable_.reset();
    ownConnection_.reset();
}

bool TTableStructure::ReadTableStructure(ads::TAdsTable &table)
{
    // An empty number marks an entry as unused, so fields of an earlier, wider table do not reach
    // the field list.
    for (tmpfielddef &definition : FieldDefinitions)
        definition.number.clear();
    StructureSource = &table;
    ownConnection_ = std::make_unique<ads::TAdsConnection>();
    ownTable_ = std::make_unique<ads::TAdsTable>();
    if (!ExpertPath().isEmpty())
        openCounterpart(table.TableName());

    ads::TAdsTable &source = *StructureSource;
    // The exclusive flag is set between close and open. If that open fails, the source is reopened
    // in shared mode and the first error goes on to the caller, unless the shared open raises too.
    if (!source.Active() || !source.Exclusive()) {
        source.Close();
        source.SetExclusive(true);
        try {
            source.Open();
        } catch (...) {
            source.SetExclusive(false);
            source.Open();
            throw;
        }
    }
    const int count = source.FieldCount();
    if (count > int(FieldDefinitions.size()))
        FieldDefinitions.resize(std::size_t(count));
    for (int i = 0; i < count; ++i)
        fillDefinition(i, source.Fields(i));
    return true;
}

// A counterpart that cannot be opened is no failure: the table's own structure
// is used then.
void TTableStructure::openCounterpart(const QString &tableName)
{
    try {
        ownTable_->SetAdsConnection(ownConnection_.get());
        ownConnection_->SetConnectPath(ExpertPath());
        ownConnection_->SetAdsServerTypes(ads::ADS_LOCAL_SERVER);
        ownConnection_->Connect();
        ownTable_->SetTableName(tableName);
        ownTable_->Open();
        // Set only after the open succeeded; until then StructureSource keeps pointing at the
        // caller's table.
        StructureSource = ownTable_.get();
    } catch (const common::OrtivoError &) {
        ownTable_->Close();
    }
}

void TTableStructure::fillDefinition(int index, ads::TAdsField &field)
{
    tmpfielddef &definition = FieldDefinitions[std::size_t(index)];
    definition.number = QString::number(index + 1);
    definition.name = field.FieldName();
    definition.type = TypeKeyword(std::uint16_t(field.NativeType()));
    definition.position = QString::number(index);
    if (definition.type == QLatin1String("AUTOINC")) {
        // For AUTOINC the length column takes the value in the first record, or stays empty for a
        // table without records. This moves the source's record position.
        StructureSource->First();
        definition.length = StructureSource->Eof() ? QString() : field.AsString();
        definition.decimals = QStringLiteral("0");
    } else {
        definition.length = QString::number(field.Length());
        definition.decimals = QString::number(field.Decimals());
    }
}

QString TTableStructure::BuildFieldList()
{
    AutoincFieldName.clear();
    AutoincPosition = -1;
    // Positions without a field hold a single space, not an empty string; the list grows when a
    // position lies past its end.
    FieldPositionNames.fill(QStringLiteral(" "), kFieldPositions);
    QString text;
    for (const tmpfielddef &definition : FieldDefinitions) {
        if (definition.number.isEmpty())
            break;
        const int position = definition.position.toInt();
        if (position >= FieldPositionNames.size())
            FieldPositionNames.resize(position + 1, QStringLiteral(" "));
        FieldPositionNames[position] = definition.name;
        QString keyword = definition.type;
        // Only the first AUTOINC field becomes integer; a further one keeps its keyword. A
        // CHARACTER field NAME with length 30 and decimals 0 adds "NAME,CHARACTER,30,0;".
        if (keyword.toUpper() == QLatin1String("AUTOINC") && AutoincFieldName.isEmpty()) {
            AutoincFieldName = definition.name;
            AutoincPosition = position;
            keyword = QStringLiteral("integer");
        }
        text += definition.name + QLatin1Char(',') + keyword + QLatin1Char(',') + definition.length + QLatin1Char(',')
              + definition.decimals + QLatin1Char(';');
    }
    return text;
}

void TTableStructure::CreateEmptyTable(const QString &path)
{
    const QString fields = BuildFieldList();
    // Removes memo and index files left at this path, so the new table does not start beside those
    // of an older one.
    common::DeleteFileIfExists(ads::CompanionFile(path, QStringLiteral(".adm")));
    common::DeleteFileIfExists(ads::CompanionFile(path, QStringLiteral(".adi")));
    ads::AdsCloseTable(ads::AdsCreateTable(nullptr, path, QStringLiteral("new"), ads::ADS_ADT, ads::ADS_ANSI,
                                           ads::ADS_PROPRIETARY_LOCKING, ads::ADS_IGNORERIGHTS,
                                           ads::ADS_DEFAULT_MEMO_BLOCK_SIZE, fields));
}

// ------------------------------------------------------------ header patch

namespace {

namespace layout = ads::layout;

// The table file opened for reading and writing, held against every other
// open of the table (the engine's exclusive lock) until it is closed.
class ExclusiveTableFile {
public:
    explicit ExclusiveTableFile(const QString &path) : path_(path)
    {
        fd_ = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
        if (fd_ < 0)
            fail(QStringLiteral("kann nicht geöffnet werden"));
        // An open-file-description lock belongs to this open, not to the process, so it also
        // conflicts with another open in the same program and ends when fd_ is closed. F_OFD_SETLK
        // needs l_pid to be 0, which the empty braces provide, and returns at once instead of
        // waiting.
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = off_t(0x7000000000000000LL);
        lock.l_len = 1;
        if (::fcntl(fd_, F_OFD_SETLK, &lock) != 0)
            fail(QStringLiteral("ist von einem anderen Programm geöffnet"));
    }
    ~ExclusiveTableFile() { ::close(fd_); }
    ExclusiveTableFile(const ExclusiveTableFile &) = delete;
    ExclusiveTableFile &operator=(const ExclusiveTableFile &) = delete;

    void read(std::uint64_t offset, void *bytes, std::size_t size)
    {
        if (::pread(fd_, bytes, size, off_t(offset)) != ssize_t(size))
            fail(QStringLiteral("kann nicht gelesen werden"));
    }
    void write(std::uint64_t offset, const void *bytes, std::size_t size)
    {
        if (::pwrite(fd_, bytes, size, off_t(offset)) != ssize_t(size))
            fail(QStringLiteral("kann nicht geschrieben werden"));
    }

private:
    [[noreturn]] void fail(const QString &what)
    {
        // Saved first, because building the message may change errno.
        const int error = errno;
        throw common::EInOutError(QStringLiteral("Die Datei %1 %2 (%3).")
                                      .arg(path_, what, common::SystemErrorText(error)),
                                  error);
    }

    QString path_;
    int fd_ = -1;
};

QString descriptorName(const std::uint8_t *bytes)
{
    // A name that fills the whole field has no terminating zero, so the search for one is bounded.
    const std::size_t length = strnlen(reinterpret_cast<const char *>(bytes), layout::kNameSize);
    return common::fromWin1252(std::string(reinterpret_cast<const char *>(bytes), length));
}

} // namespace

void SetAutoincField(const QString &path, const QString &fieldName, std::int64_t nextValue)
{
    ExclusiveTableFile file(path);
    std::uint8_t value[8];
    ads::writeI64(value, nextValue);
    file.write(layout::kNextAutoInc, value, sizeof value);
    std::uint8_t flags = 0;
    // Sets one bit and keeps the others: flags 1 become 3, and flags 2 stay 2.
    file.read(layout::kFlags, &flags, 1);
    flags |= 2;
    file.write(layout::kFlags, &flags, 1);
    std::uint8_t count[2];
    file.read(layout::kFieldCount, count, sizeof count);
    const QString wanted = fieldName.toUpper();
    std::uint8_t descriptor[layout::kNameSize + 2];
    for (int i = 0; i < ads::readU16(count); ++i) {
        // Descriptors follow the header without gaps, so the one with index 2 starts at
        // kHeaderSize + 2 * kDescriptorSize. Names are compared in upper case.
        const std::uint64_t offset = layout::kHeaderSize + std::uint64_t(i) * layout::kDescriptorSize;
        file.read(offset, descriptor, sizeof descriptor);
        if (descriptorName(descriptor).toUpper() != wanted)
            continue;
        // BuildFieldList gave this field the type integer; a field of another type holds different
        // data and must not be relabelled.
        if (ads::readU16(descriptor + layout::kDescType) != std::uint16_t(ads::FieldType::Integer))
            throw common::OrtivoError(QStringLiteral("Field: ") + fieldName + QStringLiteral(" is not of type integer."));
        std::uint8_t type[2];
        ads::writeU16(type, std::uint16_t(ads::FieldType::AutoInc));
        file.write(offset + layout::kDescType, type, sizeof type);
        return;
    }
    throw common::OrtivoError(QStringLiteral("Field: ") + fieldName + QStringLiteral("not found."));
}

} // namespace dbmend
