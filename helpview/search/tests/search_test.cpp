/*
 * Tests the search from the folding of single words to whole index files. The Search tests query
 * an index of HelpTopics through SearchIndex, while the Ranking tests open one with sqlite3
 * directly, so that FTS5's ranking and the engine's can be called in the same statement. Many
 * expected ids, counts and orders depend on the texts in HelpTopics, so a new or changed topic can
 * shift results in several tests. Tamper edits finished index files with plain SQL for the tests
 * that need unusual ones.
 */
#include "helpview/search/germantokenizer.h"
#include "helpview/search/germanwords.h"
#include "helpview/search/searchindex.h"
#include "helpview/search/searchquery.h"
#include "helpview/search/searchrank.h"

#include "sandbox.h"

#include <gtest/gtest.h>

#include <QFile>

#include <sqlite3.h>

#include <limits>
#include <thread>

namespace {

using helpsearch::SearchIndex;
using helpsearch::SearchOutcome;
using helpsearch::SourceFile;
using helpsearch::Topic;

// Help topics as a help folder might hold them, with the words the cases look for.
std::vector<Topic> HelpTopics()
{
    // The values are id, title, place and text. Some topics work as pairs: "phrase" has "Datenbank
    // sichern" side by side, while "apart" has the same two words with others between them.
    std::vector<Topic> topics = {
        {"ordner", "Ordner", {"Dateien"}, "Ein Ordner fasst Dateien zusammen."},
        {"dbordner", "Speicherort", {"Datenbank"},
         "Jede Datenbank liegt in ihrem Datenbankordner. Der Datenbankordner wird bei der Einrichtung gewählt."},
        {"sicherung", "Sicherungen anlegen", {"Datenbank"},
         "Vor jedem Umbau wird die Datenbank gesichert. Die Kopien liegen im Sicherungsordner."},
        {"einstellungen", "Einstellungen ändern", {"Programm"}, "Hier ändern Sie, wie das Programm startet."},
        {"einstellung", "Programmstart", {"Programm"}, "Diese Einstellung gilt für alle Benutzer."},
        {"uebersicht", "Übersicht der Funktionen", {}, "Alle Funktionen auf einen Blick."},
        {"ue-text", "Fensteraufbau", {}, "Die Uebersicht links zeigt alle Themen."},
        {"strasse", "Adressen", {"Stammdaten"}, "Straße, Hausnummer und Ort der Kunden."},
        {"strasse2", "Lieferanschrift", {"Stammdaten"}, "Die Strasse der Lieferung weicht ab."},
        {"groesse", "Schriftgröße", {"Ansicht"}, "Die Größe der Schrift lässt sich einstellen."},
        {"phrase", "Umbau", {"Datenbank"}, "Zuerst die Datenbank sichern, dann umbauen."},
        {"apart", "Tabellen", {"Datenbank"}, "Jede Tabelle der Datenbank kann man einzeln sichern."},
        {"tabellen-text", "Felder", {}, "Tabelle, Tabelle, Tabellen und noch eine Tabelle."},
        {"suchfenster", "Suchen", {}, "Im Suchfenster stehen die Treffer."},
        {"ue-compound", "Startseite", {}, "Die Uebersichtsseite führt zu allen Kapiteln."},
        {"escape", "Vergleiche", {}, "Es gilt a < b & c > d, siehe \"Ordner\"."},
    };
    // Filler so that rare words weigh as in a real help folder.
    for (int i = 0; i < 40; ++i)
        topics.push_back({QStringLiteral("f%1").arg(i), QStringLiteral("Thema %1").arg(i), {"Allgemeines"},
                          QStringLiteral("Dieses Thema beschreibt den Bildschirm Nummer %1 und seine Felder.").arg(i)});
    return topics;
}

// GoogleTest makes a new fixture for each test, so a test may replace or alter its index without
// affecting the others.
class Search : public ::testing::Test {
protected:
    void SetUp() override
    {
        topics = HelpTopics();
        // BuildSearchIndex returns the error text, so an empty string means success. A failed
        // assertion here also keeps the test body from running without an index.
        ASSERT_EQ(helpsearch::BuildSearchIndex(path(), topics, sources), QString());
        QString error;
        index = SearchIndex::Open(path(), &error);
        ASSERT_TRUE(index) << error.toStdString();
    }

