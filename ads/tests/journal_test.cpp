#include "tablefixture.h"

#include "ads/index.h"
#include "qtprinters.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace ads;

namespace {

// Enough records and memo text to fill the journal's areas many times over;
// every 400th memo is larger than the whole memo area.
constexpr int kRecords = 20000;

QString nameOf(int i) { return QStringLiteral("Kunde %1").arg(i); }
QString memoOf(int i)
{
    if (i % 400 == 7)
        return QStringLiteral("Groß ").repeated(70000);
    return i % 3 == 0 ? QString() : QStringLiteral("Notiz %1 ").arg(i).repeated(i % 9);
}
bool deletedAt(int i) { return i % 7 == 3; }

class AdsJournal : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings.SetShowDeleted(true);
        fx.create("K", "NR,AUTOINC,,0;NAME,CHARACTER,20,0;NOTIZ,MEMO,,0;");
    }

    void append(TAdsTable &t, int from, int to)
    {
        for (int i = from; i < to; ++i) {
            t.Append();
            t.FieldByName("NAME").SetAsString(nameOf(i));
            t.FieldByName("NOTIZ").SetAsString(memoOf(i));
            t.Post();
            if (deletedAt(i))
                t.Delete();
        }
    }

    // Every record from 0 to `count` holds what append() gave it.
    void expectRecords(TAdsTable &t, int count)
    {
        ASSERT_EQ(t.RecordCount(), std::uint32_t(count));
        int i = 0;
        for (t.First(); !t.Eof(); t.Next(), ++i) {
            ASSERT_EQ(t.FieldByName("NAME").AsString(), nameOf(i));
            ASSERT_EQ(t.FieldByName("NOTIZ").AsString(), memoOf(i)) << i;
            ASSERT_EQ(t.FieldByName("NR").AsInteger(), i + 1);
            ASSERT_EQ(t.IsDeleted(), deletedAt(i)) << i;
        }
        EXPECT_EQ(i, count);
    }

    QString journal() const { return fx.dir.file("K.adj"); }

    // Copies of the files as a writer killed after `records` appends leaves
    // them; the writer itself goes on with `more` appends and closes.
    QString killedAfter(int records, int more = 0)
    {
        const QString killed = fx.dir.file("killed");
        auto t = fx.open("K", true);
        append(*t, 0, records);
        snapshot(killed);
        append(*t, records, records + more);
        return killed;
    }

    // The files as a process killed at this moment would leave them.
    void snapshot(const QString &to) const
    {
        for (const char *extension : {".adt", ".adm", ".adj"}) {
            QFile::remove(to + extension);
            QFile::copy(fx.dir.file(QStringLiteral("K") + extension), to + extension);
        }
    }
    // Writes the copies back into the same files (the same inodes, which the
    // journal names), as the killed process would have left them.
    void restore(const QString &from) const
    {
        for (const char *extension : {".adt", ".adm", ".adj"}) {
            QFile copy(from + extension);
            QFile file(fx.dir.file(QStringLiteral("K") + extension));
            if (!copy.open(QIODevice::ReadOnly)) {
                file.remove();
                continue;
            }
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.resize(0));
            ASSERT_EQ(file.write(copy.readAll()), copy.size());
        }
    }

    TAdsSettings settings;
    TableFixture fx;
};

TEST_F(AdsJournal, AnExclusiveWriterReadsItsAppendsBackBeforeAndAfterClosing)
{
    {
        auto t = fx.open("K", true);
        append(*t, 0, kRecords);
        EXPECT_TRUE(QFile::exists(journal()));
        expectRecords(*t, kRecords);
    }
    EXPECT_FALSE(QFile::exists(journal()));
    auto t = fx.open("K");
    expectRecords(*t, kRecords);
}

