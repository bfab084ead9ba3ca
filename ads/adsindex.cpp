#include "ads/adsindex.h"

#include "ads/ace.h"
#include "ads/adscodec.h"
#include "ads/adserror.h"
#include "ads/adsindexfile.h"
#include "common/core/win1252.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <set>

namespace ads {


namespace {

constexpr std::uint32_t kIndexHandleBit = 0x80000000u;
constexpr int kSlotBits = 12;

ADSHANDLE indexHandle(ADSHANDLE table, int slot)
{
    return kIndexHandleBit | (table << kSlotBits) | ADSHANDLE(slot + 1);
}

struct IndexRef {
    TAdsTable *table;
    int slot;
    const index::TagDef &def() const { return table->TagDefs()[std::size_t(slot)]; }
};

IndexRef indexForHandle(ADSHANDLE handle)
{
    const int slot = int(handle & ((1u << kSlotBits) - 1)) - 1;
    if (!(handle & kIndexHandleBit) || slot < 0)
        throw EADSDatabaseError(AE_INVALID_HANDLE, QStringLiteral("Ungültiges Indexhandle %1.").arg(handle));
    TAdsTable &table = AdsTableForHandle((handle & ~kIndexHandleBit) >> kSlotBits);
    if (slot >= int(table.TagDefs().size()))
        throw EADSDatabaseError(AE_INVALID_HANDLE, QStringLiteral("Ungültiges Indexhandle %1.").arg(handle));
    return {&table, slot};
}

std::uint32_t effectivePageSize(std::uint32_t pageSize)
{
    return pageSize == 0 ? ADS_DEFAULT_INDEX_PAGE_SIZE : pageSize;
}

} // namespace

// --- TAdsTable: definitions, keys, order and search -------------------------

const std::vector<index::TagDef> &TAdsTable::TagDefs() const
{
    static const std::vector<index::TagDef> none;
    return indexes_ ? indexes_->defs : none;
}

const AdsIndexDef &TAdsTable::IndexDefs(int index) const
{
    if (index < 0 || index >= IndexDefCount())
        fail(AE_TAG_NOT_FOUND, QStringLiteral("es gibt keine Indexdefinition mit der Nummer %1.").arg(index));
    return indexDefs_[std::size_t(index)];
}

void TAdsTable::loadIndexes()
{
    indexes_ = std::make_unique<index::IndexState>();
    indexDefs_.clear();
    indexProblem_.clear();
    QFile file(IndexFileName());
    if (!file.exists())
        return;
    indexes_->fileStamp = QFileInfo(file).lastModified().toMSecsSinceEpoch();
    if (!file.open(QIODevice::ReadOnly)) {
        indexProblem_ = QStringLiteral("die Indexdatei %1 kann nicht gelesen werden").arg(IndexFileName());
        return;
    }
    const QByteArray bytes = file.readAll();
    try {
        indexes_->defs = index::decode(std::span(reinterpret_cast<const std::uint8_t *>(bytes.constData()),
                                                 std::size_t(bytes.size())));
    } catch (const index::BadIndexFile &bad) {
        indexProblem_ = QStringLiteral("die Indexdatei %1 ist beschädigt: %2").arg(IndexFileName(), bad.reason);
        return;
    }
    indexes_->tags.resize(indexes_->defs.size());
    indexes_->fts.resize(indexes_->defs.size());
    for (const index::TagDef &def : indexes_->defs)
        indexDefs_.push_back({def.name, def.expression, bool(def.options & ADS_UNIQUE),
                              bool(def.options & ADS_DESCENDING), def.fullText});
}

void TAdsTable::RefreshIndexDefs()
{
    if (!Active())
        fail(AE_WRONG_STATE, QStringLiteral("die Tabelle ist nicht geöffnet."));
    const QString order = indexName_;
    loadIndexes();
    orderSlot_ = -1;
    indexName_.clear();
    if (!order.isEmpty() && indexProblem_.isEmpty())
        SetIndexName(order);
}

int TAdsTable::TagSlot(const QString &tag) const
{
    if (!indexProblem_.isEmpty())
        fail(AE_INVALID_INDEX, QStringLiteral("der Index %1 ist nicht verfügbar: %2.").arg(tag, indexProblem_));
    const std::vector<index::TagDef> &defs = TagDefs();
    for (std::size_t i = 0; i < defs.size(); ++i)
        if (defs[i].name.compare(tag, Qt::CaseInsensitive) == 0)
            return int(i);
    fail(AE_TAG_NOT_FOUND, QStringLiteral("es gibt keinen Index namens \"%1\".").arg(tag));
}

AdsValue TAdsTable::storedValue(std::uint32_t record, int field)
{
    const FieldDesc &desc = layout_.fields[std::size_t(field)];
    try {
        if (!isMemoType(desc.type))
            return codec::readValue(desc, file_.data() + layout_.dataOffset + std::uint64_t(record) * layout_.recordLength
                                              + desc.offset);
        const State state = state_;
        const std::uint32_t recno = recno_;
        const bool eof = eof_;
        state_ = State::Browse;
        recno_ = record;
        eof_ = false;
        AdsValue value;
        try {
            value = fields_[std::size_t(field)].Value();
        } catch (const EADSDatabaseError &) {
        }
        state_ = state;
        recno_ = recno;
        eof_ = eof;
        return value;
    } catch (const codec::BadFieldValue &) {
        return {};
    }
}

void TAdsTable::extendKeys(int slot)
{
    refreshCount();
    index::IndexState &state = *indexes_;
    const index::TagDef &def = state.defs[std::size_t(slot)];
    if (def.fullText) {
        auto &fts = state.fts[std::size_t(slot)];
        if (!fts) {
            fts = std::make_unique<index::FtsKeys>();
            fts->def = def;
            fts->field = FindField(def.fts.field) ? FindField(def.fts.field)->Index() : -1;
        }
        for (std::uint32_t r = fts->built; r < count_ && fts->field >= 0; ++r)
            fts->addWords(r, storedValue(r, fts->field).bytes());
        fts->built = count_;
        return;
    }
    auto &tag = state.tags[std::size_t(slot)];
    if (!tag) {
        auto keys = std::make_unique<index::TagKeys>();
        keys->def = def;
        keys->key = expr::Expression::parse(def.expression, layout_.fields, QStringLiteral("Indexausdruck"));
        keys->keyLength = int(keys->key.key(expr::Value{keys->key.type(), {}, 0, 0, false}).size());
        QString condition = def.condition;
        if (!def.whileClause.isEmpty())
            condition = condition.isEmpty() ? def.whileClause
                                            : QStringLiteral("(%1) .AND. (%2)").arg(condition, def.whileClause);
        if (!condition.isEmpty()) {
            keys->condition = expr::Expression::parse(condition, layout_.fields, QStringLiteral("Bedingung"));
            keys->hasCondition = true;
        }
        tag = std::move(keys);
    }
    index::TagKeys &keys = *tag;
    if (keys.built >= count_)
        return;
    keys.keys.reserve(std::size_t(count_) * std::size_t(keys.keyLength));
    const auto firstNew = keys.built;
    std::vector<std::uint32_t> added;
    for (std::uint32_t r = keys.built; r < count_; ++r) {
        const expr::FieldSource source = [this, r](int field) { return storedValue(r, field); };
        const bool passes = !keys.hasCondition || keys.condition.evaluate(source).logical;
        std::string key = keys.key.key(source);
        key.resize(std::size_t(keys.keyLength), ' ');
        keys.keys.append(key);
        keys.present.push_back(passes);
        if (passes)
            added.push_back(r);
    }
    keys.built = count_;
    const auto less = [&keys](std::uint32_t a, std::uint32_t b) {
        const int c = keys.keyOf(a).compare(keys.keyOf(b));
        return c < 0 || (c == 0 && a < b);
    };
    if (added.size() > 1)
        std::sort(added.begin(), added.end(), less);
    const std::size_t middle = keys.order.size();
    keys.order.insert(keys.order.end(), added.begin(), added.end());
    if (firstNew > 0)
        std::inplace_merge(keys.order.begin(), keys.order.begin() + std::ptrdiff_t(middle), keys.order.end(), less);
}

std::uint32_t TAdsTable::orderLength(int slot)
{
    extendKeys(slot);
    return std::uint32_t(indexes_->tags[std::size_t(slot)]->order.size());
}

std::uint32_t TAdsTable::recordAtOrder(int slot, std::size_t position)
{
    const index::TagKeys &keys = *indexes_->tags[std::size_t(slot)];
    const bool descending = keys.def.options & ADS_DESCENDING;
    return keys.order[descending ? keys.order.size() - 1 - position : position];
}

bool TAdsTable::orderedMoveTo(std::size_t position)
{
    const std::uint32_t length = orderLength(orderSlot_);
    for (orderPos_ = position; orderPos_ < length; ++orderPos_) {
        recno_ = recordAtOrder(orderSlot_, orderPos_);
        if (engineSettings().showDeleted || recordStatus(recno_) != layout::kStatusDeleted) {
            eof_ = false;
            return true;
        }
    }
    eof_ = true;
    recno_ = count_;
    return false;
}

void TAdsTable::SetIndexName(const QString &tag)
{
    if (!Active())
        fail(AE_WRONG_STATE, QStringLiteral("die Tabelle ist nicht geöffnet."));
    if (tag.isEmpty()) {
        orderSlot_ = -1;
        indexName_.clear();
        First();
        return;
    }
    const int slot = TagSlot(tag);
    if (TagDefs()[std::size_t(slot)].fullText)
        fail(AE_INVALID_INDEX, QStringLiteral("der Volltextindex %1 legt keine Reihenfolge fest.").arg(tag));
    extendKeys(slot);
    orderSlot_ = slot;
    indexName_ = TagDefs()[std::size_t(slot)].name;
    First();
}

bool TAdsTable::Seek(const QString &key)
{
    if (orderSlot_ < 0)
        fail(AE_WRONG_STATE, QStringLiteral("zum Suchen muss ein Index gewählt sein."));
    Cancel();
    extendKeys(orderSlot_);
    const index::TagKeys &keys = *indexes_->tags[std::size_t(orderSlot_)];
    std::string wanted = keys.key.searchKey(key);
    if (keys.key.type() == expr::Type::String && keys.def.expression.contains(QLatin1String("UPPER"), Qt::CaseInsensitive))
        for (char &c : wanted)
            c = char(common::win1252UpperTable()[std::uint8_t(c)]);
    wanted.resize(std::min(wanted.size(), std::size_t(keys.keyLength)));
    const bool descending = keys.def.options & ADS_DESCENDING;
    std::size_t position = keys.lowerBound(wanted);
    if (descending) {
        // The first match in descending order is the last equal key in ascending order.
        std::size_t end = position;
        while (end < keys.order.size() && keys.keyOf(keys.order[end]).substr(0, wanted.size()) == wanted)
            ++end;
        position = end == position ? keys.order.size() : keys.order.size() - end;
    }
    for (; position < keys.order.size(); ++position) {
        const std::uint32_t record = recordAtOrder(orderSlot_, position);
        if (keys.keyOf(record).substr(0, wanted.size()) != wanted)
            break;
        if (engineSettings().showDeleted || recordStatus(record) != layout::kStatusDeleted) {
            orderPos_ = position;
            recno_ = record;
            eof_ = false;
            return true;
        }
    }
    eof_ = true;
    recno_ = count_;
    return false;
}

void TAdsTable::checkUniqueKeys()
{
    if (!indexes_)
        return;
    // Another process may have added a unique tag since the file was read.
    const QFileInfo info(IndexFileName());
    const qint64 stamp = info.exists() ? info.lastModified().toMSecsSinceEpoch() : -1;
    if (stamp != indexes_->fileStamp && stamp != -1)
        loadIndexes();
    for (std::size_t slot = 0; slot < indexes_->defs.size(); ++slot) {
        const index::TagDef &def = indexes_->defs[slot];
        if (def.fullText || !(def.options & ADS_UNIQUE))
            continue;
        extendKeys(int(slot));
        const index::TagKeys &keys = *indexes_->tags[slot];
        const expr::FieldSource source = [this](int field) {
            return isMemoType(layout_.fields[std::size_t(field)].type) ? AdsValue() : fields_[std::size_t(field)].Value();
        };
        if (keys.hasCondition && !keys.condition.evaluate(source).logical)
            continue;
        std::string key = keys.key.key(source);
        key.resize(std::size_t(keys.keyLength), ' ');
        for (std::size_t i = keys.lowerBound(key); i < keys.order.size() && keys.keyOf(keys.order[i]) == key; ++i) {
            if (recordStatus(keys.order[i]) != layout::kStatusDeleted)
                fail(AE_DUPLICATE_KEY, QStringLiteral("der Schlüssel \"%1\" steht im eindeutigen Index %2 schon in Datensatz %3.")
                                           .arg(common::fromWin1252(key).trimmed(), def.name)
                                           .arg(keys.order[i] + 1));
        }
    }
}

void TAdsTable::CreateIndex(const index::TagDef &definition)
{
    if (!Active())
        fail(AE_WRONG_STATE, QStringLiteral("die Tabelle ist nicht geöffnet."));
    ensureWritable();
    const auto refuse = [this, &definition](const QString &why) {
        fail(AE_INVALID_INDEX, QStringLiteral("der Index %1 kann nicht angelegt werden: %2").arg(definition.name, why));
    };
    if (!indexProblem_.isEmpty())
        refuse(indexProblem_);
    index::TagDef def = definition;
    def.pageSize = effectivePageSize(def.pageSize);
    if (def.fullText)
        def.fts.pageSize = def.pageSize;
    if (def.name.isEmpty() || def.name.size() > 128)
        refuse(QStringLiteral("der Name muss 1 bis 128 Zeichen lang sein."));
    if (def.pageSize < ADS_MIN_INDEX_PAGE_SIZE || def.pageSize > ADS_MAX_INDEX_PAGE_SIZE)
        refuse(QStringLiteral("die Seitengröße %1 liegt nicht zwischen 512 und 8192.").arg(def.pageSize));
    if (!def.fullText && def.expression.size() > ADS_MAX_INDEX_EXPR_LEN)
        refuse(QStringLiteral("der Ausdruck ist länger als %1 Zeichen.").arg(ADS_MAX_INDEX_EXPR_LEN));
    if (def.fullText) {
        const TAdsField *field = FindField(def.fts.field);
        if (!field)
            refuse(QStringLiteral("es gibt kein Feld %1.").arg(def.fts.field));
        const FieldType type = field->NativeType();
        if (!isCharacterType(type) && type != FieldType::Memo)
            refuse(QStringLiteral("das Feld %1 ist kein Text- oder Memofeld.").arg(def.fts.field));
        if (def.fts.minWordLength < 1 || def.fts.maxWordLength < def.fts.minWordLength)
            refuse(QStringLiteral("die Wortlängen %1 bis %2 sind ungültig.").arg(def.fts.minWordLength).arg(def.fts.maxWordLength));
    }
    def.options &= ADS_UNIQUE | ADS_DESCENDING;
    WriteLockGuard lock(file_, !exclusive_);
    loadIndexes(); // another process may have added indexes meanwhile
    if (!indexProblem_.isEmpty())
        refuse(indexProblem_);
    for (const index::TagDef &existing : indexes_->defs)
        if (existing.name.compare(def.name, Qt::CaseInsensitive) == 0)
            refuse(QStringLiteral("es gibt schon einen Index dieses Namens."));
    if (def.fileName.isEmpty())
        def.options |= ADS_COMPOUND;

    indexes_->defs.push_back(def);
    indexes_->tags.emplace_back();
    indexes_->fts.emplace_back();
    const int slot = int(indexes_->defs.size()) - 1;
    try {
        extendKeys(slot);
        if (!def.fullText)
            checkNewTag(slot);
        const int error = index::writeAtomically(IndexFileName(), index::encode(indexes_->defs));
        if (error != 0)
            refuse(QStringLiteral("die Indexdatei kann nicht geschrieben werden (%1).").arg(QString::fromLocal8Bit(std::strerror(error))));
    } catch (...) {
        loadIndexes();
        throw;
    }
    indexDefs_.push_back({def.name, def.expression, bool(def.options & ADS_UNIQUE), bool(def.options & ADS_DESCENDING),
                          def.fullText});
}

void TAdsTable::checkNewTag(int slot)
{
    const index::TagKeys &keys = *indexes_->tags[std::size_t(slot)];
    const int limit = index::maxKeyLength(keys.def.pageSize);
    if (keys.keyLength > limit)
        fail(AE_INVALID_INDEX, QStringLiteral("Indexausdruck \"%1\": der Schlüssel ist %2 Bytes lang, eine Indexseite von "
                                              "%3 Bytes fasst höchstens %4 an Position 1.")
                                   .arg(keys.def.expression).arg(keys.keyLength).arg(keys.def.pageSize).arg(limit));
    if (!(keys.def.options & ADS_UNIQUE))
        return;
    std::uint32_t previous = 0;
    bool havePrevious = false;
    for (const std::uint32_t record : keys.order) {
        if (recordStatus(record) == layout::kStatusDeleted)
            continue;
        if (havePrevious && keys.keyOf(previous) == keys.keyOf(record))
            fail(AE_DUPLICATE_KEY, QStringLiteral("der eindeutige Index %1 kann nicht angelegt werden: der Schlüssel \"%2\" "
                                                  "steht in den Datensätzen %3 und %4.")
                                       .arg(keys.def.name, common::fromWin1252(keys.keyOf(record)).trimmed())
                                       .arg(previous + 1).arg(record + 1));
        previous = record;
        havePrevious = true;
    }
}

namespace {

// A full-text query: words (a trailing * matches as prefix), AND, OR, NOT and
// parentheses; two words side by side mean AND.
class FtsQuery {
public:
    FtsQuery(const index::FtsKeys &keys, const QString &query, std::uint32_t records)
        : keys_(keys), records_(records)
    {
        QString current;
        for (const QChar c : query) {
            if (c == u'(' || c == u')' || c.isSpace()) {
                if (!current.isEmpty())
                    tokens_.push_back(current);
                current.clear();
                if (!c.isSpace())
                    tokens_.push_back(QString(c));
            } else {
                current += c;
            }
        }
        if (!current.isEmpty())
            tokens_.push_back(current);
    }

