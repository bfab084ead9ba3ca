#include "dbmend/core/batchmode.h"
#include "dbmend/core/installation.h"

#include "qtprinters.h"
#include "sandbox.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace dbmend;

TEST(BatchArguments, ParsesTheRebuildOptionsAndRefusesOthers)
{
    struct Case { QStringList args; bool batch; QString folder; QString expert; bool yes; bool error; };
    const Case cases[] = {
        {{}, false, "", "", false, false},
        {{"Pelsaro"}, false, "", "", false, false},
        {{"--rebuild", "/daten/a"}, true, "/daten/a", "", false, false},
        {{"--rebuild", "/daten/a", "--expert", "/leer", "--yes"}, true, "/daten/a", "/leer", true, false},
        {{"--rebuild"}, true, "", "", false, true},
        {{"--rebuild", "/a", "--gibtsnicht"}, true, "/a", "", false, true},
        {{"--yes"}, true, "", "", true, true},
    };
    for (const Case &c : cases) {
        const TBatchOptions options = ParseBatchArguments(c.args);
        const QString what = c.args.join(' ');
        EXPECT_EQ(options.batch, c.batch) << what.toStdString();
        EXPECT_EQ(options.folder, c.folder) << what.toStdString();
        EXPECT_EQ(options.expertPath, c.expert) << what.toStdString();
        EXPECT_EQ(options.yes, c.yes) << what.toStdString();
        EXPECT_EQ(!options.error.isEmpty(), c.error) << what.toStdString();
    }
    EXPECT_TRUE(ParseBatchArguments({"--help"}).help);
}

namespace {

class BatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDir(InstallationFolder()).removeRecursively();
        for (const char *name : {"db.md5", "KUNDEN.ADT", "KAPUTT.ADT"}) {
            QFile file(database.file(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        out = open_memstream(&outData, &outSize);
        err = open_memstream(&errData, &errSize);
    }
    void TearDown() override
    {
        std::fclose(out);
        std::fclose(err);
        std::free(outData);
        std::free(errData);
    }

    int run(const QStringList &args, const char *input = "")
    {
        std::FILE *in = fmemopen(const_cast<char *>(input), std::strlen(input) + 1, "r");
        const TBatchIo io {out, err, in, false, [this](TRunUi &, ads::TAdsConnection &) -> TReconstructTable {
                               return [this](const QString &table, QString &, const std::function<void(const QString &)> &addError,
                                             const std::function<void()> &jobDone) {
                                   rebuilt.append(table);
                                   if (table.startsWith("KAPUTT"))
                                       addError(table + ": Datei beschädigt");
                                   jobDone();
                                   return !table.startsWith("KAPUTT");
                               };
                           }};
        const int status = RunBatch(ParseBatchArguments(args), io);
        std::fclose(in);
        std::fflush(out);
        std::fflush(err);
        return status;
    }

    QString outText() const { return QString::fromUtf8(outData, static_cast<qsizetype>(outSize)); }
    QString errText() const { return QString::fromUtf8(errData, static_cast<qsizetype>(errSize)); }

    SandboxDir database;
    QStringList rebuilt;
    std::FILE *out = nullptr;
    std::FILE *err = nullptr;
    char *outData = nullptr;
    char *errData = nullptr;
    size_t outSize = 0;
    size_t errSize = 0;
};

} // namespace

TEST_F(BatchTest, AFailingTableGivesStatus1AndTheReportNamesIt)
{
    EXPECT_EQ(run({"--rebuild", database.path(), "--yes"}), kBatchTableFailed);
    rebuilt.sort();
    EXPECT_EQ(rebuilt, QStringList({"KAPUTT.ADT", "KUNDEN.ADT"}));
    EXPECT_TRUE(outText().contains("KAPUTT.ADT: Datei beschädigt"));
    EXPECT_TRUE(outText().contains("nicht vollständig"));
}

TEST_F(BatchTest, AllTablesRebuiltGivesStatus0)
{
    QFile::remove(database.file("KAPUTT.ADT"));
    EXPECT_EQ(run({"--rebuild", database.path(), "--yes"}), kBatchSucceeded);
    EXPECT_TRUE(outText().contains("erfolgreich"));
}

TEST_F(BatchTest, WithoutYesTheTerminalAnswerDecides)
{
    EXPECT_EQ(run({"--rebuild", database.path()}, "n\n"), kBatchTableFailed);
    EXPECT_TRUE(rebuilt.isEmpty());
    EXPECT_TRUE(errText().contains("Fortfahren? [j/N]"));
    EXPECT_EQ(run({"--rebuild", database.path()}, "j\n"), kBatchTableFailed);
    EXPECT_EQ(rebuilt.size(), 2);
}

TEST_F(BatchTest, BadArgumentsAndFoldersWithoutMarkerGiveStatus2)
{
    QFile::remove(database.file("db.md5"));
    EXPECT_EQ(run({"--rebuild", database.path(), "--yes"}), kBatchBadArguments);
    EXPECT_EQ(run({"--rebuild"}), kBatchBadArguments);
    EXPECT_EQ(run({"--rebuild", database.path(), "--falsch"}), kBatchBadArguments);
    EXPECT_TRUE(rebuilt.isEmpty());
}

TEST_F(BatchTest, HelpDescribesTheBatchMode)
{
    EXPECT_EQ(run({"--help"}), kBatchSucceeded);
    EXPECT_TRUE(outText().contains("--rebuild ORDNER"));
}