// The records written out since the open lie behind what its mapping covered.
TEST_F(AdsJournal, RecordsWrittenOutDuringTheOpenCanBeDeletedAndReadAgain)
{
    auto t = fx.open("K", true);
    append(*t, 0, kRecords);
    for (const std::uint32_t number : {std::uint32_t(kRecords - 3000), std::uint32_t(5), std::uint32_t(kRecords)}) {
        t->GoTo(number);
        t->Delete();
        EXPECT_TRUE(t->IsDeleted()) << number;
    }
    t->Close();
    t = fx.open("K", true);
    for (const std::uint32_t number : {std::uint32_t(5), std::uint32_t(kRecords - 3000), std::uint32_t(kRecords)}) {
        t->GoTo(number);
        EXPECT_TRUE(t->IsDeleted()) << number;
        EXPECT_EQ(t->FieldByName("NAME").AsString(), nameOf(int(number) - 1));
    }
}

TEST_F(AdsJournal, ACopyOfTheFilesTakenWhileAppendingOpensWithEveryPostedRecord)
{
    restore(killedAfter(kRecords - 5, 5));
    auto t = fx.open("K");
    expectRecords(*t, kRecords - 5);
    EXPECT_FALSE(QFile::exists(journal()));
}

TEST_F(AdsJournal, AReadOnlyOpenLeavesAPendingJournalAndSaysSo)
{
    restore(killedAfter(5));
    TAdsTable reader;
    reader.SetDatabaseName(fx.dir.path());
    reader.SetTableName("K");
    reader.SetReadOnly(true);
    reader.Open();
    EXPECT_EQ(reader.RecordCount(), 0u);
    EXPECT_TRUE(reader.JournalProblem().startsWith("5 angefügte Datensätze stehen noch im Journal"))
        << reader.JournalProblem().toStdString();
    reader.Close();
    EXPECT_TRUE(QFile::exists(journal()));
    auto t = fx.open("K");
    EXPECT_TRUE(t->JournalProblem().isEmpty());
    expectRecords(*t, 5);
}

TEST_F(AdsJournal, AJournalWrittenOutTwiceChangesNothing)
{
    restore(killedAfter(1000));
    const QByteArray journalBytes = [&] { QFile f(journal()); f.open(QIODevice::ReadOnly); return f.readAll(); }();
    fx.open("K")->Close(); // writes the journal out
    QFile again(journal());
    ASSERT_TRUE(again.open(QIODevice::WriteOnly));
    again.write(journalBytes);
    again.close();
    auto t = fx.open("K");
    expectRecords(*t, 1000);
    EXPECT_FALSE(QFile::exists(journal()));
}

TEST_F(AdsJournal, AJournalOfReplacedFilesIsKeptAndNeverOverwritten)
{
    const QString killed = killedAfter(500);
    QFile::copy(killed + ".adj", journal());
    const QByteArray kept = fx.bytes("K.adj");
    // A table restored by copying gets new files: the journal does not fit them.
    fx.create("K", "NR,AUTOINC,,0;NAME,CHARACTER,20,0;NOTIZ,MEMO,,0;");
    QFile::copy(killed + ".adj", journal());
    {
        auto t = fx.open("K", true);
        EXPECT_EQ(t->RecordCount(), 0u);
        EXPECT_TRUE(t->JournalProblem().contains("passt nicht zu den Dateien der Tabelle"));
        append(*t, 0, 300);
    }
    EXPECT_EQ(fx.bytes("K.adj"), kept);
    auto t = fx.open("K");
    expectRecords(*t, 300);
}

TEST_F(AdsJournal, AnIndexCreatedAfterAppendsCoversEveryRecord)
{
    auto t = fx.open("K", true);
    append(*t, 0, 5000);
    AdsCreateIndex(t->AdsHandle(), {}, "NAME", "NAME", {}, {}, 0, 0);
    EXPECT_FALSE(QFile::exists(journal()));
    t->SetIndexName("NAME");
    ASSERT_TRUE(t->Seek(nameOf(4999)));
    EXPECT_EQ(t->RecNo(), 5000u);
    append(*t, 5000, 5100); // appends with a tag go straight into the files
    EXPECT_FALSE(QFile::exists(journal()));
    ASSERT_TRUE(t->Seek(nameOf(5099)));
    EXPECT_EQ(t->RecNo(), 5100u);
}

} // namespace
