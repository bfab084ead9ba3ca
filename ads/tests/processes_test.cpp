/*
 * Runs table tests with real processes: forked children open, append to and are killed on the same
 * table files that the test process then opens and compares. A child reports the number of an
 * append through a pipe once Post has returned, so the last number the parent has read is a lower
 * bound for what the table must hold. Record contents follow from writer and number alone, so the
 * parent can recompute what it expects. Children sit in inner blocks, which makes sure they have
 * ended before the final open.
 */
#include "tablefixture.h"

#include "ads/index.h"
#include "qtprinters.h"

#include <gtest/gtest.h>

#include <QFile>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ads;

namespace {

// A child process running `work`; it talks to the parent through two pipes.
class Child {
public:
    // The child process never leaves this constructor: it runs the work here and ends. The pipes
    // must exist before the fork so that both processes inherit them.
    template<typename Work>
    explicit Child(Work work)
    {
        if (pipe(toParent_) != 0 || pipe(toChild_) != 0)
            std::abort();
        pid_ = fork();
        if (pid_ == 0) {
            int status = 0;
            try {
                work(*this);
            } catch (...) {
                // An exception becomes exit status 1, which the parent sees as a non-zero result
                // of wait().
                status = 1;
            }
            // _exit skips static destructors and stack unwinding, so the child does not run the
            // test program's remaining tests or tear down the fixture it inherited.
            _exit(status);
        }
    }
    // Blocks until the child has ended. After an explicit wait() pid_ is -1, so nothing is waited
    // for twice.
    ~Child()
    {
        if (pid_ > 0)
            wait();
    }
    // Both processes use the same object; pid_ is 0 in the child, which picks the pipe end. A full
    // pipe blocks the sender, so a reporting writer can run ahead of its reader only by what the
    // pipe holds.
    void send(int value) { (void)!write(pid_ == 0 ? toParent_[1] : toChild_[1], &value, sizeof value); }
    bool receive(int &value)
    {
        return read(pid_ == 0 ? toChild_[0] : toParent_[0], &value, sizeof value) == sizeof value;
    }
    // Returns the raw waitpid status, not the exit code: 0 means a normal exit with 0, while an
    // exit with 1 or a death by signal gives another value.
    int wait()
    {
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }
    // Only sends the signal; wait() must still follow before the files are looked at, as the child
    // may run on for a moment.
    void kill() { ::kill(pid_, SIGKILL); }

private:
    int toParent_[2];
    int toChild_[2];
    pid_t pid_ = -1;
};

// Writer 1, record 5 gives "P1-5". The writer must stay a single digit, since a test reads it back
// from the second character.
QString nameOf(int writer, int i) { return QStringLiteral("P%1-%2").arg(writer).arg(i); }
// Every seventh memo is empty: 7 gives none, 9 gives "Notiz 9 " twice.
QString memoOf(int i) { return QStringLiteral("Notiz %1 ").arg(i).repeated(i % 7); }

class AdsProcesses : public ::testing::Test {
protected:
    void SetUp() override
    {
        TAdsSettings().SetShowDeleted(true);
        fx.create("T", "NR,AUTOINC,,0;NAME,CHARACTER,20,0;NOTIZ,MEMO,,0;");
    }

    void appendRecords(int writer, int from, int to, Child *report, const QString &table = "T", bool exclusive = false)
    {
        auto t = fx.open(table, exclusive);
        for (int i = from; i < to; ++i) {
            t->Append();
            t->FieldByName("NAME").SetAsString(nameOf(writer, i));
            t->FieldByName("NOTIZ").SetAsString(memoOf(i));
            t->Post();
            // Sent after Post, so a number the parent receives stands for an append that has
            // already returned.
            if (report)
                report->send(i);
        }
    }

