/*
 * Tests the topic search without opening a window: which index it chooses, when it builds its own,
 * and what it answers. SetUp writes three topics, open() hands their folder and a path for the own
 * index to the search, and ask() sends one query and waits for the answer signal. An index in the
 * help folder is used while it matches the topics; otherwise the own index in the cache folder
 * answers, and if that cannot be written, the titles alone are searched. A test that changes a
 * topic must open the folder again for the change to count.
 */
#include "helpfixture.h"

#include "helpview/ui/topicsearch.h"

#include <QFileInfo>
#include <QSignalSpy>

namespace {

using helpview::SearchAnswer;
using helpview::TopicSearch;

const QByteArray kIndex = "\tEinleitung<>intro\r\n"
                          "\tDatensicherung<>sicher\r\n"
                          "\t\tSicherung einrichten<>einrichten\r\n";

// A help folder with three topics, searched without a window.
class TopicSearchTest : public HelpWindowFixture {
protected:
    SandboxDir cache;
    // Declared after cache and therefore destroyed before it, so the folder of the own index
    // outlives the search that uses it.
    TopicSearch search;

    void SetUp() override
    {
        writeIndex(kIndex);
        writeTopic(QStringLiteral("intro"), QStringLiteral("<p>Willkommen in der Hilfe.</p>"));
        writeTopic(QStringLiteral("sicher"), QStringLiteral("<p>Die Sicherung landet im Datenbankordner.</p>"));
        writeTopic(QStringLiteral("einrichten"), QStringLiteral("<p>Wählen Sie die Einstellungen für Übersicht.</p>"));
    }

    QString ownIndex() const { return cache.file(QStringLiteral("search/own.sqlite")); }
    // The name is appended without a separator, so helpFolder() has to end in one.
    QString folderIndex() const { return helpFolder() + helpview::kFolderSearchIndexName; }

    void open(const QString &ownPath)
    {
        // The tree is read from the folder anew at each call, so topics written since the last
        // call are taken into account.
        search.Open(helpFolder(), helpview::BuildTopicTreeFromFolder(helpFolder()), ownPath);
    }

    // Opens the folder and waits until an index answers.
    void openAndWait()
    {
        open(ownIndex());
        ASSERT_TRUE(QTest::qWaitFor([this] { return search.isReady(); }, 20000));
    }

    SearchAnswer ask(const QString &query)
    {
        // The spy must exist before the query is sent, or an early answer would be missed. If none
        // comes within ten seconds, an empty answer is returned and the caller's checks on ids
        // fail.
        QSignalSpy answers(&search, &TopicSearch::answered);
        const quint64 serial = search.Search(query);
        if (!answers.wait(10000))
            return {};
        const auto answer = answers.takeFirst().at(0).value<SearchAnswer>();
        EXPECT_EQ(answer.serial, serial);
        return answer;
    }

    // Keeps the order of the results; tests that do not care about rank sort the list themselves.
    static QStringList idsOf(const SearchAnswer &answer)
    {
        QStringList ids;
        for (const helpsearch::SearchResult &result : answer.results)
            ids.append(result.id);
        return ids;
    }