    QString path() const { return dir.file(QStringLiteral("suche.idx")); }

    // Checks the error as well, so that a failed search is not mistaken for one without results.
    // The limit of 50 is below the 56 topics, which matters for a query that hits nearly all of
    // them.
    QStringList Ids(const QString &query)
    {
        const SearchOutcome outcome = index->Search(query, 50);
        EXPECT_EQ(outcome.error, QString()) << query.toStdString();
        QStringList ids;
        for (const auto &result : outcome.results)
            ids.append(result.id);
        return ids;
    }

    // Members are destroyed in reverse order, so the index is gone before the folder it was opened
    // from.
    SandboxDir dir;
    std::vector<Topic> topics;
    // No such files are written in this fixture; the values are only recorded in the index and
    // compared by IsOutdatedFor.
    std::vector<SourceFile> sources = {{"idx/idx.Tree", 120, 1700000000000}, {"a.rvf", 5000, 1700000001000}};
    std::unique_ptr<SearchIndex> index;
};

// The query is UTF-8 and the topic id plain ASCII, as the conversions in FindsGermanForms expect.
struct FindCase {
    const char *query;
    const char *topic;
};

// German morphology, spelling and compounds: the query finds the topic.
const FindCase kFindCases[] = {
    {"Einstellung", "einstellungen"},
    {"Einstellungen", "einstellung"},
    {"einstellungen", "einstellungen"},
    {"Übersicht", "uebersicht"},
    {"uebersicht", "uebersicht"},
    {"ubersicht", "uebersicht"},
    {"Übersicht", "ue-text"},
    {"ubersicht", "ue-text"},
    {"Straße", "strasse"},
    {"Strasse", "strasse"},
    {"Straße", "strasse2"},
    {"STRASSE", "strasse2"},
    {"groesse", "groesse"},
    {"Grösse", "groesse"},
    {"Ordner", "dbordner"},
    {"Sicherung", "sicherung"},
    {"Datenbankordner", "dbordner"},
    {"Fenster", "suchfenster"},
    {"Übersicht", "ue-compound"},
    {"Einstell*", "einstellungen"},
    {"Über*", "uebersicht"},
    {"Sicherungs*", "sicherung"},
    {"Einstellungen*", "einstellung"},
    {"grösse*", "groesse"},
    {"\"Datenbank sichern\"", "phrase"},
    {"\"datenbank gesichert\"", "sicherung"},
};

TEST_F(Search, FindsGermanForms)
{
    // Only asks that the topic is among the results, wherever it ranks, and names the failing
    // pair.
    for (const FindCase &c : kFindCases)
        EXPECT_TRUE(Ids(QString::fromUtf8(c.query)).contains(QLatin1String(c.topic))) << c.query << " → " << c.topic;
}

TEST_F(Search, RanksWholeWordsAndTitlesAboveCompoundParts)
{
    const QStringList ids = Ids(QStringLiteral("Ordner"));
    // Stops the test before front() could be called on an empty list.
    ASSERT_GE(ids.size(), 2);
    EXPECT_EQ(ids.front(), "ordner");
    // indexOf gives -1 for a missing id, so this also fails when "dbordner" is not found at all.
    EXPECT_GT(ids.indexOf("dbordner"), ids.indexOf("ordner"));
    EXPECT_EQ(Ids(QStringLiteral("Einstellungen")).front(), "einstellungen");

    // Title tier, text tier, compound tier: the scores fall along the list.
    const SearchOutcome outcome = index->Search(QStringLiteral("Ordner"), 50);
    // Neighbours are compared pairwise, starting at 1, and equal scores are allowed.
    for (std::size_t i = 1; i < outcome.results.size(); ++i)
        EXPECT_LE(outcome.results[i].score, outcome.results[i - 1].score) << i;
    // "tabellen-text" names the table four times in its text, but "apart" has it in the title and
    // must still come first.
    EXPECT_EQ(Ids(QStringLiteral("Tabelle")).mid(0, 2), (QStringList{"apart", "tabellen-text"}));
}

TEST_F(Search, PhraseNeedsTheWordsInOrder)
{
    // The whole list is compared, so "apart", which has both words but not next to each other,
    // must be absent.
    EXPECT_EQ(Ids(QStringLiteral("\"Datenbank sichern\"")), QStringList{"phrase"});
    // Without the quotes each word only has to occur somewhere in the topic.
    EXPECT_TRUE(Ids(QStringLiteral("Datenbank sichern")).contains("apart"));
    EXPECT_EQ(Ids(QStringLiteral("\"sichern Datenbank\"")), QStringList());
}

TEST_F(Search, ResultCarriesTitlePlaceAndMarkedSnippet)
{
    const SearchOutcome outcome = index->Search(QStringLiteral("Sicherung"), 5);
    ASSERT_FALSE(outcome.results.empty());
    const helpsearch::SearchResult &best = outcome.results.front();
    EXPECT_EQ(best.id, "sicherung");
    EXPECT_EQ(best.title, "Sicherungen anlegen");
    EXPECT_EQ(best.place, QStringList{"Datenbank"});
    // The scores in the results are positive with the best one highest, although the SQL ranking
    // function returns negated values.
    EXPECT_GT(best.score, 0);
    // The hit lies inside a compound, yet the mark goes around the whole word.
    EXPECT_TRUE(best.snippet.contains("<b>Sicherungsordner</b>")) << best.snippet.toStdString();

    const SearchOutcome escaped = index->Search(QStringLiteral("Vergleiche Ordner"), 5);
    // Phrases are joined by AND, so only the one topic that holds both words remains.
    ASSERT_EQ(escaped.results.size(), 1u);
    // The whole text fits, so there is no ellipsis. The quotes around the hit are escaped and stay
    // outside the <b> element.
    EXPECT_EQ(escaped.results.front().snippet, "Es gilt a &lt; b &amp; c &gt; d, siehe &quot;<b>Ordner</b>&quot;.");
}

// Input a reader may type or paste: never an error, at most no results.
TEST_F(Search, TakesAnyInputAsWords)
{
    // The length 12 counts "Ordner", the zero byte and "Datei"; without it the string would end at
    // the zero byte.
    const std::string nul("Ordner\0Datei", 12);
    // Covers FTS5 operators and column filters, unbalanced quotes, SQL text, a zero byte, a badly
    // encoded character and inputs of up to 1,048,576 characters.
    const QString hostile[] = {
        "\"", "\"\"", "*", "**", "Ordner*\"", "AND", "OR NOT", "NEAR(Ordner Datei, 2)", "title:Ordner",
        "{title}: x", "^Ordner", "Ordner -Datei", "(Ordner", "'; DROP TABLE topics; --", "Ordner\" OR \"x",
        QString::fromStdString(nul), QString(1 << 20, QChar(u'ä')), QString(1 << 20, QChar(u'"')),
        QString::fromUtf8("\xF0\x9F\x98\x80 \xED\xA0\x80"), QString(100000, u'x') + "*",
        QStringLiteral("Ordner ").repeated(50000),
    };
    for (const QString &query : hostile) {
        const SearchOutcome outcome = index->Search(query, 10);
        EXPECT_EQ(outcome.error, QString()) << query.left(40).toStdString();
        // No cancel flag is passed, so even the longest input must not come back as cancelled.
        EXPECT_FALSE(outcome.cancelled);
    }
    EXPECT_TRUE(Ids(QStringLiteral("(Ordner)")).contains("ordner"));
    // The largest int as limit must neither overflow nor cut the list: all 40 filler topics come
    // back.
    EXPECT_EQ(index->Search(QStringLiteral("Thema"), std::numeric_limits<int>::max()).results.size(), 40u);
    EXPECT_TRUE(Ids(QStringLiteral("Ordner:-")).contains("ordner"));
}

TEST(QueryTranslation, MakesQuotedWordsPhrasesAndPrefixes)
{
    using helpsearch::ParseQuery;
    using helpsearch::ToFtsQuery;
    // "OR" is folded and quoted like any other word, so it loses its meaning as an operator.
    EXPECT_EQ(ToFtsQuery(ParseQuery("Straße OR x*")), "\"strasse\" AND \"or\" AND \"x\" *");
    EXPECT_EQ(ToFtsQuery(ParseQuery("a \"Große Ordner\" b")), "\"a\" AND \"grosse ordner\" AND \"b\"");
    EXPECT_EQ(ToFtsQuery(ParseQuery("\"offen bis zum Ende")), "\"offen bis zum ende\"");
    // Empty quotes, a star without a word and punctuation leave no phrase, and the result is an
    // empty string.
    EXPECT_EQ(ToFtsQuery(ParseQuery("\"\" * - ()")), "");
    std::string many;
    for (int i = 0; i < 100; ++i)
        many.append("w").append(std::to_string(i)).append(" ");
    // Unquoted words are phrases of their own, so the number of phrases equals the word limit
    // although 100 words were given.
    EXPECT_EQ(ParseQuery(many).phrases.size(), helpsearch::kMaxQueryWords);
}

// The folded words of a text, joined by spaces.
std::string Folded(std::string_view text)
{
    std::string out;
    helpsearch::ForEachWord(text, [&](const helpsearch::Word &word) {
        // The separator is added only once something is there, so the result has no leading space.
        out += out.empty() ? "" : " ";
        out += word.folded;
    });
    return out;
}

TEST(GermanWords, FoldAndStem)
{
    EXPECT_EQ(Folded("ÜBERSICHT"), "ubersicht");
    EXPECT_EQ(Folded("Straße"), "strasse");
    EXPECT_EQ(Folded("STRAẞE"), "strasse");
    // The apostrophe separates words and the accents are dropped.
    EXPECT_EQ(Folded("Café, l'été"), "cafe l ete");
    // The literal is split before the b, which would otherwise be read as another digit of the hex
    // escape. The three faults are a byte that UTF-8 never uses, a lead byte without its
    // continuation, and a sequence cut off by the end.
    EXPECT_EQ(Folded("a\xFF\xC3" "b\xE2\x82"), "a b");     // broken UTF-8 separates words
    EXPECT_EQ(Folded("U\xCC\x88" "bersicht"), "ubersicht");  // ü as u and a combining mark
    helpsearch::GermanStemmer stemmer;
    // The stems are compared with each other and not with a fixed text, so the test does not
    // depend on how the stem is spelled.
    EXPECT_EQ(stemmer.Stem("einstellungen"), stemmer.Stem("einstellung"));
    std::vector<std::string> terms;
    stemmer.Terms("quelle", terms);
    // The word holds the letters "ue", but must still yield a single term.
    EXPECT_EQ(terms.size(), 1u);
}

TEST_F(Search, CancelFlagStopsTheSearch)
{
    std::vector<Topic> many;
    // 3000 topics that all match give a search enough work to be interrupted.
    for (int i = 0; i < 3000; ++i)
        many.push_back({QString::number(i), "Thema", {}, "Ordner und Datenbank und Tabelle und Feld"});
    const QString bigPath = dir.file("gross.idx");
    ASSERT_EQ(helpsearch::BuildSearchIndex(bigPath, many, {}), QString());
    QString error;
    auto big = SearchIndex::Open(bigPath, &error);
    ASSERT_TRUE(big);
    // The flag is set before the first call, so the build and the first search below must stop
    // without depending on timing.
    std::atomic<bool> cancel{true};
    EXPECT_FALSE(helpsearch::BuildSearchIndex(path(), many, {}, &cancel).isEmpty());
    // The aborted build was aimed at the fixture's own index. Finding the old number of topics
    // instead of 3000 shows that the file was not replaced.
    EXPECT_EQ(SearchIndex::Open(path(), &error)->topicCount(), int(topics.size()));    // the old index stays
    EXPECT_FALSE(QFile::exists(path() + ".neu"));
    const SearchOutcome stopped = big->Search("Ordner Datenbank", 10, &cancel);
    EXPECT_TRUE(stopped.cancelled);
    EXPECT_TRUE(stopped.results.empty());
    // Being cancelled is reported by its own flag and is not an error.
    EXPECT_EQ(stopped.error, QString());

    // Set from another thread while searches run: each ends either done or cancelled.
    cancel = false;
    // The thread uses the local flag by reference, so it has to be joined before the flag goes out
    // of scope.
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        cancel = true;
    });
    // The loop ends after 200 searches or once the flag is seen, whichever comes first. Either way
    // no search may report an error.
    for (int i = 0; i < 200 && !cancel; ++i)
        EXPECT_EQ(big->Search("Ordner", 10, &cancel).error, QString());
    canceller.join();
    // No flag is passed here, so the one still set has no effect and the same index answers in
    // full.
    EXPECT_EQ(big->Search("Ordner", 10).results.size(), 10u);
}

