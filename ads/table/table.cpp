/*
 * Reads and appends fixed-length records of a table file, with memo values in a companion file,
 * both through memory mappings. Opening takes the table's lock, finishes what an interrupted
 * process left behind and builds the field list. A current position then moves over the records,
 * and the field accessors read the bytes found there. A new record grows in a buffer with its memo
 * values beside it and is stored by Post, which works under the lock from count and automatic
 * numbers to memos, record and index. An exclusive open may pass its appends through a journal, so
 * counting and reading look at journal and files together.
 */
#include "ads/table.h"

#include "ads/index/indexfile.h"

#include "ads/ace.h"
#include "ads/error.h"
#include "ads/file/companionfile.h"
#include "ads/journal/transferjournal.h"
#include "ads/record/codec.h"
#include "common/core/systemerror.h"
#include "common/core/win1252.h"

#include <QDir>
#include <QFileInfo>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <thread>
#include <unistd.h>

namespace ads {

namespace {

// How long an open waits for another process to finish switching the
// table's files (a rebuild's last step takes a fraction of that).
constexpr auto kTransferWait = std::chrono::seconds(5);

QString systemError(int error)
{
    return common::SystemErrorText(error);
}

void storeCount(std::uint8_t *header, std::uint32_t count)
{
    // The record is complete before the count that makes it visible is stored.
    std::atomic_thread_fence(std::memory_order_release);
    writeU32(header + layout::kRecordCount, count);
}

} // namespace

// ---------------------------------------------------------------- TAdsField

const QString &TAdsField::FieldName() const
{
    return table_->layout_.fields[std::size_t(index_)].qname;
}

FieldType TAdsField::NativeType() const
{
    return table_->layout_.fields[std::size_t(index_)].type;
}

int TAdsField::Length() const
{
    return table_->layout_.fields[std::size_t(index_)].length;
}

int TAdsField::Decimals() const
{
    return table_->layout_.fields[std::size_t(index_)].decimals;
}

bool TAdsField::IsDateType() const
{
    const FieldType type = NativeType();
    return type == FieldType::Date || type == FieldType::CompactDate || type == FieldType::TimeStamp;
}

// A memo field counts as null when its value has no bytes, so null and an empty value cannot be
// told apart. Since memoBytes resolves the reference, a broken one raises here too.
bool TAdsField::IsNull() const
{
    const FieldDesc &field = table_->layout_.fields[std::size_t(index_)];
    if (isMemoType(field.type))
        return table_->memoBytes(index_).empty();
    return codec::isNull(field, table_->fieldBytes(index_));
}

// `out` is overwritten, so a caller can reuse one string over many records. Memo types other than
// Memo come out as hexadecimal text, the form SetAsString expects back. A BadFieldValue knows just
// the reason; failField adds the table, field and record.
void TAdsField::ReadText(QString &out) const
{
    const FieldDesc &field = table_->layout_.fields[std::size_t(index_)];
    try {
        if (isMemoType(field.type)) {
            const std::span<const std::uint8_t> bytes = table_->memoBytes(index_);
            if (field.type == FieldType::Memo) {
                codec::decodeWin1252(bytes.data(), bytes.size(), out);
            } else {
                out.resize(0);
                codec::appendHex(bytes, out);
            }
            return;
        }
        codec::readText(field, table_->fieldBytes(index_), out);
    } catch (const codec::BadFieldValue &bad) {
        table_->failField(index_, bad.reason);
    }
}

QString TAdsField::AsString() const
{
    QString text;
    ReadText(text);
    return text;
}

AdsValue TAdsField::Value() const
{
    const FieldDesc &field = table_->layout_.fields[std::size_t(index_)];
    try {
        if (isMemoType(field.type)) {
            const std::span<const std::uint8_t> bytes = table_->memoBytes(index_);
            if (bytes.empty())
                return {};
            // The bytes are copied because memoBytes answers a view into storage the table owns,
            // while the returned value has to outlive the next move.
            std::string data(reinterpret_cast<const char *>(bytes.data()), bytes.size());
            return field.type == FieldType::Memo ? AdsValue::string(std::move(data)) : AdsValue::bytes(std::move(data));
        }
        return codec::readValue(field, table_->fieldBytes(index_));
    } catch (const codec::BadFieldValue &bad) {
        table_->failField(index_, bad.reason);
    }
}

// Does the checks of a read without building the value where it can. memoBytes is called for the
// error it raises on a bad reference; its result is not needed.
void TAdsField::CheckValue() const
{
    const FieldDesc &field = table_->layout_.fields[std::size_t(index_)];
    if (isMemoType(field.type))
        table_->memoBytes(index_);
    else if (!codec::isCopyable(field, table_->fieldBytes(index_)))
        Value(); // raises, naming what is wrong
}

// Fractions are cut off, not rounded: a decimal with the text 12.75 gives 12. Text is trimmed
// first, so " 42 " gives 42, and text that is no whole number gives 0 without an error.
std::int64_t TAdsField::AsInteger() const
{
    const AdsValue value = Value();
    switch (value.kind()) {
    case AdsValue::Kind::Float: return std::int64_t(value.toDouble());
    case AdsValue::Kind::Decimal: return std::int64_t(std::strtod(value.bytes().c_str(), nullptr));
    case AdsValue::Kind::String: return AsString().trimmed().toLongLong();
    default: return value.toInteger();
    }
}

double TAdsField::AsFloat() const
{
    const AdsValue value = Value();
    switch (value.kind()) {
    case AdsValue::Kind::Float: return value.toDouble();
    case AdsValue::Kind::Decimal: return std::strtod(value.bytes().c_str(), nullptr);
    case AdsValue::Kind::String: return AsString().trimmed().toDouble();
    default: return double(value.toInteger());
    }
}

void TAdsField::SetAsString(const QString &text)
{
    const FieldDesc &field = table_->layout_.fields[std::size_t(index_)];
    // Binary memo types take hexadecimal text, parsed straight into the pending value. A Memo
    // field holds text itself and goes through SetValue like the other types.
    if (isMemoType(field.type) && field.type != FieldType::Memo) {
        table_->requireInsert();
        if (!codec::parseHex(text, table_->pendingMemos_[std::size_t(index_)]))
            table_->failField(index_, QStringLiteral("Binärwerte werden als Hexadezimaltext erwartet"));
        return;
    }
    SetValue(AdsValue::text(text));
}

// Changes just the record being built. Memo values wait in pendingMemos_ until Post knows their
// block; other types are encoded into insertBuffer_ at once.
void TAdsField::SetValue(const AdsValue &value)
{
    table_->requireInsert();
    const FieldDesc &field = table_->layout_.fields[std::size_t(index_)];
    if (isMemoType(field.type)) {
        std::string &pending = table_->pendingMemos_[std::size_t(index_)];
        // Strings and bytes are stored unchanged, without another conversion; other kinds are
        // turned into text and then into Windows-1252, the encoding ReadText decodes.
        if (value.kind() == AdsValue::Kind::String || value.kind() == AdsValue::Kind::Bytes)
            pending = value.bytes();
        else if (value.isNull())
            pending.clear();
        else
            pending = common::toWin1252(codec::textOfValue(value));
        return;
    }
    try {
        codec::writeValue(field, table_->insertFieldBytes(index_), value);
    } catch (const codec::BadFieldValue &bad) {
        table_->failField(index_, bad.reason);
    }
    // Remembers whether the caller gave a number of its own. Setting null takes the mark back, so
    // assignAutoIncValues draws a number after all.
    if (field.type == FieldType::AutoInc)
        table_->autoIncSet_[std::size_t(index_)] = !value.isNull();
}

void TAdsField::SetNull()
{
    SetValue(AdsValue());
}

void TAdsField::Assign(const TAdsField &source)
{
    TAdsTable &target = *table_;
    const TAdsTable &from = *source.table_;
    const FieldDesc &to = target.layout_.fields[std::size_t(index_)];
    const FieldDesc &field = from.layout_.fields[std::size_t(source.index_)];
    if (target.state_ != TAdsTable::State::Insert)
        target.requireInsert();
    if (isMemoType(to.type) && isMemoType(field.type)) {
        // The value itself is carried over, not its reference: a block number has a meaning only
        // inside the memo file it came from. The new block is chosen when the target posts.
        const std::span<const std::uint8_t> bytes = from.memoBytes(source.index_);
        target.pendingMemos_[std::size_t(index_)].assign(reinterpret_cast<const char *>(bytes.data()), bytes.size());
        return;
    }
    // The same type, length and decimals: the bytes are taken over as they are
    // once they hold a value that reading would accept.
    if (to.type == field.type && to.length == field.length && to.decimals == field.decimals) {
        const std::uint8_t *bytes = from.fieldBytes(source.index_);
        if (codec::isCopyable(field, bytes)) {
            // The source pointer already includes the source's field offset; the target needs its
            // own, because equal fields can lie at different places in the two records.
            std::memcpy(target.insertBuffer_.data() + to.offset, bytes, to.length);
            // Marks the copied number as given, so that Post keeps it instead of drawing a new
            // one.
            if (to.type == FieldType::AutoInc)
                target.autoIncSet_[std::size_t(index_)] = 1;
            return;
        }
    }
    // Differing field layouts are converted by value. Bytes that isCopyable refused end up here
    // too, and if reading them fails, the error names the field and record of the source table.
    SetValue(source.Value());
}

namespace {

// The end of the bytes between `from` and `to` that are not zero: growth
// leaves only zeros behind the used part of a file.
std::uint64_t endOfNonZero(const std::uint8_t *data, std::uint64_t from, std::uint64_t to)
{
    static constexpr std::uint8_t kZeros[4096] = {};
    // Compares whole blocks of zeros from the back, which is quick on long tails; withoutTrailing
    // handles the rest. With `from` 1000, `to` 10000 and zeros throughout, `to` drops to 5904 and
    // then 1808, and the last 808 bytes are tested singly. `to` must not be below `from`, as the
    // difference is unsigned.
    while (to - from >= sizeof kZeros && std::memcmp(data + to - sizeof kZeros, kZeros, sizeof kZeros) == 0)
        to -= sizeof kZeros;
    return from + withoutTrailing(data + from, to - from, 0);
}

// Gives back the zeros that growth left behind `usedEnd`. Bytes that are not
// zero stay, whole units (records, memo blocks) at a time: records that a
// damaged count does not cover, or an append a killed writer did not finish,
// are data a repair may still need.
void trimZeroTail(MappedFile &file, std::uint64_t usedEnd, std::uint64_t unit)
{
    const std::uint64_t size = file.fileSize();
    if (size <= usedEnd || unit == 0)
        return;
    if (file.mappedSize() < size)
        file.remap();
    if (file.mappedSize() < size) // the tail cannot be seen, so all of it stays
        return;
    const std::uint64_t dataEnd = endOfNonZero(file.data(), usedEnd, size);
    // Rounds the nonzero rest up to whole units counted from usedEnd. With usedEnd 1000, unit 100
    // and dataEnd 1230, 230 bytes become 300 and the file keeps 1300. Without a rest the result is
    // usedEnd itself, and the limit to `size` keeps the rounding from lengthening the file.
    const std::uint64_t keep = std::min(size, usedEnd + (dataEnd - usedEnd + unit - 1) / unit * unit);
    if (keep < size)
        file.truncate(keep);
}

} // namespace

// ---------------------------------------------------------------- TAdsTable

TAdsTable::TAdsTable() = default;

TAdsTable::~TAdsTable()
{
    try {
        Close();
    } catch (const EADSDatabaseError &) {
        // Appends that could not be written out stay in the journal, and the
        // next open writes them into the table.
    }
}

void TAdsTable::SetTableName(const QString &name)
{
    tableName_ = name;
}

// Adds the extension only when the last part of the path has no dot, so dots in folder names do
// not matter: "kunden" in the folder /data becomes /data/kunden.adt. For a relative name the
// connection's path takes precedence over folder_.
QString TAdsTable::resolvedPath() const
{
    QString name = tableName_;
    if (!QFileInfo(name).fileName().contains(QLatin1Char('.')))
        name += QStringLiteral(".adt");
    if (QDir::isAbsolutePath(name))
        return name;
    const QString folder = connection_ ? connection_->ConnectPath() : folder_;
    return folder.isEmpty() ? name : QDir(folder).filePath(name);
}

QString TAdsTable::FileName() const
{
    // While a table is open its path stays fixed, even if SetTableName gives another name or the
    // connection's path changes in the meantime.
    return path_.isEmpty() ? resolvedPath() : path_;
}

QString TAdsTable::MemoFileName() const
{
    return Active() ? memoPath_ : CompanionFile(FileName(), QStringLiteral(".adm"));
}

QString TAdsTable::IndexFileName() const
{
    return Active() ? indexPath_ : CompanionFile(FileName(), QStringLiteral(".adi"));
}

QString TAdsTable::displayName() const
{
    return QFileInfo(FileName()).fileName();
}

// Does not come back: callers such as memoBytes end on it without a return value.
void TAdsTable::fail(int code, const QString &what, int systemError) const
{
    throw EADSDatabaseError(code, QStringLiteral("Tabelle %1: %2").arg(displayName(), what), systemError);
}

void TAdsTable::failField(int index, const QString &what) const
{
    // Record numbers in messages count from 1. A record being built gets the number it would have
    // behind the last known count: with count_ 10 it is reported as record 11, whatever record was
    // current before.
    const std::uint32_t number = state_ == State::Insert ? count_ + 1 : recno_ + 1;
    fail(AE_INVALID_VALUE, QStringLiteral("Feld %1, Datensatz %2: %3.")
                               .arg(layout_.fields[std::size_t(index)].qname).arg(number).arg(what));
}

// Calling this on an open table changes nothing. The steps depend on each other: the lock comes
// before the header is read, the memo file is open before the journal is replayed into both files,
// and the field list exists before indexes are loaded and the first record is sought.
void TAdsTable::Open()
{
    if (Active())
        return;
    if (connection_ && !connection_->IsConnected())
        throw EADSDatabaseError(AE_NOT_CONNECTED, QStringLiteral("Tabelle %1: die Verbindung zur Datenbank \"%2\" "
                                                                 "ist nicht hergestellt.")
                                                      .arg(tableName_, connection_->ConnectPath()));
    path_ = resolvedPath();
    if (tableType_ != ADS_ADT)
        fail(AE_OPEN_FAILED, QStringLiteral("der Tabellentyp %1 wird nicht unterstützt.").arg(tableType_));
    if (charType_ != ADS_ANSI)
        fail(AE_OPEN_FAILED, QStringLiteral("nur der Zeichensatz ANSI wird unterstützt."));
    openLockedFile();
    memoPath_ = CompanionFile(path_, QStringLiteral(".adm"));
    indexPath_ = CompanionFile(path_, QStringLiteral(".adi"));
    try {
        const std::uint64_t size = file_.fileSize();
        file_.remap();
        layout_ = parseTableHeader(std::span<const std::uint8_t>(file_.data(), file_.mappedSize()), size,
                                   displayName());
        // Whole records the file has room for. With data from 400 on, records of 50 bytes and a
        // size of 1000 there are 12; a header that claims 15 marks the table as damaged. It can
        // still be read, but ensureWritable refuses changes and the journal is left alone.
        const std::uint64_t available = (size - layout_.dataOffset) / layout_.recordLength;
        damaged_ = layout_.recordCount > available;
        if (layout_.hasMemoFields)
            openMemoFile();
        if (!damaged_)
            replayJournal();
    } catch (...) {
        // Brings the object back to closed before passing the error on. The field lists and state_
        // are set further down, so they need no undoing here.
        memo_.close();
        file_.close();
        path_.clear();
        throw;
    }
    fields_.clear();
    fieldIndex_.clear();
    memoFields_.clear();
    autoIncFields_.clear();
    for (int i = 0; i < int(layout_.fields.size()); ++i) {
        const FieldDesc &field = layout_.fields[std::size_t(i)];
        fields_.emplace_back(this, i);
        // Names are kept in upper case, which makes FindField independent of case.
        fieldIndex_.insert(field.qname.toUpper(), i);
        if (isMemoType(field.type))
            memoFields_.push_back(i);
        if (field.type == FieldType::AutoInc)
            autoIncFields_.push_back(i);
    }
    // An empty record prepared once: live status and each field in its cleared form. Append copies
    // it instead of clearing field by field.
    nullRecord_.assign(layout_.recordLength, 0);
    nullRecord_[0] = layout::kStatusLive;
    for (const FieldDesc &field : layout_.fields)
        codec::clear(field, nullRecord_.data() + field.offset);
    pendingMemos_.assign(layout_.fields.size(), std::string());
    autoIncSet_.assign(layout_.fields.size(), 0);
    // Must come before First, which refuses to work on a table that is not active.
    state_ = State::Browse;
    orderSlot_ = -1;
    indexName_.clear();
    loadIndexes();
    handle_ = registerTable(this);
    First();
}

// Opens the table file and takes its lock. A switch of the table's files
// that a rebuild left half done is finished first; and when the files were
// switched while this open waited for its lock (it then holds the old file),
// it starts again on the new one. So an open never sees old and new files
// side by side.
void TAdsTable::openLockedFile()
{
    // One deadline covers both waiting for a pending transfer and the retries below, so repeated
    // rounds do not add up to a longer wait.
    const auto deadline = std::chrono::steady_clock::now() + kTransferWait;
    finishedInterruptedTransfer_ = false;
    transferNote_.clear();
    for (;;) {
        if (FinishPendingTransfer(path_, deadline, &transferNote_))
            finishedInterruptedTransfer_ = true;
        if (const int error = file_.open(path_, false, readOnly_); error != 0) {
            fail(error == ENOENT ? AE_FILE_NOT_FOUND : AE_OPEN_FAILED,
                 QStringLiteral("die Datei %1 kann nicht geöffnet werden (%2).").arg(path_, systemError(error)), error);
        }
        // An exclusive open promises writing, so a file that opened just for reading is refused
        // here and not at the first Post. When no write error was recorded, EBADF stands in for
        // it.
        if (exclusive_ && !file_.writable()) {
            const int error = file_.writeError() ? file_.writeError() : EBADF;
            file_.close();
            fail(AE_OPEN_FAILED, QStringLiteral("die Tabelle kann nicht exklusiv geöffnet werden, weil die Datei %1 "
                                                "nicht geschrieben werden kann (%2).").arg(path_, systemError(error)),
                 error);
        }
        if (!file_.tryOpenLock(exclusive_ ? MappedFile::LockKind::Exclusive : MappedFile::LockKind::Shared)) {
            // Kept before close, which may overwrite errno. EAGAIN and EACCES are the answers for
            // a lock somebody else holds; anything else is a real failure and is reported as such.
            const int error = errno;
            file_.close();
            if (error != EAGAIN && error != EACCES)
                fail(AE_OPEN_FAILED, QStringLiteral("die Sperre der Tabelle kann nicht gesetzt werden (%1).")
                                         .arg(systemError(error)), error);
            fail(AE_TABLE_LOCKED, exclusive_
                     ? QStringLiteral("die Tabelle kann nicht exklusiv geöffnet werden, weil ein anderes Programm sie geöffnet hat.")
                     : QStringLiteral("die Tabelle wird von einem anderen Programm exklusiv verwendet."));
        }
        // Checked only now that the lock is held: before that, another process could still have
        // put a new file at this path, and the lock would then sit on the old one.
        if (IsSameFile(file_.fd(), path_) && !TransferPending(path_))
            return;
        file_.close();
        if (std::chrono::steady_clock::now() >= deadline)
            fail(AE_TABLE_LOCKED, QStringLiteral("die Dateien der Tabelle werden gerade von einem anderen Programm "
                                                 "ausgetauscht."));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// A journal that a killed writer left holds records whose Post had returned:
// they are written into the files before anything reads the table. An open
// that does not write, or a journal that does not fit, leaves it and says so.
void TAdsTable::replayJournal()
{
    journalProblem_.clear();
    const bool write = file_.writable() && !readOnly_;
    // Other processes can write only beside a shared open, so an exclusive one needs no write
    // lock, and neither does an open that just looks at the journal.
    WriteLockGuard lock(file_, write && !exclusive_);
    const QString path = AppendJournal::pathFor(path_);
    std::uint32_t records = 0;
    int error = 0;
    switch (AppendJournal::replay(path, journalFiles(), write, records, error)) {
    case AppendJournal::Replay::Written:
        // The replay raised the count in the file, so the copy parsed earlier in Open is out of
        // date.
        layout_.recordCount = readU32(file_.data() + layout::kRecordCount);
        break;
    case AppendJournal::Replay::Pending:
        // With an error the replay was tried and failed, which makes Open fail. Without one the
        // journal was merely left for a writing open, and the table opens with a note in
        // journalProblem_.
        if (error != 0)
            fail(AE_WRITE_FAILED, QStringLiteral("die angefügten Datensätze im Journal %1 können nicht in die Tabelle "
                                                 "geschrieben werden (%2).").arg(path, systemError(error)), error);
        journalProblem_ = QStringLiteral("%1 angefügte Datensätze stehen noch im Journal %2; das nächste Öffnen "
                                         "zum Schreiben übernimmt sie").arg(records).arg(path);
        break;
    case AppendJournal::Replay::DoesNotFit:
        journalProblem_ = QStringLiteral("das Journal %1 mit %2 angefügten Datensätzen passt nicht zu den Dateien der "
                                         "Tabelle (sie wurden seither ersetzt); es wurde nicht übernommen")
                              .arg(path).arg(records);
        break;
    case AppendJournal::Replay::Nothing:
        break;
    }
}

// Appends of an exclusive open of a table without indexes go through a
// journal; tried once per open, and only when the first record is posted.
void TAdsTable::startJournal()
{
    if (journalTried_ || !exclusive_ || readOnly_ || !TagDefs().empty())
        return;
    // Set before the attempt, so a journal that cannot be started is not tried again for every
    // record. Appends then go straight into the files; closing the table resets the mark.
    journalTried_ = true;
    auto journal = std::make_unique<AppendJournal>();
    if (journal->start(AppendJournal::pathFor(path_), journalFiles()))
        journal_ = std::move(journal);
}

// Needs a running journal. On failure it raises before wordsAhead_ is told anything, so that side
// learns only of records that have arrived in the files.
void TAdsTable::flushJournal()
{
    if (const int error = journal_->flush(journalFiles()); error != 0)
        fail(AE_WRITE_FAILED, QStringLiteral("die angefügten Datensätze können nicht in die Datei geschrieben werden "
                                             "(%1); sie bleiben im Journal %2 und werden beim nächsten Öffnen "
                                             "übernommen.").arg(systemError(error), AppendJournal::pathFor(path_)), error);
    if (wordsAhead_) // the words taken ahead follow the records into the files
        wordsAhead_->inFiles.store(index::WordsAhead::filesHold(journal_->baseRecord(), journal_->memoBase()),
                                   std::memory_order_release);
}

// Writes the journal out and ends it; appends then go straight into the files.
void TAdsTable::finishJournal()
{
    if (!journal_)
        return;
    flushJournal();
    journal_->finish(journalFiles());
    journal_.reset();
}

// A missing or damaged memo file does not stop the open. The reason is kept in memoProblem_ and
// raised when a memo value is read or written, while the other fields stay usable.
void TAdsTable::openMemoFile()
{
    memoProblem_.clear();
    memoOpenError_ = 0;
    const QString memoPath = MemoFileName();
    if (const int error = memo_.open(memoPath, false, readOnly_); error != 0) {
        memoOpenError_ = error;
        memoProblem_ = QStringLiteral("die Memodatei %1 fehlt oder kann nicht geöffnet werden (%2)")
                           .arg(memoPath, systemError(error));
        return;
    }
    memo_.remap();
    if (!memo::parseHeader(std::span<const std::uint8_t>(memo_.data(), memo_.mappedSize()), memo_.fileSize())) {
        memoProblem_ = QStringLiteral("der Kopf der Memodatei %1 ist beschädigt").arg(memoPath);
        // Closing the file lets isOpen() stand for both cases, missing and damaged, wherever memo
        // values are used.
        memo_.close();
    }
}

void TAdsTable::Close()
{
    TableFileLock unlocked(closeTable(false));
}

TableFileLock TAdsTable::CloseKeepingLock()
{
    return TableFileLock(closeTable(true));
}

// Closes the table; with `keepLock` the table file's descriptor stays open
// and is answered, holding the table's lock, else -1.
int TAdsTable::closeTable(bool keepLock)
{
    // Answers -1 for a table that is not open, so closing twice does no harm. A journal failure is
    // held back until files, indexes and fields are released, and is raised at the very end; the
    // table is closed either way.
    if (!Active())
        return -1;
    dropWordsAhead();
    proposals_.clear();
    try {
        EndBulkAppend();
    } catch (const EADSDatabaseError &) { // the trees left behind are built on their next use
    }
    spareSortMemory_.reset();
    QString journalFailure;
    int journalError = 0;
    try {
        finishJournal();
    } catch (const EADSDatabaseError &error) {
        journalFailure = error.text();
        journalError = error.systemError();
    }
    journal_.reset();
    journalTried_ = false;
    restartPass();
    // Trimming needs the mapped files and therefore comes before they are closed. After a failed
    // flush it is left out, since the journal still has to be written into these files by a later
    // open.
    if (file_.writable() && !damaged_ && journalFailure.isEmpty())
        trimSlack();
    unregisterTable(handle_);
    handle_ = 0;
    memo_.close();
    // Has to happen before file_.close(), which would otherwise close the descriptor and give up
    // the lock with it.
    const int kept = keepLock ? file_.releaseDescriptor() : -1;
    file_.close();
    path_.clear();
    state_ = State::Inactive;
    eof_ = true;
    fields_.clear();
    fieldIndex_.clear();
    indexes_.reset();
    indexDefs_.clear();
    indexProblem_.clear();
    indexName_.clear();
    orderSlot_ = -1;
    if (!journalFailure.isEmpty()) {
        // An exception leaves the caller no result to hold, so the kept descriptor is handed to an
        // owner that lives just until the throw.
        TableFileLock unlocked(kept);
        throw EADSDatabaseError(AE_WRITE_FAILED, journalFailure, journalError);
    }
    return kept;
}

// Growth reserves space in large steps; the last one to close a table gives back
// what no record uses. Only done while no other process has the table open.
void TAdsTable::trimSlack()
{
    // A shared open must first win the exclusive lock. Failing that means another process has the
    // table open, and the space is left to it.
    if (!exclusive_ && !file_.tryOpenLock(MappedFile::LockKind::Exclusive))
        return;
    // Read after the lock is won, so that records another process added shortly before count as
    // used.
    refreshCount();
    const std::uint64_t tableEnd = layout_.dataOffset + std::uint64_t(count_) * layout_.recordLength;
    trimZeroTail(file_, tableEnd, layout_.recordLength);
    if (memo_.isOpen() && memo_.writable()) {
        const auto header = memo::parseHeader(std::span<const std::uint8_t>(memo_.data(), memo_.mappedSize()),
                                              memo_.fileSize());
        // nextFreeBlock is the first block behind the last value, so its byte position is the end
        // of the used part: block 20 at 512 bytes a block gives 10240.
        if (header)
            trimZeroTail(memo_, std::uint64_t(header->nextFreeBlock) * header->blockSize, header->blockSize);
    }
}

// Brings count_ up to what the header says now, limited to records that can be reached through the
// mapping. Callers use it before relying on the end of the table, as other processes may have
// appended.
void TAdsTable::refreshCount()
{
    if (journal_) { // no other process writes; the journal wrote every record it counts
        count_ = readU32(file_.data() + layout::kRecordCount) + journal_->pendingRecords();
        return;
    }
    std::uint32_t count = readU32(file_.data() + layout::kRecordCount);
    std::uint64_t end = layout_.dataOffset + std::uint64_t(count) * layout_.recordLength;
    // The count can run ahead of the mapping when another process has grown the file; remapping
    // usually settles that. If not, only whole mapped records count: data from 400 on, 100 bytes
    // each and 1000 bytes mapped give 6, even if the header says 10.
    if (end > file_.mappedSize()) {
        file_.remap();
        const std::uint64_t available = (file_.mappedSize() - layout_.dataOffset) / layout_.recordLength;
        if (count > available)
            count = std::uint32_t(available);
    }
    count_ = count;
}

std::uint32_t TAdsTable::RecordCount()
{
    if (!Active())
        fail(AE_WRONG_STATE, QStringLiteral("die Tabelle ist nicht geöffnet."));
    refreshCount();
    return count_;
}

std::uint8_t TAdsTable::recordStatus(std::uint32_t index) const
{
    return recordAt(index)[0];
}

// A new pass over the table reads its windows from its own start.
void TAdsTable::restartPass()
{
    // An empty window also lifts the forward-only rule: fillWindow refuses a record before
    // windowFirst_ only while the window holds something.
    windowCount_ = 0;
    memoWindow_.restart();
    dropBehind_.restart();
}

// Reads the records from `first` on into the window, as many as fit and the
// file holds (records still in the append journal stay there). A pass moves
// forward: an earlier record is read through the mapping instead.
bool TAdsTable::fillWindow(std::uint32_t first) const
{
    const std::uint32_t inFile = journal_ ? journal_->baseRecord() : count_;
    if (first >= inFile || (windowCount_ > 0 && first < windowFirst_) || layout_.recordLength > kWindowBytes)
        return false;
    // Takes whole records only, and no more than the file still has: a window of 1000 bytes holds
    // 3 records of 300, or 2 when just 2 are left.
    const std::uint32_t records = std::min<std::uint32_t>(std::uint32_t(kWindowBytes / layout_.recordLength), inFile - first);
    window_.resize(kWindowBytes);
    // The read overwrites the buffer, so the window is declared empty first. If the read fails, no
    // half-replaced record can be taken for a valid one.
    windowCount_ = 0;
    dropBehind_.passed(file_.fd(), layout_.dataOffset + std::uint64_t(first) * layout_.recordLength);
    if (!readRecords(first, records, window_.data()))
        return false;
    windowFirst_ = first;
    windowCount_ = records;
    return true;
}

// Copies `count` records of the file from `first` on into `out` with one pread.
bool TAdsTable::readRecords(std::uint32_t first, std::uint32_t count, std::uint8_t *out) const
{
    return readFully(file_.fd(), out, std::size_t(count) * layout_.recordLength,
                     layout_.dataOffset + std::uint64_t(first) * layout_.recordLength);
}

// The header is read again only when the known end is reached, which keeps single steps cheap and
// still finds new records: at recno_ 10 with count_ 10, two records added elsewhere make count_ 12
// and the pass goes on.
void TAdsTable::updateEof()
{
    if (recno_ >= count_)
        refreshCount();
    eof_ = recno_ >= count_;
}

// Serves First and Next in record order; GoTo does not use it and can land on a deleted record.
// updateEof after each step ends the loop when the table closes with deleted records.
void TAdsTable::skipDeleted()
{
    if (engineSettings().showDeleted)
        return;
    while (!eof_ && recordStatus(recno_) == layout::kStatusDeleted) {
        ++recno_;
        updateEof();
    }
}

void TAdsTable::First()
{
    if (!Active())
        fail(AE_WRONG_STATE, QStringLiteral("die Tabelle ist nicht geöffnet."));
    // Moving drops a record that was being built and not posted. Next and GoTo do the same.
    Cancel();
    refreshCount();
    restartPass();
    if (orderSlot_ >= 0) {
        orderedFirst();
        return;
    }
    recno_ = 0;
    updateEof();
    skipDeleted();
}

void TAdsTable::Next()
{
    Cancel();
    if (eof_)
        return;
    if (orderSlot_ >= 0) {
        orderedNext();
        return;
    }
    // Reports the record being left, before the position changes.
    file_.noteTouched(layout_.recordLength);
    ++recno_;
    updateEof();
    if (!eof_ && !exclusive_) { // an exclusive pass reads through its window
        const std::uint64_t offset = layout_.dataOffset + std::uint64_t(recno_) * layout_.recordLength;
        file_.prepare(offset, layout_.recordLength, false);
        file_.prefetchAhead(offset);
    }
    skipDeleted();
}

// Record numbers count from 1, recno_ from 0, so record 1 is position 0. An invalid number raises
// before the position is touched, so the old record stays current.
void TAdsTable::GoTo(std::uint32_t recordNumber)
{
    Cancel();
    refreshCount();
    if (recordNumber < 1 || recordNumber > count_)
        fail(AE_NO_CURRENT_RECORD, QStringLiteral("es gibt keinen Datensatz %1 (die Tabelle hat %2).")
                                       .arg(recordNumber).arg(count_));
    recno_ = recordNumber - 1;
    eof_ = false;
    if (orderSlot_ >= 0)
        orderedPlaceAt(recno_);
}

void TAdsTable::failNoCurrentRecord() const
{
    fail(AE_NO_CURRENT_RECORD, QStringLiteral("es gibt keinen aktuellen Datensatz."));
}

void TAdsTable::failRecordStatus(std::uint8_t status) const
{
    fail(AE_CORRUPT_RECORD, QStringLiteral("Datensatz %1 hat den ungültigen Status %2.").arg(recno_ + 1).arg(status));
}

// Any status other than live or deleted is reported as a corrupt record. skipDeleted passes over
// deleted ones alone, so a record with an unknown status still becomes current and is noticed
// here.
bool TAdsTable::IsDeleted() const
{
    const std::uint8_t status = currentRecord()[0];
    if (status != layout::kStatusLive && status != layout::kStatusDeleted)
        failRecordStatus(status);
    return status == layout::kStatusDeleted;
}

std::uint8_t *TAdsTable::insertFieldBytes(int index)
{
    return insertBuffer_.data() + layout_.fields[std::size_t(index)].offset;
}

// While a record is being built, the answer is a view of the pending string, which the next change
// of that field makes invalid. Otherwise the stored reference, a block and a length of 4 bytes
// each, is looked up in the journal and then in the memo file. Block 0 stands for no value.
std::span<const std::uint8_t> TAdsTable::memoBytes(int index) const
{
    if (state_ == State::Insert) {
        const std::string &pending = pendingMemos_[std::size_t(index)];
        return {reinterpret_cast<const std::uint8_t *>(pending.data()), pending.size()};
    }
    const std::uint8_t *reference = fieldBytes(index);
    const std::uint32_t block = readU32(reference);
    const std::uint32_t length = readU32(reference + 4);
    if (block == 0)
        return {};
    if (!memo_.isOpen())
        failField(index, memoProblem_);
    // A record still in the journal may name a block whose value has not reached the memo file, so
    // the journal is asked first.
    if (journal_) {
        if (const auto value = journal_->memoValue(block, length))
            return *value;
    }
    // The first round uses the mapping as it is, the second a fresh one. A reference that fails in
    // both is reported as broken.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const std::span<const std::uint8_t> file(memo_.data(), memo_.mappedSize());
        if (const auto header = memo::parseHeader(file, file.size())) {
            // An exclusive open tries its own window first and falls back to the mapping when the
            // window has no answer.
            if (exclusive_) {
                if (const auto value = memoWindow_.value(memo_.fd(), *header, block, length))
                    return *value;
            }
            if (const auto value = memo::valueAt(file, *header, block, length)) {
                memo_.prepare(std::uint64_t(block) * header->blockSize, length, false);
                memo_.prefetchAhead(std::uint64_t(block) * header->blockSize);
                memo_.noteTouched(length);
                return *value;
            }
        }
        memo_.remap(); // another process may have grown the file
    }
    failField(index, QStringLiteral("der Memoverweis (Block %1, %2 Bytes) zeigt nicht auf einen Wert der Memodatei")
                         .arg(block).arg(length));
}

// A file that is writable may still be damaged; both must be ruled out before Append or Delete
// goes on.
void TAdsTable::ensureWritable() const
{
    if (!file_.writable()) {
        const int error = file_.writeError();
        if (readOnly_ || error == 0)
            fail(AE_WRITE_FAILED, QStringLiteral("die Tabelle ist nur zum Lesen geöffnet."));
        fail(AE_WRITE_FAILED, QStringLiteral("die Datei %1 kann nicht geschrieben werden (%2).")
                                  .arg(path_, systemError(error)), error);
    }
    if (damaged_)
        fail(AE_TABLE_DAMAGED, QStringLiteral("die Datei ist kürzer, als ihr Kopf angibt; sie wird nicht verändert."));
}

void TAdsTable::requireInsert() const
{
    if (state_ != State::Insert)
        fail(AE_WRONG_STATE, QStringLiteral("Werte können nur nach dem Anfügen eines Datensatzes gesetzt werden."));
}

// Nothing reaches the files before Post. Calling it again while a record is being built starts
// over with an empty one, and recno_ stays where it was, so Cancel returns to the record that was
// current.
void TAdsTable::Append()
{
    if (!Active())
        fail(AE_WRONG_STATE, QStringLiteral("die Tabelle ist nicht geöffnet."));
    ensureWritable();
    insertBuffer_ = nullRecord_;
    for (const int index : memoFields_)
        pendingMemos_[std::size_t(index)].clear();
    std::fill(autoIncSet_.begin(), autoIncSet_.end(), 0);
    state_ = State::Insert;
}

void TAdsTable::Cancel()
{
    if (state_ == State::Insert)
        state_ = State::Browse;
}

void TAdsTable::Post()
{
    requireInsert();
    {
        // Held from reading the count to updating the indexes. Otherwise two processes could pick
        // the same record place, draw the same number or both pass the check for unique keys.
        WriteLockGuard lock(file_, !exclusive_);
        // Must precede refreshCount, which counts differently once a journal runs.
        startJournal();
        refreshCount();
        // Comes before the key check, because a key may contain the number assigned here.
        assignAutoIncValues();
        // Without index definitions an exclusive open has no key to check, and
        // no other process can add a tag while it holds the table.
        if (!exclusive_ || !indexDefs_.empty())
            checkUniqueKeys();
        // Memos go first, since they fill in the references inside the record, and a record must
        // not become visible before the values it names.
        writeMemos();
        appendRecord();
        indexAppendedRecords();
    }
    // Reached only on success. If a step above raises, the state stays Insert, so the caller can
    // correct the values and post again, or cancel.
    state_ = State::Browse;
    recno_ = count_ - 1;
    eof_ = false;
    if (orderSlot_ >= 0)
        orderedPlaceAt(recno_);
}

void TAdsTable::assignAutoIncValues()
{
    if (autoIncFields_.empty())
        return;
    std::int64_t next = readI64(file_.data() + layout::kNextAutoInc);
    // All fields without a number of their own share the counter's starting value. With the
    // counter at 7, one open field and another set to 20, the open one gets 7, the other raises
    // `next` to 21, and 21 is stored.
    const std::int64_t first = next;
    for (const int index : autoIncFields_) {
        const std::size_t i = std::size_t(index);
        const FieldDesc &field = layout_.fields[i];
        std::uint8_t *p = insertBuffer_.data() + field.offset;
        if (autoIncSet_[i]) {
            // Numbers are signed 32-bit values, and the maximum only ever raises the counter: a
            // given -5 leaves it unchanged.
            next = std::max<std::int64_t>(next, std::int64_t(std::int32_t(readU32(p))) + 1);
            continue;
        }
        // The counter is 64 bits wide, the field 32. After 2147483647 is handed out the counter
        // stands one higher, and the next record that needs a number fails here; records bringing
        // their own still pass.
        if (first > std::numeric_limits<std::int32_t>::max() || first < 0)
            fail(AE_INVALID_VALUE, QStringLiteral("der Zähler des Autoinkrement-Feldes %1 ist erschöpft.").arg(field.qname));
        writeU32(p, std::uint32_t(first));
        next = std::max(next, first + 1);
    }
    // Written only when it changed. If a later step of Post fails, the counter stays raised, so
    // numbers can have gaps.
    if (next != readI64(file_.data() + layout::kNextAutoInc))
        writeI64(file_.data() + layout::kNextAutoInc, next);
}

void TAdsTable::writeMemos()
{
    for (const int index : memoFields_) {
        const std::size_t i = std::size_t(index);
        const FieldDesc &field = layout_.fields[i];
        std::uint8_t *reference = insertBuffer_.data() + field.offset;
        const std::string &value = pendingMemos_[i];
        // An all-zero reference is the stored form of an empty value, which memoBytes recognises
        // by block 0.
        std::memset(reference, 0, kMemoReferenceSize);
        if (value.empty())
            continue;
        if (!memo_.isOpen())
            fail(AE_CORRUPT_MEMO, QStringLiteral("Feld %1: %2.").arg(field.qname, memoProblem_));
        // Keeps the length within the 32 bits a reference has for it; the limit lies 16 bytes
        // below 4 GiB.
        if (value.size() > 0xFFFFFFF0u)
            failField(int(i), QStringLiteral("der Wert ist größer als 4 GiB"));
        if (!journal_ || !writeMemoToJournal(value, reference))
            writeMemoValue(value, reference);
    }
}

// Puts a memo value into the journal; false when it is larger than the
// journal's memo area (the journal is then empty and the value goes straight
// into the memo file).
bool TAdsTable::writeMemoToJournal(const std::string &value, std::uint8_t *reference)
{
    const std::uint32_t length = std::uint32_t(value.size());
    std::uint32_t block = 0;
    bool fits = false;
    std::uint8_t *entry = journal_->memoSpace(length, block, fits);
    if (!entry) {
        // Done even when the value can never fit: the values waiting in the journal then reach the
        // memo file before this one is written behind them. `fits` says whether a second try in
        // the emptied journal is worthwhile.
        flushJournal();
        if (fits)
            entry = journal_->memoSpace(length, block, fits);
    }
    if (!entry)
        return false;
    memo::encodeEntryHeader(entry, length);
    std::memcpy(entry + memo::kEntryHeaderSize, value.data(), length);
    writeU32(reference, block);
    writeU32(reference + 4, length);
    return true;
}

// Appends the value at the next free block and then moves that mark. Without a journal the
// caller's write lock keeps other processes from choosing the same block.
void TAdsTable::writeMemoValue(const std::string &value, std::uint8_t *reference)
{
    auto header = memo::parseHeader(std::span<const std::uint8_t>(memo_.data(), memo_.mappedSize()),
                                    memo_.mappedSize());
    if (!header && memo_.remap()) // another process may have grown the file
        header = memo::parseHeader(std::span<const std::uint8_t>(memo_.data(), memo_.mappedSize()),
                                   memo_.mappedSize());
    if (!header)
        fail(AE_CORRUPT_MEMO, QStringLiteral("der Kopf der Memodatei ist beschädigt."));
    const std::uint32_t length = std::uint32_t(value.size());
    const std::uint64_t block = header->nextFreeBlock;
    const std::uint64_t next = block + memo::blocksFor(length, header->blockSize);
    // Block numbers are stored in 32 bits, so the mark behind the new value has to fit as well.
    // Checked before the file grows.
    if (next > 0xFFFFFFFFu)
        fail(AE_WRITE_FAILED, QStringLiteral("die Memodatei ist voll."));
    if (const int error = memo_.reserve(next * header->blockSize); error != 0)
        fail(AE_WRITE_FAILED, QStringLiteral("die Memodatei kann nicht wachsen (%1).").arg(systemError(error)), error);
    memo_.prepare(block * header->blockSize, memo::kEntryHeaderSize + length, true);
    // The address is worked out after reserve, because growing a mapped file can move its mapping.
    std::uint8_t *entry = memo_.data() + block * header->blockSize;
    memo::encodeEntryHeader(entry, length);
    std::memcpy(entry + memo::kEntryHeaderSize, value.data(), length);
    memo_.noteTouched(length);
    // The value must be complete before the mark passes it. If the process ends in between, the
    // blocks still count as free and the next value overwrites them.
    std::atomic_thread_fence(std::memory_order_release);
    writeU32(memo_.data() + memo::kNextFreeBlock, std::uint32_t(next));
    writeU32(reference, std::uint32_t(block));
    writeU32(reference + 4, length);
    // The journal hands out block numbers itself and must continue behind the value just written,
    // or it would give the same blocks away again.
    if (journal_)
        journal_->skipMemoTo(std::uint32_t(next));
}

void TAdsTable::appendRecord()
{
    if (count_ == 0xFFFFFFFFu)
        fail(AE_WRITE_FAILED, QStringLiteral("die Tabelle hat die größte mögliche Satzanzahl erreicht."));
    if (journal_) {
        std::uint8_t *slot = journal_->nextRecordSlot();
        // No slot means the journal is full; writing it out makes room, so the second request
        // starts with an empty one.
        if (!slot) {
            flushJournal();
            slot = journal_->nextRecordSlot();
        }
        std::memcpy(slot, insertBuffer_.data(), layout_.recordLength);
        // Follows the copy, so that a record is counted by the journal only once its bytes are
        // there.
        journal_->commit();
        ++count_;
        return;
    }
    const std::uint64_t offset = layout_.dataOffset + std::uint64_t(count_) * layout_.recordLength;
    if (const int error = file_.reserve(offset + layout_.recordLength); error != 0)
        fail(AE_WRITE_FAILED, QStringLiteral("die Datei kann nicht wachsen (%1).").arg(systemError(error)), error);
    file_.prepare(offset, layout_.recordLength, true);
    std::memcpy(file_.data() + offset, insertBuffer_.data(), layout_.recordLength);
    file_.noteTouched(layout_.recordLength);
    // Until the count is stored the record is invisible. A writer that stops just before leaves it
    // behind the count, where RecordsBehindCount can find it.
    ++count_;
    storeCount(file_.data(), count_);
}

void TAdsTable::Delete()
{
    // A record that was never posted has nothing to mark, so deleting it is the same as
    // cancelling.
    if (state_ == State::Insert) {
        Cancel();
        return;
    }
    // Called for its check alone: it raises when there is no current record.
    currentRecord();
    ensureWritable();
    WriteLockGuard lock(file_, !exclusive_);
    // Records from baseRecord() on are still in the journal and are marked there: with base 100,
    // position 105 is its record 5. Older ones are marked in the mapped file. The record keeps its
    // place and number either way.
    if (journal_ && recno_ >= journal_->baseRecord()) {
        journal_->record(recno_ - journal_->baseRecord())[0] = layout::kStatusDeleted;
        return;
    }
    mappedRecord(recno_)[0] = layout::kStatusDeleted;
    // The window holds a copy that would otherwise go on showing the record as live. One unsigned
    // comparison covers both ends: with a window of 50 records from 100 on, position 120 gives 20
    // and matches, while position 90 wraps to a huge number and does not.
    if (recno_ - windowFirst_ < windowCount_)
        window_[std::size_t(recno_ - windowFirst_) * layout_.recordLength] = layout::kStatusDeleted;
}

void TAdsTable::failFieldIndex(int index) const
{
    fail(AE_FIELD_NOT_FOUND, QStringLiteral("es gibt kein Feld mit der Nummer %1.").arg(index));
}

// Answers null for an unknown name; FieldByName raises instead. The pointer leads into fields_,
// which closing the table clears, so it must not be kept beyond that.
TAdsField *TAdsTable::FindField(const QString &name)
{
    const auto it = fieldIndex_.constFind(name.toUpper());
    return it == fieldIndex_.constEnd() ? nullptr : &fields_[std::size_t(*it)];
}

TAdsField &TAdsTable::FieldByName(const QString &name)
{
    TAdsField *field = FindField(name);
    if (!field)
        fail(AE_FIELD_NOT_FOUND, QStringLiteral("das Feld %1 gibt es nicht.").arg(name));
    return *field;
}

std::int64_t TAdsTable::NextAutoIncValue() const
{
    return Active() ? readI64(file_.data() + layout::kNextAutoInc) : 0;
}

// Unlike RecordCount, this is not limited to what the file can hold. In a damaged table the two
// differ, for instance 15 here against 12 there.
std::uint32_t TAdsTable::HeaderRecordCount() const
{
    if (!Active())
        return 0;
    return readU32(file_.data() + layout::kRecordCount) + (journal_ ? journal_->pendingRecords() : 0);
}

std::uint32_t TAdsTable::RecordsBehindCount() const
{
    if (!Active())
        return 0;
    const std::uint64_t end = std::min<std::uint64_t>(file_.fileSize(), file_.mappedSize());
    std::uint32_t found = 0;
    // Steps through whole records behind the counted ones. With data from 400 on, 100 bytes a
    // record, a count of 3 and 1000 bytes, it looks at 700, 800 and 900. Only a known status byte
    // counts as a record.
    for (std::uint64_t at = layout_.dataOffset + std::uint64_t(HeaderRecordCount()) * layout_.recordLength;
         at + layout_.recordLength <= end; at += layout_.recordLength) {
        const std::uint8_t status = file_.data()[at];
        if (status == layout::kStatusLive || status == layout::kStatusDeleted)
            ++found;
    }
    return found;
}

// Nothing stores this number, so the status of each record is read, which takes a full pass over a
// large table.
std::uint32_t TAdsTable::DeletedCount()
{
    refreshCount();
    std::uint32_t deleted = 0;
    for (std::uint32_t i = 0; i < count_; ++i)
        deleted += recordStatus(i) == layout::kStatusDeleted;
    return deleted;
}

} // namespace ads