    // The folder's own index as the authors' tool writes it, with the texts.
    void writeFolderIndex()
    {
        // The stored texts differ from those in the topic files, so a hit for "Ordnertext" proves
        // that this index answered. The sources are taken from the real folder, which lets the
        // index pass as current. BuildSearchIndex returns an error text, empty on success.
        std::vector<helpsearch::Topic> topics = helpview::SearchTopicsOf(helpview::BuildTopicTreeFromFolder(helpFolder()));
        for (helpsearch::Topic &topic : topics)
            topic.text = QStringLiteral("Ordnertext ") + topic.title;
        ASSERT_EQ(helpsearch::BuildSearchIndex(folderIndex(), topics, helpview::SearchSourcesOf(helpFolder(), topics)),
                  QString());
    }
};

TEST_F(TopicSearchTest, AFolderWithoutIndexGetsItsOwnPrivateIndexBuiltAndSearched)
{
    openAndWait();
    EXPECT_EQ(search.indexPath(), ownIndex());
    EXPECT_FALSE(search.isBuilding());
    // In Qt's flags the mask 0x0777 keeps the bits for user, group and others and drops the
    // separate owner bits. The file must come out as 0x0600 and its folder as 0x0700, so nobody
    // else can read the index.
    EXPECT_EQ(QFileInfo(ownIndex()).permissions() & 0x0777, QFile::ReadUser | QFile::WriteUser);
    EXPECT_EQ(QFileInfo(QFileInfo(ownIndex()).absolutePath()).permissions() & 0x0777,
              QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
    // The ids are listed alphabetically because the answer is sorted before comparing. The cases
    // cover a word inside a compound, the beginning of a word with "ue" matching "Ü", a hit in a
    // title as well as in a text, and a quotation mark that is never closed.
    const struct {
        const char *query;
        QStringList ids;
    } cases[] = {{"Ordner", {QStringLiteral("sicher")}},
                 {"einstellung uebersicht", {QStringLiteral("einrichten")}},
                 {"Sicherung", {QStringLiteral("einrichten"), QStringLiteral("sicher")}},
                 {"\"im Datenbankordner", {QStringLiteral("sicher")}}};
    for (const auto &c : cases) {
        const SearchAnswer answer = ask(QString::fromUtf8(c.query));
        EXPECT_FALSE(answer.titlesOnly) << c.query;
        EXPECT_TRUE(answer.notice.isEmpty()) << c.query;
        QStringList ids = idsOf(answer);
        ids.sort();
        EXPECT_EQ(ids, c.ids) << c.query;
    }
    const SearchAnswer nested = ask(QStringLiteral("einrichten"));
    ASSERT_FALSE(nested.results.empty());
    // The place of a result is made of the titles above it in the tree, without its own.
    EXPECT_EQ(nested.results.front().place, QStringList {QStringLiteral("Datensicherung")});
}

TEST_F(TopicSearchTest, TheOwnIndexIsKeptWhileCurrentAndBuiltAnewWhenATopicChanged)
{
    openAndWait();
    const QDateTime built = QFileInfo(ownIndex()).lastModified();
    openAndWait();
    // An unchanged time of modification shows that the second opening did not write the index
    // again.
    EXPECT_EQ(QFileInfo(ownIndex()).lastModified(), built);
    writeTopic(QStringLiteral("intro"), QStringLiteral("<p>Neu geschrieben mit Kalender.</p>"));
    open(ownIndex());
    // Also waits for the end of the building, since the query below looks for a word that only the
    // new text contains.
    ASSERT_TRUE(QTest::qWaitFor([this] { return search.isReady() && !search.isBuilding(); }, 20000));
    EXPECT_EQ(idsOf(ask(QStringLiteral("Kalender"))), QStringList {QStringLiteral("intro")});
}

TEST_F(TopicSearchTest, ACurrentFolderIndexAnswersAndAnOutdatedOneIsReplacedByTheOwn)
{
    writeFolderIndex();
    openAndWait();
    EXPECT_EQ(search.indexPath(), folderIndex());
    EXPECT_FALSE(QFileInfo::exists(ownIndex()));
    EXPECT_EQ(idsOf(ask(QStringLiteral("Ordnertext Einleitung"))), QStringList {QStringLiteral("intro")});

    writeTopic(QStringLiteral("sicher"), QStringLiteral("<p>Jetzt anders.</p>"));
    openAndWait();
    EXPECT_EQ(search.indexPath(), ownIndex());
    // An index that is merely outdated is replaced without a word; a notice is given for a damaged
    // one.
    EXPECT_TRUE(ask(QStringLiteral("anders")).notice.isEmpty());
}

TEST_F(TopicSearchTest, ADamagedIndexIsNamedInTheAnswerAndTheOwnIndexAnswers)
{
    const struct {
        bool folder;
        const char *noticePart;         // empty: no notice
    } cases[] = {{true, ". Die Hilfe sucht stattdessen in ihrem eigenen Suchindex."}, {false, ""}};
    for (const auto &c : cases) {
        const QString damaged = c.folder ? folderIndex() : ownIndex();
        QDir().mkpath(QFileInfo(damaged).absolutePath());
        QFile file(damaged);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The file begins with SQLite's own 16 byte header, so it looks like a database until its
        // contents are read. The zero byte is appended separately because a QByteArray made from a
        // literal stops before it.
        file.write(QByteArray("SQLite format 3").append('\0').append(QByteArray(4000, 'x')));
        file.close();
        openAndWait();
        EXPECT_EQ(search.indexPath(), ownIndex()) << c.folder;
        const SearchAnswer answer = ask(QStringLiteral("Ordner"));
        EXPECT_EQ(idsOf(answer), QStringList {QStringLiteral("sicher")}) << c.folder;
        if (c.folder) {
            EXPECT_TRUE(answer.notice.contains(folderIndex())) << answer.notice.toStdString();
            EXPECT_TRUE(answer.notice.endsWith(QString::fromUtf8(c.noticePart))) << answer.notice.toStdString();
            // A doubled full stop would mean that the reason already ended in one when the next
            // sentence was joined to it.
            EXPECT_FALSE(answer.notice.contains(QStringLiteral(".."))) << answer.notice.toStdString();
        } else {
            EXPECT_TRUE(answer.notice.isEmpty()) << answer.notice.toStdString();
        }
        // Without this the damaged folder index would still be there in the second case and cause
        // a notice where none is expected.
        QFile::remove(folderIndex());
    }
}

TEST_F(TopicSearchTest, WithoutAnIndexTheTitlesAreSearchedAndTheReasonIsSaid)
{
    // The own index cannot be written below a plain file.
    QFile blocker(cache.file(QStringLiteral("datei")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QSignalSpy changes(&search, &TopicSearch::stateChanged);
    open(cache.file(QStringLiteral("datei/own.sqlite")));
    // Two changes of state are required besides the end of the building, so that the state before
    // the attempt is not taken for its result.
    ASSERT_TRUE(QTest::qWaitFor([&] { return changes.count() >= 2 && !search.isBuilding(); }, 20000));
    EXPECT_FALSE(search.isReady());
    const SearchAnswer answer = ask(QStringLiteral("sicher"));
    EXPECT_TRUE(answer.titlesOnly);
    EXPECT_TRUE(answer.notice.endsWith(QStringLiteral("Gesucht wird nur in den Titeln."))) << answer.notice.toStdString();
    QStringList ids = idsOf(answer);
    ids.sort();
    EXPECT_EQ(ids, (QStringList {QStringLiteral("einrichten"), QStringLiteral("sicher")}));
    // This word stands only in a text, not in a title, so a search of the titles finds nothing.
    EXPECT_TRUE(ask(QStringLiteral("Datenbankordner")).results.empty());
}

TEST_F(TopicSearchTest, ANewerQueryOvertakesAnOlderOne)
{
    openAndWait();
    QSignalSpy answers(&search, &TopicSearch::answered);
    // The three queries are sent without returning to the event loop. Only the last may be
    // answered, and the pause after the first answer gives a late one time to show up.
    search.Search(QStringLiteral("Ordner"));
    search.Search(QStringLiteral("Sicher*"));
    const quint64 last = search.Search(QStringLiteral("Einleitung"));
    ASSERT_TRUE(answers.wait(10000));
    QTest::qWait(200);
    ASSERT_EQ(answers.count(), 1);
    const auto answer = answers.first().at(0).value<SearchAnswer>();
    EXPECT_EQ(answer.serial, last);
    EXPECT_EQ(idsOf(answer), QStringList {QStringLiteral("intro")});
}

} // namespace