TEST_F(Search, OutdatedWhenTopicFilesChange)
{
    EXPECT_EQ(index->topicCount(), int(topics.size()));
    // The order in which the sources are given must not matter.
    EXPECT_FALSE(index->IsOutdatedFor({sources[1], sources[0]}));
    auto changed = sources;
    changed[0].modified += 1000;
    EXPECT_TRUE(index->IsOutdatedFor(changed));
    // Going back to the recorded sources first makes each check depend on one change only: here
    // the size, before it the time.
    changed = sources;
    changed[1].size = 5001;
    EXPECT_TRUE(index->IsOutdatedFor(changed));
    // A source that has gone makes the index outdated, just as the added one below does.
    EXPECT_TRUE(index->IsOutdatedFor({sources[0]}));
    changed = sources;
    changed.push_back({"b.rvf", 1, 1});
    EXPECT_TRUE(index->IsOutdatedFor(changed));
}

TEST(SourceFiles, DescribeSizeAndTime)
{
    SandboxDir dir;
    QFile file(dir.file("a.rvf"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("12345");
    // Closing writes out what is still buffered, so that the description sees all five bytes.
    file.close();
    const SourceFile described = helpsearch::DescribeSourceFile(dir.path(), "a.rvf");
    EXPECT_EQ(described.size, 5);
    EXPECT_GT(described.modified, 0);
    // A missing file is described with the size -1 and not reported as a failure.
    EXPECT_EQ(helpsearch::DescribeSourceFile(dir.path(), "fehlt.rvf").size, -1);
    // The same source given twice makes the build fail with a message, and the next check makes
    // sure that it leaves no index file behind.
    const QString twice = helpsearch::BuildSearchIndex(dir.file("suche.idx"), {}, {described, described});
    EXPECT_TRUE(twice.contains("doppelt")) << twice.toStdString();
    EXPECT_FALSE(QFile::exists(dir.file("suche.idx")));
    // The folder "fehlt" does not exist, so the index cannot be created there.
    EXPECT_EQ(helpsearch::BuildSearchIndex(dir.file("fehlt/suche.idx"), {}, {}).isEmpty(), false);
}

// Runs SQL on a copy of a good index, bypassing the engine, to make hostile files.
void Tamper(const QString &path, const char *sql)
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    // In defensive mode SQLite refuses direct writes to the shadow tables of FTS5, such as
    // topic_fts_docsize, which some callers change.
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 0, nullptr);
    char *message = nullptr;
    // A failed EXPECT lets the function go on, so the message is freed and the connection closed
    // in either case.
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "");
    sqlite3_free(message);
    sqlite3_close(db);
}