    TableFixture fx;
};

TEST_F(AdsProcesses, OpenModesExcludeEachOtherAcrossProcesses)
{
    // With an exclusive child both opens here fail; with a shared child only the exclusive one
    // does.
    for (bool childExclusive : {true, false}) {
        Child child([&](Child &self) {
            auto t = fx.open("T", childExclusive);
            self.send(1);
            int go;
            // Holds the table open until the parent has tried both modes.
            self.receive(go);
        });
        int ready = 0;
        ASSERT_TRUE(child.receive(ready));
        EXPECT_FALSE(ADS_ERROR_TEXT(fx.open("T", true)).isEmpty());
        EXPECT_EQ(ADS_ERROR_TEXT(fx.open("T", false)).isEmpty(), !childExclusive);
        child.send(1);
        EXPECT_EQ(child.wait(), 0);
        EXPECT_NO_THROW(fx.open("T", true));
    }
}

TEST_F(AdsProcesses, ConcurrentAppendsLoseNothing)
{
    const int perWriter = 3000;
    {
        Child a([&](Child &) { appendRecords(1, 0, perWriter, nullptr); });
        Child b([&](Child &) { appendRecords(2, 0, perWriter, nullptr); });
        EXPECT_EQ(a.wait(), 0);
        EXPECT_EQ(b.wait(), 0);
    }
    auto t = fx.open("T");
    ASSERT_EQ(t->RecordCount(), 2u * perWriter);
    // Indexed by writer number, so slot 0 stays unused. The two writers may interleave in any way,
    // but each one's own records must appear in order, and NR must run from 1 to 6000 without gap
    // or repeat.
    int next[3] = {0, 0, 0};
    int expectedNr = 1;
    for (t->First(); !t->Eof(); t->Next()) {
        const QString name = t->FieldByName("NAME").AsString();
        const int writer = name.mid(1, 1).toInt();
        ASSERT_TRUE(writer == 1 || writer == 2) << name.toStdString();
        const int i = next[writer]++;
        ASSERT_EQ(name, nameOf(writer, i));
        ASSERT_EQ(t->FieldByName("NOTIZ").AsString(), memoOf(i));
        ASSERT_EQ(t->FieldByName("NR").AsInteger(), expectedNr++);
    }
    EXPECT_EQ(next[1], perWriter);
    EXPECT_EQ(next[2], perWriter);
}

// A shared writer stores each record into the table file; an exclusive one
// gathers them in its append journal, which the next open writes out.
TEST_F(AdsProcesses, AKilledWriterLeavesEveryReturnedAppend)
{
    for (const bool exclusive : {false, true}) {
        SCOPED_TRACE(exclusive ? "exclusive" : "shared");
        const QString table = exclusive ? "X" : "S";
        fx.create(table, "NR,AUTOINC,,0;NAME,CHARACTER,20,0;NOTIZ,MEMO,,0;");
        int lastReturned = -1;
        {
            // The upper bound is far out of reach, so the writer ends by the kill and not by
            // itself.
            Child writer([&](Child &self) { appendRecords(1, 0, 100000000, &self, table, exclusive); });
            int i;
            while (lastReturned < 20000 && writer.receive(i))
                lastReturned = i;
            writer.kill();
            writer.wait();
        }
        ASSERT_GE(lastReturned, 20000);
        EXPECT_EQ(QFile::exists(fx.dir.file(table + ".adj")), exclusive);
        auto t = fx.open(table);
        EXPECT_FALSE(QFile::exists(fx.dir.file(table + ".adj")));
        // At least, not exactly: the writer may have posted further records whose numbers were not
        // read before the kill.
        ASSERT_GE(t->RecordCount(), std::uint32_t(lastReturned + 1));
        int i = 0;
        // Stops after the last reported record; those behind it are not compared.
        for (t->First(); !t->Eof() && i <= lastReturned; t->Next(), ++i) {
            ASSERT_EQ(t->FieldByName("NAME").AsString(), nameOf(1, i));
            ASSERT_EQ(t->FieldByName("NOTIZ").AsString(), memoOf(i));
            ASSERT_EQ(t->FieldByName("NR").AsInteger(), i + 1);
        }
        EXPECT_EQ(i, lastReturned + 1);
        t->Append(); // the table takes writes again
        t->FieldByName("NAME").SetAsString("Danach");
        t->Post();
        EXPECT_EQ(t->FieldByName("NAME").AsString(), "Danach");
    }
}

// The writer goes on appending while the kill is on its way, so the kill lands
// at some moment of an append or of a write-out of the journal.
TEST_F(AdsProcesses, AnExclusiveWriterKilledAtAnyMomentLosesNoReturnedAppend)
{
    for (const int killAfter : {0, 1, 2500, 4999, 7777, 12000}) {
        SCOPED_TRACE(killAfter);
        fx.create("K", "NR,AUTOINC,,0;NAME,CHARACTER,20,0;NOTIZ,MEMO,,0;");
        int lastReturned = -1;
        {
            Child writer([&](Child &self) { appendRecords(1, 0, 100000000, &self, "K", true); });
            int i;
            // Starting from -1, a killAfter of 0 still waits for one report, record 0.
            while (lastReturned < killAfter && writer.receive(i))
                lastReturned = i;
            writer.kill();
            writer.wait();
        }
        auto t = fx.open("K");
        ASSERT_GE(t->RecordCount(), std::uint32_t(lastReturned + 1));
        int i = 0;
        // Goes through to the end, so records posted but not read from the pipe must be complete
        // as well.
        for (t->First(); !t->Eof(); t->Next(), ++i) {
            ASSERT_EQ(t->FieldByName("NAME").AsString(), nameOf(1, i));
            ASSERT_EQ(t->FieldByName("NOTIZ").AsString(), memoOf(i));
        }
        EXPECT_TRUE(t->JournalProblem().isEmpty());
    }
}

// A file size limit stands in for a full disk: the write-out of the journal
// fails, the append that needed it raises, closing raises too, and the next
// open without the limit writes every returned append into the table.
TEST_F(AdsProcesses, AWriterOutOfSpaceKeepsEveryReturnedAppendInItsJournal)
{
    fx.create("F", "NR,AUTOINC,,0;NAME,CHARACTER,20,0;NOTIZ,MEMO,,0;");
    int lastReturned = -1;
    int closeFailed = 0;
    {
        Child writer([&](Child &self) {
            const struct rlimit limit {1 << 20, 1 << 20};
            // Set after the fork, so the limit of 1 MiB per file binds the child alone.
            setrlimit(RLIMIT_FSIZE, &limit);
            // By default SIGXFSZ ends the process; ignored, it lets the write fail with an error
            // that the table code can report.
            std::signal(SIGXFSZ, SIG_IGN);
            auto t = fx.open("F", true);
            for (int i = 0;; ++i) {
                t->Append();
                t->FieldByName("NAME").SetAsString(nameOf(1, i));
                t->FieldByName("NOTIZ").SetAsString(memoOf(i));
                try {
                    t->Post();
                } catch (const EADSDatabaseError &) {
                    break;
                }
                self.send(i);
            }
            // -1 ends the list of records, so the next number the parent reads is the result of
            // closing.
            self.send(-1);
            self.send(ADS_ERROR_TEXT(t->Close()).contains("bleiben im Journal") ? 1 : 0);
        });
        int i;
        while (writer.receive(i) && i >= 0)
            lastReturned = i;
        ASSERT_TRUE(writer.receive(closeFailed));
        EXPECT_EQ(writer.wait(), 0);
    }
    ASSERT_GT(lastReturned, 1000);
    EXPECT_EQ(closeFailed, 1);
    ASSERT_TRUE(QFile::exists(fx.dir.file("F.adj")));
    auto t = fx.open("F");
    // Exact here, unlike after a kill: the writer stopped by itself and reported each returned
    // append, and the one that raised must not show up.
    ASSERT_EQ(t->RecordCount(), std::uint32_t(lastReturned + 1));
    int i = 0;
    for (t->First(); !t->Eof(); t->Next(), ++i) {
        ASSERT_EQ(t->FieldByName("NAME").AsString(), nameOf(1, i));
        ASSERT_EQ(t->FieldByName("NOTIZ").AsString(), memoOf(i));
    }
    EXPECT_FALSE(QFile::exists(fx.dir.file("F.adj")));
}

// Two writers append to an indexed table while this process walks and seeks
// the tag; then a writer is killed in the middle of its appends. Every walk
// sees keys in order and no damage, and in the end the tag holds every record.
TEST_F(AdsProcesses, TagsStayRightWithConcurrentWritersAndAKilledOne)
{
    {
        auto t = fx.open("T");
        AdsCreateIndex(t->AdsHandle(), {}, "NAME", "NAME", {}, {}, 0, 512);
    }
    const int perWriter = 1500;
    {
        Child a([&](Child &) { appendRecords(1, 0, perWriter, nullptr); });
        Child b([&](Child &) { appendRecords(2, 0, perWriter, nullptr); });
        auto reader = fx.open("T");
        reader->SetIndexName("NAME");
        for (int round = 0; round < 20; ++round) {
            QString previous;
            for (reader->First(); !reader->Eof(); reader->Next()) {
                const QString name = reader->FieldByName("NAME").AsString();
                // Names are unique, so the order must be strict; a key met twice in one walk fails
                // too. The order is that of text: "P1-10" comes before "P1-2".
                ASSERT_LT(previous, name);
                previous = name;
            }
            // The result is not checked, as the writer may not have reached this record yet.
            reader->Seek(nameOf(1, round * 50));
        }
        EXPECT_EQ(a.wait(), 0);
        EXPECT_EQ(b.wait(), 0);
    }
    {
        Child writer([&](Child &self) { appendRecords(3, 0, 100000000, &self); });
        int i = 0, last = -1;
        while (last < 2000 && writer.receive(i))
            last = i;
        writer.kill();
        writer.wait();
    }
    auto t = fx.open("T");
    EXPECT_TRUE(t->VerifyIndexes().isEmpty()) << t->VerifyIndexes().join("; ").toStdString();
    t->SetIndexName("NAME");
    std::uint32_t seen = 0;
    for (t->First(); !t->Eof(); t->Next())
        ++seen;
    // The walk follows the tag while RecordCount comes from the table, so a record without a key,
    // or a surplus key, makes the two differ.
    EXPECT_EQ(seen, t->RecordCount());
    ASSERT_TRUE(t->Seek(nameOf(2, 777)));
    EXPECT_EQ(t->FieldByName("NAME").AsString(), nameOf(2, 777));
}

} // namespace