    std::vector<std::uint32_t> run(const QString &text)
    {
        std::vector<std::uint32_t> result = parseOr();
        if (pos_ < tokens_.size())
            throw EADSDatabaseError(AE_INVALID_ARGUMENT, QStringLiteral("Suchanfrage \"%1\": unerwartetes \"%2\".")
                                                             .arg(text, tokens_[pos_]));
        return result;
    }

private:
    using Set = std::vector<std::uint32_t>;
    bool peek(const char *word) const
    {
        return pos_ < tokens_.size() && tokens_[pos_].compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
    }

    Set parseOr()
    {
        Set left = parseAnd();
        while (peek("OR")) {
            ++pos_;
            const Set right = parseAnd();
            Set merged;
            std::set_union(left.begin(), left.end(), right.begin(), right.end(), std::back_inserter(merged));
            left = std::move(merged);
        }
        return left;
    }

    Set parseAnd()
    {
        Set left = parseNot();
        while (pos_ < tokens_.size() && !peek("OR") && tokens_[pos_] != u")") {
            if (peek("AND"))
                ++pos_;
            const Set right = parseNot();
            Set both;
            std::set_intersection(left.begin(), left.end(), right.begin(), right.end(), std::back_inserter(both));
            left = std::move(both);
        }
        return left;
    }

