/*
 * Follows topics from the lines of a topic tree to a search index on disk. TopicsOfTree lists the
 * topics, FilesOfTopics finds their documents below a folder, and BuildSearchIndex writes the
 * index from both. The first two tests share kTreeLines, and their expected ids and documents
 * follow its order. The last one has topics of its own and hands in their texts through a
 * callback.
 */
#include "helpview/search/foldertopics.h"
#include "helpview/search/searchindex.h"

#include "sandbox.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

namespace {

using helpsearch::SourceFile;
using helpsearch::Topic;

void WriteFile(const QString &path, const QByteArray &bytes)
{
    // The section up to -2 drops the file name, so the folders above it exist before the file is
    // opened.
    QDir().mkpath(path.section(u'/', 0, -2));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A tree with a chapter, a section, a topic named twice, one named by two
// spellings of its path, and one whose document is missing.
const QStringList kTreeLines = {
    "\tErste Schritte<>start;0",
    "\t\tDatenbank<>kapitel/db;0",
    "\t\t\tSichern<>kapitel/sichern;0",
    "\t\t\tNoch einmal Sichern<>kapitel/sichern;1",
    "\t\t\tAnders geschrieben<>kapitel//sichern;0",
    "\t\t\tRückwärts<>kapitel\\\\zurueck;0",
    "\t\tFehlt<>fehlt;0",
    "\tOhne Thema<>;0",
};

TEST(FolderTopics, EachDocumentOnceWithTitleAndPlace)
{
    const std::vector<Topic> topics = helpsearch::TopicsOfTree(helpview::BuildTopicTree(kTreeLines));
    QStringList ids, titles, places;
    for (const Topic &topic : topics) {
        ids.append(topic.id);
        titles.append(topic.title);
        // Joining the place into one string lets a plain QStringList show all places.
        places.append(topic.place.join(u'>'));
        EXPECT_TRUE(topic.text.isEmpty());
    }
    // Eight lines give six topics: the repeated kapitel/sichern and the line without a document
    // drop out, while kapitel//sichern stays, since ids are compared as written.
    EXPECT_EQ(ids, (QStringList{"start", "kapitel/db", "kapitel/sichern", "kapitel//sichern", "kapitel\\\\zurueck",
                                "fehlt"}));
    EXPECT_EQ(titles, (QStringList{"Erste Schritte", "Datenbank", "Sichern", "Anders geschrieben",
                                   QString::fromUtf8("Rückwärts"), "Fehlt"}));
    // A place holds the titles above the topic but not its own. "Fehlt" is indented one tab less
    // than its predecessor and so is back under "Erste Schritte".
    EXPECT_EQ(places, (QStringList{"", "Erste Schritte", "Erste Schritte>Datenbank", "Erste Schritte>Datenbank",
                                   "Erste Schritte>Datenbank", "Erste Schritte"}));
}

TEST(FolderTopics, SourcesAreTheTreeAndTheDocumentsThatExist)
{
    SandboxDir dir;
    const QString folder = dir.path() + u'/';
    // The topics are made from kTreeLines directly, so this file matters here only as one of the
    // sources.
    WriteFile(folder + helpsearch::kTopicIndexName, kTreeLines.join("\r\n").toLatin1());
    WriteFile(folder + "start.rvf", "12");
    WriteFile(folder + "kapitel/db.rvf", "1234");
    WriteFile(folder + "kapitel/sichern.rvf", "123");
    WriteFile(folder + "kapitel/zurueck.rvf", "1");
    QDir().mkpath(folder + "fehlt.rvf");       // a folder is no document

    const std::vector<Topic> topics = helpsearch::TopicsOfTree(helpview::BuildTopicTree(kTreeLines));
    const helpsearch::TopicFiles files = helpsearch::FilesOfTopics(folder, topics);
    // There is one entry per topic, in topic order: two spellings lead to the same document, and
    // the topic without one gets an empty name.
    EXPECT_EQ(files.documents, (std::vector<QString>{"start.rvf", "kapitel/db.rvf", "kapitel/sichern.rvf",
                                                     "kapitel/sichern.rvf", "kapitel/zurueck.rvf", ""}));
    std::vector<QString> names;
    for (const SourceFile &source : files.sources) {
        names.push_back(source.name);
        EXPECT_EQ(source, helpsearch::DescribeSourceFile(dir.path(), source.name));
    }
    // The sources are sorted and hold a file once, so the six entries above shrink to four
    // documents plus the tree.
    EXPECT_EQ(names, (std::vector<QString>{"idx/idx.Tree", "kapitel/db.rvf", "kapitel/sichern.rvf",
                                           "kapitel/zurueck.rvf", "start.rvf"}));

    // The index built from these files is current for them, and no longer once a document changes.
    const QString index = folder + helpsearch::kFolderIndexName;
    ASSERT_EQ(helpsearch::BuildSearchIndex(index, topics, files.sources), QString());
    QString error;
    EXPECT_FALSE(helpsearch::SearchIndex::Open(index, &error)->IsOutdatedFor(files.sources));
    // The new content is one byte longer, so the change shows in the size even if the file time
    // stays the same.
    WriteFile(folder + "kapitel/db.rvf", "12345");
    // The sources must be collected anew, because files.sources still describes the old document.
    EXPECT_TRUE(helpsearch::SearchIndex::Open(index, &error)
                    ->IsOutdatedFor(helpsearch::FilesOfTopics(folder, topics).sources));
}

TEST(FolderTopics, TextsAreAskedForOneAtATimeWhileTheIndexIsWritten)
{
    SandboxDir dir;
    const QString path = dir.file("suche.idx");
    const std::vector<Topic> topics = {{"a", "Erstes", {}, {}}, {"b", "Zweites", {}, {}}, {"c", "Drittes", {}, {}}};
    std::vector<std::size_t> asked;
    const auto textOf = [&](std::size_t topic) -> std::optional<QString> {
        asked.push_back(topic);
        // The topics carry no text themselves, so what is found later must have come through this
        // callback. "Ordner" occurs in it only inside a compound.
        return QStringLiteral("Der Datenbankordner von Thema %1").arg(topics[topic].id);
    };
    ASSERT_EQ(helpsearch::BuildSearchIndex(path, topics, {}, nullptr, textOf), QString());
    EXPECT_EQ(asked, (std::vector<std::size_t>{0, 1, 2}));
    QString error;
    auto index = helpsearch::SearchIndex::Open(path, &error);
    ASSERT_TRUE(index);
    EXPECT_EQ(index->Search("Ordner", 10).results.size(), 3u);

    // No text stops the build and leaves the index that was there.
    const auto stopAtSecond = [](std::size_t topic) -> std::optional<QString> {
        // The first topic still gets its text, so the build is stopped midway and not before it
        // begins.
        return topic == 1 ? std::nullopt : std::optional<QString>(QStringLiteral("Kennwort"));
    };
    EXPECT_FALSE(helpsearch::BuildSearchIndex(path, topics, {}, nullptr, stopAtSecond).isEmpty());
    EXPECT_FALSE(QFile::exists(path + ".neu"));
    // The aborted build offered only "Kennwort", so three hits for "Ordner" show that the earlier
    // index is still in place.
    EXPECT_EQ(helpsearch::SearchIndex::Open(path, &error)->Search("Ordner", 10).results.size(), 3u);
}

} // namespace
