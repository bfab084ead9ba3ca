/*
 * Builds and searches a full-text index of help topics kept in one SQLite file. A build fills a
 * temporary file in a fixed order of steps, with the tokenizer gathering the words that later form
 * the compound lookup table, and then renames the file into place. Opening verifies schema, format
 * and version, loads sources, vocabulary and row sizes into memory and prepares two statements. A
 * search turns the query into FTS5 text, gathers scored row ids in up to three tiers, then reads
 * those topics and makes their snippets. The prepared statements, the stemmer and the cancel
 * pointer are shared state, so one search runs at a time.
 */
#include "helpview/search/searchindex.h"

#include "helpview/search/germantokenizer.h"
#include "helpview/search/germanwords.h"
#include "helpview/search/searchquery.h"

#include "common/core/systemerror.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <unordered_set>

namespace helpsearch {

namespace {

// Stored in meta under "format" and compared when an index is opened, so changing it makes
// existing indexes unreadable.
constexpr const char *kFormatName = "ortivo-hilfesuche";
// The ranking's arguments: the weights of the columns title and body.
constexpr const char *kRankArguments = "(topic_fts, 10.0, 1.0)";
// Must equal the number of columns of topic_fts, as must the weights in kRankArguments.
constexpr int kFtsColumns = 2;
// Joins the parents' titles into the one place column; AddResults splits at it again.
constexpr QChar kPlaceSeparator = QChar(0x1F);
// The longest value a read may meet, and the most source files an index may list.
constexpr int kMaxValueBytes = 64 * 1024 * 1024;
constexpr int kMaxSources = 1000000;
constexpr qsizetype kMaxVocabularyBytes = 64 * 1024 * 1024;
// A compound lookup takes the shortest of the terms holding a query term, at most so many.
constexpr std::size_t kMaxCompounds = 64;
// Bounds the lines collected for one phrase before sorting, so the shortest compounds are chosen
// among the first 4096 found.
constexpr std::size_t kMaxCompoundCandidates = 4096;

// Check compares this SQL text with that of an opened file, so even a change of spacing makes
// existing indexes refused. topic_fts takes its content from topics, so a row must have the same
// id in both tables.
constexpr const char *kSchema[] = {
    "CREATE TABLE meta(key TEXT PRIMARY KEY, value) WITHOUT ROWID",
    "CREATE TABLE sources(name TEXT PRIMARY KEY, size INTEGER NOT NULL, modified INTEGER NOT NULL) WITHOUT ROWID",
    "CREATE TABLE topics(id INTEGER PRIMARY KEY, topic TEXT NOT NULL, title TEXT NOT NULL,"
    " place TEXT NOT NULL, body TEXT NOT NULL)",
    "CREATE TABLE words(word TEXT NOT NULL, term TEXT NOT NULL, PRIMARY KEY(word, term)) WITHOUT ROWID",
    "CREATE VIRTUAL TABLE topic_fts USING fts5(title, body, content='topics', content_rowid='id',"
    " tokenize='ortivo_german')",
};

// Owns a prepared statement for the length of a scope.
class Statement {
public:
    // A failed prepare leaves statement_ null, which is why callers test the object before use;
    // finalizing null does nothing.
    Statement(sqlite3 *db, const char *sql) { sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr); }
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    sqlite3_stmt *get() const { return statement_; }
    explicit operator bool() const { return statement_ != nullptr; }

private:
    sqlite3_stmt *statement_ = nullptr;
};

void BindText(sqlite3_stmt *statement, int index, const QString &text)
{
    // The UTF-8 bytes live only in this function, so SQLITE_TRANSIENT makes SQLite copy them
    // before it returns.
    const QByteArray utf8 = text.toUtf8();
    sqlite3_bind_text(statement, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

void BindText(sqlite3_stmt *statement, int index, const std::string &text)
{
    sqlite3_bind_text(statement, index, text.data(), int(text.size()), SQLITE_TRANSIENT);
}

QString ColumnText(sqlite3_stmt *statement, int column)
{
    // The text must be fetched before its size: the first call converts the value to UTF-8, and
    // the second then counts the bytes of that form.
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
    return QString::fromUtf8(text, sqlite3_column_bytes(statement, column));
}

// The view points into SQLite's own memory and ends with the next step, reset or finalize of the
// statement. NULL gives an empty view.
std::string_view ColumnView(sqlite3_stmt *statement, int column)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
    return text ? std::string_view(text, std::size_t(sqlite3_column_bytes(statement, column))) : std::string_view();
}

// Runs several statements separated by semicolons and stops at the first failure, so a COMMIT at
// the end is not reached when something before it failed.
bool Exec(sqlite3 *db, const char *sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool CreateSchema(sqlite3 *db)
{
    for (const char *sql : kSchema) {
        if (!Exec(db, sql))
            return false;
    }
    return true;
}

// The German reason of the connection's last failure.
QString Reason(sqlite3 *db)
{
    // SQLite leaves the handle null when it has no memory even for the connection.
    const int code = db ? sqlite3_errcode(db) : SQLITE_NOMEM;
    const int system = db ? sqlite3_system_errno(db) : 0;
    // The low byte is the primary result code; extended codes add detail above it.
    switch (code & 0xFF) {
    case SQLITE_NOMEM: return QStringLiteral("nicht genug Arbeitsspeicher");
    case SQLITE_FULL: return common::SystemErrorText(ENOSPC);
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return QStringLiteral("die Datei ist beschädigt oder kein Suchindex");
    case SQLITE_TOOBIG: return QStringLiteral("ein Wert ist zu groß");
    // The name is the primary key of sources, so listing one file twice ends the build with this
    // text.
    case SQLITE_CONSTRAINT: return QStringLiteral("eine Themendatei ist doppelt genannt");
    default: break;
    }
    if (system != 0)
        return common::SystemErrorText(system);
    return QStringLiteral("SQLite-Fehler %1").arg(code);
}

// For statements that return no rows: anything but SQLITE_DONE counts as failure. The reset is
// needed before new values can be bound for the next run.
bool Step(const Statement &statement)
{
    const bool done = sqlite3_step(statement.get()) == SQLITE_DONE;
    sqlite3_reset(statement.get());
    return done;
}

// The words table: each folded word long enough to hold a query term, and its
// umlaut spelling, with the word's index terms, for the compound lookup.
bool WriteWords(sqlite3 *db, const WordSet &words)
{
    // The same pair can arise twice: "uebersicht" is also stored as "ubersicht", which may be a
    // document word itself with the same stem. OR IGNORE keeps one row instead of failing on the
    // primary key.
    Statement insert(db, "INSERT OR IGNORE INTO words(word, term) VALUES(?1, ?2)");
    if (!insert)
        return false;
    GermanStemmer stemmer;
    std::vector<std::string> terms;
    for (const std::string &word : words) {
        stemmer.Terms(word, terms);
        for (const std::string &key : {word, UmlautSpelling(word)}) {
            // A compound must be longer than the query term inside it, and such a term has at
            // least 4 bytes, so keys of 4 bytes or fewer could never hit. This also drops the
            // empty string UmlautSpelling gives for a word without one.
            if (key.size() <= kMinPartBytes)
                continue;
            for (const std::string &term : terms) {
                BindText(insert.get(), 1, key);
                BindText(insert.get(), 2, term);
                if (!Step(insert))
                    return false;
            }
        }
    }
    return true;
}

// The values are stored as text. Check reads format and version back and counts the topics itself.
bool WriteMeta(sqlite3 *db, std::size_t topicCount)
{
    Statement meta(db, "INSERT INTO meta(key, value) VALUES(?1, ?2)");
    if (!meta)
        return false;
    const std::pair<const char *, std::string> entries[] = {
        {"format", kFormatName}, {"version", std::to_string(kSearchIndexVersion)},
        {"stemmer", "snowball-german"}, {"topics", std::to_string(topicCount)}};
    for (const auto &[key, value] : entries) {
        sqlite3_bind_text(meta.get(), 1, key, -1, SQLITE_STATIC);
        BindText(meta.get(), 2, value);
        if (!Step(meta))
            return false;
    }
    return true;
}

bool WriteSources(sqlite3 *db, const std::vector<SourceFile> &sources)
{
    Statement source(db, "INSERT INTO sources(name, size, modified) VALUES(?1, ?2, ?3)");
    if (!source)
        return false;
    for (const SourceFile &file : sources) {
        BindText(source.get(), 1, file.name);
        sqlite3_bind_int64(source.get(), 2, file.size);
        sqlite3_bind_int64(source.get(), 3, file.modified);
        if (!Step(source))
            return false;
    }
    return true;
}

// False on a failure of the connection or when the build was stopped (cancelled then true).
bool WriteTopics(sqlite3 *db, const std::vector<Topic> &topics, const std::atomic<bool> *cancel,
                 const TopicTextSource &textOf, bool &cancelled)
{
    Statement topic(db, "INSERT INTO topics(id, topic, title, place, body) VALUES(?1, ?2, ?3, ?4, ?5)");
    Statement fts(db, "INSERT INTO topic_fts(rowid, title, body) VALUES(?1, ?2, ?3)");
    if (!topic || !fts)
        return false;
    for (std::size_t i = 0; i < topics.size(); ++i) {
        // The text is fetched one topic at a time, from textOf when given. An empty optional ends
        // the build as cancelled, just like the flag.
        const std::optional<QString> text = textOf ? textOf(i) : topics[i].text;
        if (!text || (cancel && cancel->load(std::memory_order_relaxed))) {
            cancelled = true;
            return false;
        }
        const Topic &t = topics[i];
        const std::string title = t.title.toStdString();
        const std::string body = text->toStdString();
        // Row ids are the position plus one, so topics[0] becomes row 1. Both inserts use the same
        // id, since a match in topic_fts is later looked up in topics by it.
        sqlite3_bind_int64(topic.get(), 1, sqlite3_int64(i + 1));
        BindText(topic.get(), 2, t.id);
        BindText(topic.get(), 3, title);
        BindText(topic.get(), 4, t.place.join(kPlaceSeparator));
        BindText(topic.get(), 5, body);
        sqlite3_bind_int64(fts.get(), 1, sqlite3_int64(i + 1));
        BindText(fts.get(), 2, title);
        BindText(fts.get(), 3, body);
        if (!Step(topic) || !Step(fts))
            return false;
    }
    return true;
}

// Writes the whole index in one transaction; words gathers the document
// words while the topics go in, for the words table written after them.
bool WriteIndex(sqlite3 *db, WordSet &words, const std::vector<Topic> &topics, const std::vector<SourceFile> &sources,
                const std::atomic<bool> *cancel, const TopicTextSource &textOf, bool &cancelled)
{
    // The order matters. The tokenizer must be registered before the schema names it, the journal
    // mode cannot be changed inside a transaction, and the words are complete only after the
    // topics have passed through the tokenizer. Without a journal a failed write cannot be rolled
    // back, so the caller must discard the file on false.
    return RegisterGermanTokenizer(db, &words) == SQLITE_OK
           && Exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA locking_mode=EXCLUSIVE;")
           && CreateSchema(db) && Exec(db, "BEGIN") && WriteMeta(db, topics.size()) && WriteSources(db, sources)
           && WriteTopics(db, topics, cancel, textOf, cancelled) && WriteWords(db, words)
           && Exec(db, "INSERT INTO topic_fts(topic_fts) VALUES('optimize'); COMMIT");
}

// sqlite_schema as "type name table sql" lines: what an index of this version holds.
bool ReadSchema(sqlite3 *db, QStringList &rows)
{
    Statement schema(db, "SELECT type, name, tbl_name, sql FROM sqlite_schema ORDER BY name");
    // Starting with an error makes a failed prepare return false, as the loop then never sets rc.
    int rc = SQLITE_ERROR;
    while (schema && (rc = sqlite3_step(schema.get())) == SQLITE_ROW) {
        rows.append(ColumnText(schema.get(), 0) + u' ' + ColumnText(schema.get(), 1) + u' '
                    + ColumnText(schema.get(), 2) + u' ' + ColumnText(schema.get(), 3));
    }
    return rc == SQLITE_DONE;
}

// Creates the schema once in an in-memory database and reads it back, so the list also holds the
// tables FTS5 adds for itself. The tokenizer has to be registered first, or creating topic_fts
// would fail.
const QStringList &ExpectedSchema()
{
    static const QStringList schema = [] {
        sqlite3 *db = nullptr;
        sqlite3_open(":memory:", &db);
        RegisterGermanTokenizer(db);
        CreateSchema(db);
        QStringList rows;
        ReadSchema(db, rows);
        sqlite3_close(db);
        return rows;
    }();
    return schema;
}

// A file: URI naming exactly path, read without locks or journals (nothing beside it is opened).
QByteArray ImmutableUri(const QString &path)
{
    // Percent encoding keeps characters of the path from being read as URI syntax: "a?b" becomes
    // "a%3Fb" instead of ending the path at the question mark. Slashes stay as they are. With
    // immutable=1 SQLite assumes the file does not change while open, so an index must be replaced
    // by renaming, not by writing into it.
    return "file:" + QFile::encodeName(path).toPercentEncoding("/") + "?immutable=1";
}

// SQLite calls this during long statements; a result other than 0 ends them with SQLITE_INTERRUPT.
// The argument is the address of cancel_, not the flag itself, so each search can set its own flag
// without registering again, and null means nothing to check.
int ProgressHandler(void *cancel)
{
    const auto *flag = *static_cast<const std::atomic<bool> **>(cancel);
    return flag && flag->load(std::memory_order_relaxed) ? 1 : 0;
}

} // namespace

SourceFile DescribeSourceFile(const QString &folder, const QString &name)
{
    const QFileInfo info(folder + u'/' + name);
    // A missing file or a folder keeps size -1, which no existing file has, so it compares unequal
    // to an entry recorded from a real file.
    SourceFile file{name, -1, 0};
    if (info.isFile()) {
        file.size = info.size();
        file.modified = info.lastModified().toMSecsSinceEpoch();
    }
    return file;
}

QString BuildSearchIndex(const QString &path, const std::vector<Topic> &topics, const std::vector<SourceFile> &sources,
                         const std::atomic<bool> *cancel, const TopicTextSource &textOf)
{
    // Declared before the connection is opened, because the tokenizer gets a pointer to it and it
    // must outlive the connection.
    WordSet words;
    bool cancelled = false;
    // Lies beside the target so that the rename stays within one file system.
    const QString temporary = path + QStringLiteral(".neu");
    // A file left by an interrupted build already has the tables, and creating them again would
    // fail.
    QFile::remove(temporary);
    sqlite3 *db = nullptr;
    const int opened = sqlite3_open_v2(QFile::encodeName(temporary).constData(), &db,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    QString failure;
    if (opened != SQLITE_OK || !WriteIndex(db, words, topics, sources, cancel, textOf, cancelled))
        failure = cancelled ? QStringLiteral("abgebrochen") : Reason(db);
    // The handle must be closed even when opening failed. Closing comes before the rename, so path
    // only ever receives a finished file.
    if (sqlite3_close(db) != SQLITE_OK && failure.isEmpty())
        failure = Reason(db);
    if (failure.isEmpty()
        && std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) != 0)
        failure = common::SystemErrorText(errno);
    if (failure.isEmpty())
        return {};
    QFile::remove(temporary);
    return QStringLiteral("Der Suchindex „%1“ kann nicht geschrieben werden: %2").arg(path, failure);
}

std::unique_ptr<SearchIndex> SearchIndex::Open(const QString &path, QString *error)
{
    std::unique_ptr<SearchIndex> index(new SearchIndex);
    index->path_ = path;
    // When Check fails halfway, index is destroyed here, and its destructor releases whatever was
    // opened or prepared until then.
    const QString failure = index->Check();
    if (error)
        *error = failure;
    return failure.isEmpty() ? std::move(index) : nullptr;
}

SearchIndex::SearchIndex() : stemmer_(std::make_unique<GermanStemmer>()) {}

// Statements go first, as sqlite3_close refuses a connection that still has some. The members are
// destroyed after this body, so rowSizes_ and cancel_, whose addresses the connection holds, are
// still there while it closes.
SearchIndex::~SearchIndex()
{
    sqlite3_finalize(match_);
    sqlite3_finalize(topic_);
    sqlite3_close(db_);
}

// Returns an empty string or the German reason. The steps build on each other: functions are
// registered before SQL uses them, the schema is compared before the tables are queried, and
// topicCount_ is read before rowSizes_ is loaded with it.
QString SearchIndex::Check()
{
    const QFileInfo info(path_);
    if (!info.exists())
        return QStringLiteral("Der Suchindex „%1“ fehlt.").arg(path_);
    if (!info.isFile())
        return QStringLiteral("Der Suchindex „%1“ ist keine Datei.").arg(path_);
    const auto damaged = [this](const QString &reason) {
        return QStringLiteral("Der Suchindex „%1“ ist nicht lesbar: %2").arg(path_, reason);
    };
    if (sqlite3_open_v2(ImmutableUri(path_).constData(), &db_,
                        SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
        return damaged(Reason(db_));
    // Set before the first read, so that a value longer than this ends in an error instead of a
    // huge allocation.
    sqlite3_limit(db_, SQLITE_LIMIT_LENGTH, kMaxValueBytes);
    // These three settings narrow what the opened file's schema can do: FTS5's own tables cannot
    // be written directly, functions named in the schema run only if marked harmless, and triggers
    // do not fire.
    sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_progress_handler(db_, 1000, ProgressHandler, &cancel_);
    if (RegisterGermanTokenizer(db_) != SQLITE_OK || RegisterRankFunction(db_, &rowSizes_) != SQLITE_OK
        || !Exec(db_, "PRAGMA cell_size_check=ON"))
        return damaged(Reason(db_));
    QStringList schema;
    if (!ReadSchema(db_, schema))
        return damaged(Reason(db_));
    if (schema != ExpectedSchema())
        return QStringLiteral("Die Datei „%1“ ist kein Suchindex dieses Formats.").arg(path_);
    // Subqueries give one row even when a key is missing; its value is then NULL, reads as empty
    // and fails the comparison below.
    Statement meta(db_, "SELECT (SELECT value FROM meta WHERE key = 'format'),"
                        " (SELECT value FROM meta WHERE key = 'version'), (SELECT count(*) FROM topics)");
    if (!meta || sqlite3_step(meta.get()) != SQLITE_ROW)
        return damaged(Reason(db_));
    if (ColumnView(meta.get(), 0) != kFormatName)
        return QStringLiteral("Die Datei „%1“ ist kein Suchindex dieses Formats.").arg(path_);
    const QString version = ColumnText(meta.get(), 1);
    if (version != QString::number(kSearchIndexVersion))
        return QStringLiteral("Der Suchindex „%1“ hat die Version %2; gelesen wird Version %3.")
            .arg(path_, version.left(20)).arg(kSearchIndexVersion);
    topicCount_ = sqlite3_column_int(meta.get(), 2);
    Statement source(db_, "SELECT name, size, modified FROM sources ORDER BY name LIMIT ?1");
    // Asks for one more row than allowed, so that the size check below can tell a full list from
    // one that is too long.
    sqlite3_bind_int(source.get(), 1, kMaxSources + 1);
    int rc = SQLITE_ERROR;
    while (source && (rc = sqlite3_step(source.get())) == SQLITE_ROW) {
        sources_.push_back({ColumnText(source.get(), 0), sqlite3_column_int64(source.get(), 1),
                            sqlite3_column_int64(source.get(), 2)});
    }
    if (rc != SQLITE_DONE)
        return damaged(Reason(db_));
    if (sources_.size() > std::size_t(kMaxSources))
        return damaged(QStringLiteral("zu viele Themendateien"));
    if (const QString failure = LoadVocabulary(); !failure.isEmpty())
        return damaged(failure);
    if (rowSizes_.Load(db_, "topic_fts", kFtsColumns, topicCount_) != SQLITE_OK)
        return damaged(Reason(db_));
    // A ranking function in ORDER BY sorts with a bounded heap; FTS5's own "ORDER BY rank" sorts every match.
    const std::string matchSql = std::string("SELECT rowid, ") + kRankFunctionName + kRankArguments
                                 + " AS score FROM topic_fts WHERE topic_fts MATCH ?1 ORDER BY score LIMIT ?2";
    if (sqlite3_prepare_v2(db_, matchSql.c_str(), -1, &match_, nullptr) != SQLITE_OK
        || sqlite3_prepare_v2(db_, "SELECT topic, title, place, body FROM topics WHERE id = ?1", -1, &topic_,
                              nullptr) != SQLITE_OK)
        return damaged(Reason(db_));
    return {};
}

bool SearchIndex::IsOutdatedFor(std::vector<SourceFile> current) const
{
    // sources_ comes in SQLite's order, which compares UTF-8 bytes. QString's own order compares
    // UTF-16 units and differs for characters beyond U+FFFF: U+1F600 sorts before U+FF5E there,
    // but after it in UTF-8.
    std::sort(current.begin(), current.end(), [](const SourceFile &a, const SourceFile &b) {
        return a.name.toUtf8() < b.name.toUtf8();
    });
    return current != sources_;
}

QString SearchIndex::LoadVocabulary()
{
    Statement words(db_, "SELECT word, term FROM words");
    // The text has the form "\nword\tterm\nword\tterm\n". The leading line break lets CompoundsOf
    // find the start of the first line like that of the others.
    vocabulary_.assign(1, '\n');
    int rc = SQLITE_ERROR;
    while (words && (rc = sqlite3_step(words.get())) == SQLITE_ROW) {
        const std::string_view word = ColumnView(words.get(), 0);
        const std::string_view term = ColumnView(words.get(), 1);
        // Fit for a query and for this layout: no quote, tab, line break or other control character.
        const auto unfit = [](char c) { return c == '"' || static_cast<unsigned char>(c) < 0x20; };
        if (term.empty() || std::any_of(word.begin(), word.end(), unfit) || std::any_of(term.begin(), term.end(), unfit))
            continue;
        if (vocabulary_.size() + word.size() + term.size() > std::size_t(kMaxVocabularyBytes))
            return QStringLiteral("das Wortverzeichnis ist zu groß");
        vocabulary_.append(word).append("\t").append(term).append("\n");
    }
    return rc == SQLITE_DONE ? QString() : Reason(db_);
}

// Gives one list per phrase, in the order of query.phrases; a list stays empty for prefixes,
// phrases of several words and words without compounds.
std::vector<std::vector<std::string>> SearchIndex::CompoundsOf(const ParsedQuery &query)
{
    std::vector<std::vector<std::string>> compounds(query.phrases.size());
    std::vector<std::string> terms;
    for (std::size_t p = 0; p < query.phrases.size(); ++p) {
        const QueryPhrase &phrase = query.phrases[p];
        if (phrase.prefix || phrase.words.size() != 1)
            continue;
        // (word length, term) of every line whose word holds a query term.
        std::vector<std::pair<std::size_t, std::string_view>> found;
        stemmer_->Terms(phrase.words.front(), terms);
        for (const std::string &term : terms) {
            if (term.size() < kMinPartBytes)
                continue;
            // Searches the whole vocabulary as one string and then finds the line around each hit.
            // The candidate limit is shared by the terms of a phrase.
            for (std::size_t at = vocabulary_.find(term); at != std::string::npos && found.size() < kMaxCompoundCandidates;
                 at = vocabulary_.find(term, at + 1)) {
                const std::size_t begin = vocabulary_.rfind('\n', at) + 1;
                const std::size_t tab = vocabulary_.find('\t', begin);
                const std::size_t end = vocabulary_.find('\n', at);
                // Accepts hits inside the word, not in the stem after the tab, and only when the
                // word is longer than the term. For "ordn" in "datenbankordner" the hit is at 9
                // and the tab at 15: 9 + 4 <= 15 and 15 > 4.
                if (tab < end && at + term.size() <= tab && tab - begin > term.size()) {
                    const std::string_view found_term = std::string_view(vocabulary_).substr(tab + 1, end - tab - 1);
                    // Terms of the query word itself were already searched by the earlier tiers.
                    if (std::find(terms.begin(), terms.end(), found_term) == terms.end())
                        found.emplace_back(tab - begin, found_term);
                }
                // Goes on after this line, so a line counts once per term however often it holds
                // it.
                at = end;
            }
        }
        // Sorts by word length, then by term, so that the cut at kMaxCompounds keeps the shortest
        // words. Different words may share a term, hence the check for duplicates below.
        std::sort(found.begin(), found.end());
        for (const auto &[length, term] : found) {
            if (compounds[p].size() == kMaxCompounds)
                break;
            if (std::find(compounds[p].begin(), compounds[p].end(), term) == compounds[p].end())
                compounds[p].emplace_back(term);
        }
    }
    return compounds;
}

// Appends the rows not yet in hits, best first, and returns SQLITE_DONE on success or the error
// code. The SQL score is lower for better matches, so it is negated here.
int SearchIndex::Match(const std::string &ftsQuery, long long limit, Hits &hits)
{
    BindText(match_, 1, ftsQuery);
    sqlite3_bind_int64(match_, 2, limit);
    std::unordered_set<long long> seen;
    for (const auto &hit : hits)
        seen.insert(hit.first);
    int rc;
    while ((rc = sqlite3_step(match_)) == SQLITE_ROW) {
        const sqlite3_int64 id = sqlite3_column_int64(match_, 0);
        if (seen.insert(id).second)
            hits.emplace_back(id, -sqlite3_column_double(match_, 1));
    }
    sqlite3_reset(match_);
    return rc;
}

int SearchIndex::AddTier(const std::string &ftsQuery, int limit, Hits &hits)
{
    const std::size_t before = hits.size();
    // Rows of earlier tiers may come back and are skipped, so the limit grows by their number.
    // With limit 20 and 3 hits so far, 23 rows are asked for; at most 3 are repeats, which leaves
    // enough to fill the list.
    const int rc = Match(ftsQuery, limit + static_cast<long long>(before), hits);
    if (hits.size() > std::size_t(limit))
        hits.resize(std::size_t(limit));
    if (before == 0 || hits.size() == before)
        return rc;
    const double lowest = hits[before - 1].second;
    double highest = 0;
    for (std::size_t i = before; i < hits.size(); ++i)
        highest = std::max(highest, hits[i].second);
    // Scales the new scores so that the best gets half the lowest score before it, keeping their
    // order. With a lowest of 4 and new scores 6 and 3, they become 4 * 6 / 12 = 2 and 4 * 3 / 12
    // = 1. The test for 0 avoids a division by zero.
    for (std::size_t i = before; i < hits.size(); ++i)
        hits[i].second = highest > 0 ? lowest * hits[i].second / (2 * highest) : 0;
    return rc;
}

int SearchIndex::AddResults(const Hits &hits, const ParsedQuery &query, SearchOutcome &outcome)
{
    QueryMatcher matcher(query, *stemmer_);
    for (const auto &[id, score] : hits) {
        // Making snippets runs outside SQLite, where the progress handler is not called, so the
        // flag is also checked between topics.
        if (cancel_ && cancel_->load())
            return SQLITE_INTERRUPT;
        sqlite3_bind_int64(topic_, 1, id);
        const int rc = sqlite3_step(topic_);
        if (rc == SQLITE_ROW) {
            // The snippet is made from a view into the current row, so this must happen before the
            // reset. Skipping empty parts turns the empty place of a topic without parents into an
            // empty list.
            outcome.results.push_back({ColumnText(topic_, 0), ColumnText(topic_, 1),
                                       ColumnText(topic_, 2).split(kPlaceSeparator, Qt::SkipEmptyParts),
                                       QString::fromStdString(MakeSnippet(ColumnView(topic_, 3), matcher)), score});
        }
        sqlite3_reset(topic_);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            return rc;
    }
    return SQLITE_DONE;
}

SearchOutcome SearchIndex::Search(const QString &query, int limit, const std::atomic<bool> *cancel)
{
    SearchOutcome outcome;
    const ParsedQuery parsed = ParseQuery(query.toStdString());
    if (parsed.empty() || limit <= 0)
        return outcome;
    // From here on the progress handler sees the caller's flag. It is set back to null below,
    // because the flag may not outlive this call.
    cancel_ = cancel;
    // Three tiers, each only while the results are fewer than the limit, each
    // below the lowest score of the one before: every query word in the title;
    // anywhere; inside compounds. The first tier spares ranking every topic
    // that has a common word somewhere in its text.
    Hits hits;
    auto alternatives = PrefixStems(parsed, *stemmer_);
    const std::string whole = ToFtsQuery(parsed, &alternatives);
    int rc = AddTier("title : (" + whole + ")", limit, hits);
    if (rc == SQLITE_DONE && hits.size() < std::size_t(limit))
        rc = AddTier(whole, limit, hits);
    if (rc == SQLITE_DONE && hits.size() < std::size_t(limit)) {
        const auto compounds = CompoundsOf(parsed);
        // Without compounds the query would equal that of the second tier and find nothing new.
        if (std::any_of(compounds.begin(), compounds.end(), [](const auto &terms) { return !terms.empty(); })) {
            for (std::size_t p = 0; p < compounds.size(); ++p)
                alternatives[p].insert(alternatives[p].end(), compounds[p].begin(), compounds[p].end());
            rc = AddTier(ToFtsQuery(parsed, &alternatives), limit, hits);
        }
    }
    if (rc == SQLITE_DONE)
        rc = AddResults(hits, parsed, outcome);
    cancel_ = nullptr;
    // A flag set after the last statement finished still counts as cancelled, so the caller never
    // gets results from a search it has stopped by then.
    if (rc == SQLITE_INTERRUPT || (cancel && cancel->load())) {
        outcome.results.clear();
        outcome.cancelled = true;
    } else if (rc != SQLITE_DONE) {
        outcome.results.clear();
        outcome.error = QStringLiteral("Die Suche im Suchindex „%1“ ist fehlgeschlagen: %2").arg(path_, Reason(db_));
    }
    return outcome;
}

} // namespace helpsearch