    Set parseNot()
    {
        if (!peek("NOT"))
            return parseWord();
        ++pos_;
        const Set inner = parseNot();
        Set result;
        std::size_t i = 0;
        for (std::uint32_t r = 0; r < records_; ++r) {
            while (i < inner.size() && inner[i] < r)
                ++i;
            if (i == inner.size() || inner[i] != r)
                result.push_back(r);
        }
        return result;
    }

    Set parseWord()
    {
        if (pos_ >= tokens_.size())
            throw EADSDatabaseError(AE_INVALID_ARGUMENT, QStringLiteral("Suchanfrage: ein Suchwort fehlt."));
        const QString token = tokens_[pos_++];
        if (token == u"(") {
            Set inner = parseOr();
            if (pos_ >= tokens_.size() || tokens_[pos_] != u")")
                throw EADSDatabaseError(AE_INVALID_ARGUMENT, QStringLiteral("Suchanfrage: ')' fehlt."));
            ++pos_;
            return inner;
        }
        const bool prefix = token.endsWith(u'*');
        std::string word = common::toWin1252(prefix ? token.chopped(1) : token);
        for (char &c : word)
            c = char(common::win1252UpperTable()[std::uint8_t(c)]);
        Set result;
        if (!prefix) {
            if (const auto it = keys_.words.find(word); it != keys_.words.end())
                result = it->second;
            return result;
        }
        for (auto it = keys_.words.lower_bound(word); it != keys_.words.end() && it->first.starts_with(word); ++it) {
            Set merged;
            std::set_union(result.begin(), result.end(), it->second.begin(), it->second.end(), std::back_inserter(merged));
            result = std::move(merged);
        }
        return result;
    }