TEST_F(Search, RefusesDamagedOrForeignIndexFiles)
{
    // Closes the fixture's index before its file is read.
    index.reset();
    QFile good(path());
    ASSERT_TRUE(good.open(QIODevice::ReadOnly));
    const QByteArray bytes = good.readAll();
    good.close();
    const auto write = [&](const QString &name, const QByteArray &data) {
        QFile file(dir.file(name));
        // ASSERT_TRUE would not compile here, because it returns without a value and the lambda
        // returns the file name.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
        return file.fileName();
    };
    QByteArray random(bytes.size(), '\0');
    // A fixed formula gives the same bytes in each run: the first is 13, the second (7919 + 13) &
    // 0xFF = 252.
    for (qsizetype i = 0; i < random.size(); ++i)
        random[i] = char((i * 7919 + 13) & 0xFF);
    QByteArray scrambled = bytes;
    // The first 8192 bytes, and with them the database header, stay intact, so the file still
    // looks like SQLite. XOR with a nonzero value changes each byte it touches.
    for (qsizetype i = 8192; i < scrambled.size(); i += 97)
        scrambled[i] = char(scrambled[i] ^ 0x5A);

    struct Bad {
        QString path;
        // A piece of the expected error text. An empty one is contained in any message, so for
        // such a case only the path is checked.
        const char *says;
    };
    std::vector<Bad> cases = {
        {dir.file("fehlt.idx"), "fehlt"},
        {dir.path(), "keine Datei"},
        {write("leer.idx", {}), "kein Suchindex"},
        {write("zufall.idx", random), "nicht lesbar"},
        {write("halb.idx", bytes.left(bytes.size() / 2)), ""},
        {write("kaputt.idx", scrambled), ""},
    };
    const QString version = write("version.idx", bytes);
    // The number has 20 digits and exceeds the range of 64-bit integers, so it also tests how the
    // version is read.
    Tamper(version, "UPDATE meta SET value = '99999999999999999999' WHERE key = 'version'");
    cases.push_back({version, "Version"});
    const QString foreign = write("fremd.idx", bytes);
    // The index content itself is complete; the additional table alone must lead to the refusal.
    Tamper(foreign, "CREATE TABLE extra(x)");
    cases.push_back({foreign, "kein Suchindex"});
    const QString view = write("sicht.idx", bytes);
    // A view takes the place of the table under the same name. Reading from it would run its
    // SELECT, so a check of the name alone is not enough.
    Tamper(view, "DROP TABLE words; CREATE VIEW words AS SELECT readfile('/etc/passwd') AS word, 'x' AS term");
    cases.push_back({view, "kein Suchindex"});

    for (const Bad &bad : cases) {
        QString error;
        auto opened = SearchIndex::Open(bad.path, &error);
        if (opened) {
            // Damage the checks cannot see shows in the search, as an error and not a crash.
            for (const char *query : {"Ordner", "Datenbank", "Einstell*", "\"Datenbank sichern\""})
                opened->Search(QString::fromUtf8(query), 10);
            // A file that opens despite its damage has no error text to check.
            continue;
        }
        EXPECT_TRUE(error.contains(QString::fromUtf8(bad.says))) << error.toStdString();
        // The message has to name the file, whatever the reason for the refusal.
        EXPECT_TRUE(error.contains(bad.path)) << error.toStdString();
    }
}

