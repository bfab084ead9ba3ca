/*
 * Checks reading and writing single values in the [MODE] section of UserMode.INI. Each UserMode
 * call with a key opens the file anew, and a write saves before it returns, so the tests can set
 * up or inspect the raw bytes between calls. Strings are stored in quotes and integers plain, and
 * a failure ends in the default or a lost write instead of an exception.
 */
#include "inifixture.h"

#include "platform/folders.h"
#include "settings/usermode.h"

#include <QFileInfo>

#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

using namespace settings;

namespace {

class UserModeTest : public IniFixture {
protected:
    // Spelled out here rather than taken from UserModeFileName, so that a changed name would fail
    // the tests.
    QString userModeFile() const { return folder() + QStringLiteral("/UserMode.INI"); }
    void writeUserMode(const std::string &bytes) const
    {
        std::ofstream(userModeFile().toStdString(), std::ios::binary) << bytes;
    }
    std::string readUserMode() const
    {
        std::ifstream in(userModeFile().toStdString(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

TEST_F(UserModeTest, ReadingFromAMissingFileGivesTheDefaultAndCreatesNothing)
{
    EXPECT_EQ(UserModeReadString("k", "dflt", folder()), "dflt");
    EXPECT_EQ(UserModeReadInteger("k", 7, folder()), 7);
    EXPECT_FALSE(QFileInfo::exists(userModeFile()));
}

TEST_F(UserModeTest, StringsReadAsWritten)
{
    // The quotes protect semicolons and outer blanks. A lone quote is stored as four and read back
    // as one; the empty string is stored as two and does not turn into the default.
    const char *values[] = {"plain", "", "with \"quotes\" inside", "\"", "a;b ; c", "  blanks  ",
                            "\xC4\xD6\xDC\xDF", "'single'"};
    for (const char *value : values) {
        SCOPED_TRACE(value);
        UserModeWriteString("key", value, folder());
        EXPECT_EQ(UserModeReadString("key", "dflt", folder()), value);
    }
}

TEST_F(UserModeTest, StringsAreStoredQuotedAndIntegersPlain)
{
    UserModeWriteString("user_helpview_sys_Text", "say \"hi\"", folder());
    UserModeWriteInteger("user_helpview_sys_Left", -12, folder());
    EXPECT_EQ(readUserMode(),
              "[MODE]\r\nuser_helpview_sys_Text=\"say \"\"hi\"\"\"\r\nuser_helpview_sys_Left=-12\r\n");
    EXPECT_EQ(UserModeReadInteger("USER_HELPVIEW_SYS_LEFT", 0, folder()), -12);
}

TEST_F(UserModeTest, StoredValuesReadByTheQuotingRules)
{
    // Without quotes the INI reader cuts off the comment. unquoted stops at the first quote that
    // is not doubled; if none follows, it drops the last character too, so an open quote before
    // abc gives ab and one before x gives nothing.
    const struct {
        const char *stored;
        const char *expected;
    } cases[] = {
        {"edited by hand ; comment", "edited by hand"},
        {"\"quoted\" ; comment", "quoted"},
        {"\"a\"\"b\"", "a\"b"},
        {"\"ab\"cd", "ab"},
        {"\"abc", "ab"},
        {"\"x", ""},
        {"\"", ""},
        {"\"a;b\"", "a;b"},
        {"", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored);
        writeUserMode(std::string("[MODE]\r\nk=") + c.stored + "\r\n");
        EXPECT_EQ(UserModeReadString("k", "dflt", folder()), c.expected);
    }
}

TEST_F(UserModeTest, IntegersReadByTheIntegerRules)
{
    writeUserMode("[MODE]\r\nhex=0x10\r\ndollar=$10\r\nbad=12px\r\nquoted=\"5\"\r\n");
    EXPECT_EQ(UserModeReadInteger("hex", 0, folder()), 16);
    EXPECT_EQ(UserModeReadInteger("dollar", 0, folder()), 16);
    EXPECT_EQ(UserModeReadInteger("bad", 3, folder()), 3);
    // Integers are read without unquoting, so a number stored as a string falls back to the
    // default.
    EXPECT_EQ(UserModeReadInteger("quoted", 3, folder()), 3);
}

TEST_F(UserModeTest, AnEmptyKeyDoesNothing)
{
    // The entry with an empty name is neither found nor changed: the string read gives empty text,
    // the integer read its default.
    writeUserMode("[MODE]\r\n=x\r\n");
    EXPECT_EQ(UserModeReadString("", "dflt", folder()), "");
    EXPECT_EQ(UserModeReadInteger("", 5, folder()), 5);
    UserModeWriteString("", "v", folder());
    UserModeWriteInteger("", 1, folder());
    EXPECT_EQ(readUserMode(), "[MODE]\r\n=x\r\n");
}

TEST_F(UserModeTest, WritingTheSameValueAgainLeavesTheFileAlone)
{
    UserModeWriteString("s", "v", folder());
    UserModeWriteInteger("i", 4, folder());
    const std::string first = readUserMode();
    // A rewrite would move this old time to the present even if the bytes stayed the same. The
    // upper-case keys below must find the same entries.
    utimbuf times {1000000000, 1000000000};
    ::utime(QFile::encodeName(userModeFile()).constData(), &times);
    UserModeWriteString("S", "v", folder());
    UserModeWriteInteger("I", 4, folder());
    EXPECT_EQ(readUserMode(), first);
    struct stat info {};
    ::stat(QFile::encodeName(userModeFile()).constData(), &info);
    EXPECT_EQ(info.st_mtime, 1000000000);
}

TEST_F(UserModeTest, OtherSectionsAndCommentsSurviveAWrite)
{
    writeUserMode("; settings\r\n[Other]\r\n x = 1 \r\n\r\n[MODE]\r\nk=\"old\"  ; why\r\n");
    // Only the value is exchanged; the blanks before the comment stay.
    UserModeWriteString("k", "new", folder());
    EXPECT_EQ(readUserMode(), "; settings\r\n[Other]\r\n x = 1 \r\n\r\n[MODE]\r\nk=\"new\"  ; why\r\n");
}

TEST_F(UserModeTest, WithoutAFolderTheFileLiesBesideTheProgram)
{
    EXPECT_EQ(UserModeFileName(QString {}), platform::programDataFolder() + QStringLiteral("UserMode.INI"));
    EXPECT_EQ(UserModeFileName(folder()), folder() + QStringLiteral("/UserMode.INI"));
}

// Every failure is swallowed: the ten-second wait for a locked file ends in the
// default for a read and a lost write.
TEST_F(UserModeTest, ALockedFileGivesTheDefaultAndLosesTheWrite)
{
    writeUserMode("[MODE]\r\nk=1\r\n");
    const int fd = ::open(QFile::encodeName(userModeFile()).constData(), O_RDONLY);
    ::flock(fd, LOCK_EX);
    EXPECT_EQ(UserModeReadInteger("k", 9, folder()), 9);
    ::flock(fd, LOCK_UN);
    ::flock(fd, LOCK_SH);
    // A shared lock lets the file load but blocks the save, so the 1 is still there at the end.
    UserModeWriteInteger("k", 2, folder());
    ::close(fd);
    EXPECT_EQ(UserModeReadInteger("k", 9, folder()), 1);
}

} // namespace