    const index::FtsKeys &keys_;
    std::uint32_t records_;
    std::vector<QString> tokens_;
    std::size_t pos_ = 0;
};

} // namespace

std::vector<std::uint32_t> TAdsTable::Search(const QString &tag, const QString &query)
{
    const int slot = TagSlot(tag);
    if (!TagDefs()[std::size_t(slot)].fullText)
        fail(AE_INVALID_INDEX, QStringLiteral("der Index %1 ist kein Volltextindex.").arg(tag));
    extendKeys(slot);
    const std::vector<std::uint32_t> found = FtsQuery(*indexes_->fts[std::size_t(slot)], query, count_).run(query);
    std::vector<std::uint32_t> result;
    for (const std::uint32_t record : found)
        if (engineSettings().showDeleted || recordStatus(record) != layout::kStatusDeleted)
            result.push_back(record + 1);
    return result;
}

QStringList TAdsTable::VerifyIndexes()
{
    if (!indexProblem_.isEmpty())
        return {indexProblem_};
    QStringList problems;
    for (std::size_t slot = 0; slot < TagDefs().size(); ++slot) {
        const index::TagDef &def = TagDefs()[slot];
        try {
            extendKeys(int(slot));
            if (def.fullText)
                continue;
            const index::TagKeys &keys = *indexes_->tags[slot];
            std::vector<char> seen(count_, 0);
            for (std::size_t i = 0; i < keys.order.size(); ++i) {
                const std::uint32_t record = keys.order[i];
                if (record >= count_ || seen[record]++)
                    problems << QStringLiteral("Index %1: Datensatz %2 steht doppelt oder gibt es nicht.").arg(def.name).arg(record + 1);
                else if (i > 0 && keys.keyOf(keys.order[i - 1]) > keys.keyOf(record))
                    problems << QStringLiteral("Index %1: Schlüssel von Datensatz %2 außer der Reihe.").arg(def.name).arg(record + 1);
            }
            for (std::uint32_t r = 0; r < count_; ++r)
                if (keys.present[r] && !seen[r])
                    problems << QStringLiteral("Index %1: Datensatz %2 fehlt.").arg(def.name).arg(r + 1);
        } catch (const EADSDatabaseError &error) {
            problems << QStringLiteral("Index %1: %2").arg(def.name, error.text());
        }
    }
    return problems;
}

// --- the client-engine calls --------------------------------------------------

ADSHANDLE AdsCreateIndex(ADSHANDLE table, const QString &fileName, const QString &tag, const QString &expression,
                         const QString &condition, const QString &whileClause, std::uint32_t options,
                         std::uint32_t pageSize)
{
    TAdsTable &t = AdsTableForHandle(table);
    index::TagDef def;
    def.name = tag;
    def.fileName = fileName;
    def.expression = expression;
    def.condition = condition;
    def.whileClause = whileClause;
    def.options = options;
    def.pageSize = pageSize;
    t.CreateIndex(def);
    return indexHandle(table, t.TagSlot(tag));
}

ADSHANDLE AdsCreateFTSIndex(ADSHANDLE table, const QString &fileName, const QString &tag, const AdsFtsSettings &settings)
{
    TAdsTable &t = AdsTableForHandle(table);
    index::TagDef def;
    def.name = tag;
    def.fileName = fileName;
    def.fullText = true;
    def.fts = settings;
    def.pageSize = settings.pageSize;
    t.CreateIndex(def);
    return indexHandle(table, t.TagSlot(tag));
}

ADSHANDLE AdsGetIndexHandle(ADSHANDLE table, const QString &tag)
{
    return indexHandle(table, AdsTableForHandle(table).TagSlot(tag));
}

QString AdsGetIndexExpr(ADSHANDLE index)
{
    const IndexRef ref = indexForHandle(index);
    return (ref.def().fullText ? ref.def().fts.field : ref.def().expression).left(ADS_MAX_INDEX_EXPR_LEN);
}

QString AdsGetIndexCondition(ADSHANDLE index)
{
    return indexForHandle(index).def().condition;
}

std::uint32_t AdsGetIndexFlags(ADSHANDLE index)
{
    const index::TagDef &def = indexForHandle(index).def();
    std::uint32_t flags = def.options;
    if (!def.condition.isEmpty())
        flags |= ADS_CONDITIONAL;
    if (!def.whileClause.isEmpty())
        flags |= ADS_WHILE;
    if (def.fullText)
        flags |= ADS_FTS_INDEX;
    return flags;
}

std::uint32_t AdsGetIndexPageSize(ADSHANDLE index)
{
    return indexForHandle(index).def().pageSize;
}

QString AdsGetIndexName(ADSHANDLE index)
{
    return indexForHandle(index).def().name;
}

std::uint16_t AdsGetNumFTSIndexes(ADSHANDLE table)
{
    return std::uint16_t(AdsGetFTSIndexes(table).size());
}

std::vector<ADSHANDLE> AdsGetFTSIndexes(ADSHANDLE table)
{
    TAdsTable &t = AdsTableForHandle(table);
    if (!t.IndexProblem().isEmpty())
        throw EADSDatabaseError(AE_INVALID_INDEX, QStringLiteral("Tabelle %1: %2.").arg(t.TableName(), t.IndexProblem()));
    std::vector<ADSHANDLE> handles;
    for (std::size_t i = 0; i < t.TagDefs().size(); ++i)
        if (t.TagDefs()[i].fullText)
            handles.push_back(indexHandle(table, int(i)));
    return handles;
}

int AdsGetFTSIndexInfo(ADSHANDLE index, AdsFtsSettings *info, std::uint32_t *length)
{
    const index::TagDef &def = indexForHandle(index).def();
    if (!def.fullText)
        throw EADSDatabaseError(AE_INVALID_INDEX, QStringLiteral("Der Index %1 ist kein Volltextindex.").arg(def.name));
    const std::uint32_t needed = std::uint32_t(def.fts.field.size() + def.fts.delimiters.size() + def.fts.noiseWords.size()
                                               + def.fts.dropChars.size() + def.fts.conditionalDropChars.size()) + 5;
    if (!length)
        throw EADSDatabaseError(AE_INVALID_ARGUMENT, QStringLiteral("Die Längenangabe fehlt."));
    if (!info || *length < needed) {
        *length = needed;
        return AE_INSUFFICIENT_BUFFER;
    }
    *info = def.fts;
    *length = needed;
    return AE_SUCCESS;
}

} // namespace ads