// An index switched to write-ahead logging would make SQLite look for files
// beside it; the engine reads the one file it was given and makes none.
TEST_F(Search, ReadsOnlyTheGivenFile)
{
    index.reset();
    // The journal mode is stored in the database file, so it still applies to the next connection
    // that opens it.
    Tamper(path(), "PRAGMA journal_mode=WAL");
    QString error;
    auto opened = SearchIndex::Open(path(), &error);
    // Both outcomes are accepted, refusing the file or searching it; what counts is that no files
    // appear beside it.
    if (opened) {
        EXPECT_EQ(opened->Search("Ordner", 10).error, QString());
        opened.reset();
    }
    EXPECT_FALSE(QFile::exists(path() + "-wal"));
    EXPECT_FALSE(QFile::exists(path() + "-shm"));
    EXPECT_FALSE(QFile::exists(path() + "-journal"));
}

TEST(TitleSearch, FindsTitlesAsTheIndexDoes)
{
    const std::vector<Topic> topics = HelpTopics();
    const helpsearch::TitleSearch titles(topics);
    const auto ids = [&](const char *query) {
        QStringList out;
        for (const auto &result : titles.Search(QString::fromUtf8(query), 10))
            out.append(result.id);
        return out;
    };
    // Only titles are searched: "ue-text" and "ue-compound" have the word in their text and must
    // not appear.
    EXPECT_EQ(ids("uebersicht"), QStringList{"uebersicht"});
    EXPECT_EQ(ids("Einstellung"), QStringList{"einstellungen"});
    EXPECT_EQ(ids("Größe"), QStringList{"groesse"});
    // The prefix applies to the second word only and matches "anlegen".
    EXPECT_EQ(ids("Sicherung anl*"), QStringList{"sicherung"});
    EXPECT_EQ(ids("Ordner"), QStringList{"ordner"});
    // The number must match as a whole word, so "Thema 17" and "Thema 27" stay out.
    EXPECT_EQ(ids("Thema 7"), QStringList{"f7"});
    // A query without any word finds nothing, rather than every title.
    EXPECT_TRUE(ids("\"").isEmpty());
}

