/*
 * Writes small SERVER.INI files into a fresh directory and checks the number TServertype makes of
 * them: the first line as an integer, cut to its low 8 bits. An absent or empty file gives 1.
 */
#include "dbmend/core/servertype.h"

#include "sandbox.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace dbmend;

TEST(ServerType, FirstLineAsNumberLow8Bits)
{
    struct Case { const char *what; QByteArray content; int expected; };
    // 257 is 256 + 1, so 1 remains; -1 has all bits set, so 255 remains.
    const Case cases[] = {
        {"zero", "0\r\n", 0},
        {"two", "2\r\n", 2},
        {"256 wraps", "256\r\n", 0},
        {"257 wraps", "257", 1},
        {"negative", "-1\n", 255},
        {"blanks around", "  3  \r\n", 3},
        {"only the first line counts", "0\r\n1\r\n", 0},
        {"not a number", "lokal\r\n", 0},
        {"empty first line", "\r\n2\r\n", 0},
        {"empty file", "", 1},
        {"binary garbage", QByteArray("\x00\xFF\xFE\x01", 4), 0},
        {"too large for a number", "99999999999999999999\r\n", 0},
        {"one very long line", QByteArray(1 << 20, '7'), 0},
    };
    for (const Case &c : cases) {
        SandboxDir dir;
        QFile file(dir.file("SERVER.INI"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.content);
        // Closing flushes the buffered bytes, so TServertype reads the complete content.
        file.close();
        EXPECT_EQ(TServertype(dir.path()).ServerType(), c.expected) << c.what;
    }
}

TEST(ServerType, NoFileMeansLocalServer)
{
    SandboxDir dir;
    EXPECT_EQ(TServertype(dir.path()).ServerType(), 1);
}