// "ordnen" shares the stem "ordn" with "Ordner": the page shows what the index found.
TEST(FindHits, GivesUtf16RangesOfWordsAndCompounds)
{
    // The leading emoji takes four bytes in UTF-8 but two units in UTF-16, so offsets counted in
    // bytes or characters would cut the later words wrongly.
    const QString text = QString::fromUtf8("\xF0\x9F\x98\x80 Im Datenbankordner: Ordner, ordnen; ÖRDNER");
    const auto hits = helpsearch::FindHits(text, QStringLiteral("Ordner"));
    std::vector<QString> words;
    for (const auto &[start, length] : hits)
        words.push_back(text.mid(start, length));
    // A compound is reported as a whole word, and "ÖRDNER" counts because folding turns it into
    // "ordner".
    EXPECT_EQ(words, (std::vector<QString>{"Datenbankordner", "Ordner", "ordnen", QString::fromUtf8("ÖRDNER")}));
}

// Topics whose token counts take one, two and three bytes in FTS5's size records.
std::vector<Topic> SizedTopics()
{
    std::vector<Topic> topics = HelpTopics();
    // Three words repeated 60 times are 180 tokens, more than the 127 that fit in one byte.
    topics.push_back({"lang", "Lange Seite", {}, QStringLiteral("Ordner Datenbank Tabelle ").repeated(60)});
    // 18000 tokens exceed 16383, the most that two bytes can hold. This topic must stay last,
    // since the ranking test takes the last row for it.
    topics.push_back({"sehrlang", "Sehr lange Seite", {}, QStringLiteral("Tabelle Feld Datenbank ").repeated(6000)});
    return topics;
}

// The index opened as the engine opens it, with both the engine's and FTS5's ranking.
class Ranking : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(helpsearch::BuildSearchIndex(path, SizedTopics(), {}), QString());
    }
    // Closing a null connection does nothing, so this also suits a test that failed before opening
    // one.
    void TearDown() override { sqlite3_close(db); }

    void OpenIndex(const helpsearch::RowSizes *sizes)
    {
        ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        // Tokenizer and ranking function belong to a single connection, so both are registered
        // before the first statement that needs them.
        ASSERT_EQ(helpsearch::RegisterGermanTokenizer(db), SQLITE_OK);
        ASSERT_EQ(helpsearch::RegisterRankFunction(db, sizes), SQLITE_OK);
    }

    // (FTS5's bm25, ours) for every row the query matches.
    std::vector<std::pair<double, double>> Scores(const char *query)
    {
        const std::string fts = helpsearch::ToFtsQuery(helpsearch::ParseQuery(query));
        sqlite3_stmt *statement = nullptr;
        // Both functions get the same weights and run in the same statement, so each pair of
        // scores belongs to one row.
        EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT bm25(topic_fts, 10.0, 1.0), ortivo_bm25(topic_fts, 10.0, 1.0)"
                                         " FROM topic_fts WHERE topic_fts MATCH ?1", -1, &statement, nullptr),
                  SQLITE_OK);
        sqlite3_bind_text(statement, 1, fts.c_str(), -1, SQLITE_TRANSIENT);
        std::vector<std::pair<double, double>> scores;
        while (sqlite3_step(statement) == SQLITE_ROW)
            scores.emplace_back(sqlite3_column_double(statement, 0), sqlite3_column_double(statement, 1));
        sqlite3_finalize(statement);
        return scores;
    }

    void ExpectSameAsBm25()
    {
        // The queries cover single words, two words joined by AND, a quoted phrase and a prefix.
        for (const char *query : {"Ordner", "Datenbank sichern", "Tabelle", "\"Datenbank sichern\"", "Einst*", "Feld"}) {
            const auto scores = Scores(query);
            // Without rows the comparison below would pass without having compared anything.
            EXPECT_FALSE(scores.empty()) << query;
            for (const auto &[bm25, ours] : scores)
                EXPECT_DOUBLE_EQ(ours, bm25) << query;
        }
    }

    // The initialiser of path uses dir, so dir has to be declared first.
    SandboxDir dir;
    QString path = dir.file(QStringLiteral("rang.idx"));
    sqlite3 *db = nullptr;
};

TEST_F(Ranking, ScoresAsFts5Bm25WithSizesReadOnce)
{
    helpsearch::RowSizes sizes;
    // The sizes are still empty when they are registered; the function reads them only when rows
    // are ranked.
    OpenIndex(&sizes);
    // The rows are numbered from 1 in topic order, so the number of topics is also the highest row
    // id.
    const auto rows = static_cast<long long>(SizedTopics().size());
    ASSERT_EQ(sizes.Load(db, "topic_fts", 2, rows), SQLITE_OK);
    // Three words of title and three times 6000 of text make 18003.
    EXPECT_EQ(sizes.Of(rows), 3 + 3 * 6000);        // title and text of "sehrlang"
    EXPECT_EQ(sizes.Of(rows - 1), 2 + 3 * 60);
    ExpectSameAsBm25();
}

TEST_F(Ranking, MeasuresRowsItDoesNotKnowAsFts5Does)
{
    // Without a size table the ranking has to ask FTS5 for the length of each row.
    OpenIndex(nullptr);
    ExpectSameAsBm25();
}

TEST_F(Ranking, LeavesMalformedOrStrangeSizeRecordsUnknown)
{
    // Row 1 ends within a number, row 2 has three values for two columns, row 3 has none, and in
    // row 4 the first five bytes all announce another one. The inserted ids lie outside the range
    // that is loaded.
    Tamper(path, "UPDATE topic_fts_docsize SET sz = x'FF' WHERE id = 1;"
                 "UPDATE topic_fts_docsize SET sz = x'0102' || x'03' WHERE id = 2;"
                 "UPDATE topic_fts_docsize SET sz = NULL WHERE id = 3;"
                 "UPDATE topic_fts_docsize SET sz = x'8FFFFFFFFF01' WHERE id = 4;"
                 "INSERT INTO topic_fts_docsize(id, sz) VALUES(-5, x'0101'), (900000000000, x'0101')");
    helpsearch::RowSizes sizes;
    OpenIndex(&sizes);
    // Loading stops at row id 10, so row 11 stays unknown although its record is sound.
    ASSERT_EQ(sizes.Load(db, "topic_fts", 2, 10), SQLITE_OK);
    for (const long long row : {1LL, 2LL, 3LL, 4LL, -5LL, 0LL, 11LL, 900000000000LL})
        EXPECT_EQ(sizes.Of(row), -1) << row;
    // An untouched row among them is still known, so a bad record does not end the loading.
    EXPECT_GT(sizes.Of(5), 0);
}

} // namespace
