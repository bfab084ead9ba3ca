/*
 * Writes animated cursors to memory and reads them back, then expects the reader to refuse empty,
 * cut and patched data. colouredFrames supplies frames that can be told apart.
 */
#include "common/ui/anicursor.h"

#include <gtest/gtest.h>

#include <QtEndian>

using namespace common;

namespace {

QList<AniFrame> colouredFrames(int count)
{
    QList<AniFrame> frames;
    for (int i = 0; i < count; ++i) {
        QImage image(32, 32, QImage::Format_ARGB32);
        // Red grows by 10 per frame, so frame 5 must show 50 and a mixed-up order is noticed.
        image.fill(QColor(10 * i, 20, 30, 200));
        // A single marked corner pixel reveals an image that comes back upside down; the plain
        // fill would not.
        image.setPixel(0, 31, qRgba(255, 0, 0, 255));
        frames.append({image, QPoint(3, 4)});
    }
    return frames;
}

} // namespace

TEST(AniCursor, WhatIsWrittenReadsBackFrameByFrame)
{
    const QByteArray data = WriteAniCursor(colouredFrames(8), 6);
    const auto cursor = ReadAniCursor(data);
    ASSERT_TRUE(cursor);
    ASSERT_EQ(cursor->frames.size(), 8);
    EXPECT_EQ(cursor->sequence, QList<int>({0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(cursor->jiffies, QList<int>(8, 6));
    EXPECT_EQ(cursor->frames[5].hotspot, QPoint(3, 4));
    EXPECT_EQ(cursor->frames[5].image.pixel(10, 10), QColor(50, 20, 30, 200).rgba());
    EXPECT_EQ(cursor->frames[5].image.pixel(0, 31), qRgba(255, 0, 0, 255));
}

TEST(AniCursor, DamagedFilesAreRefused)
{
    const QByteArray good = WriteAniCursor(colouredFrames(2), 4);
    auto patched = [&](int offset, QByteArray bytes) {
        QByteArray copy = good;
        // Overwrites as many bytes as it inserts, so the length and later offsets stay the same.
        copy.replace(offset, bytes.size(), bytes);
        return copy;
    };
    auto u32 = [](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        return QByteArray(b, 4);
    };
    // A RIFF header takes 12 bytes and a chunk header 8, so the body starts at 20 and the chunk's
    // size field is at 16.
    const int anihBody = 12 + 8;
    struct Case { const char *what; QByteArray data; };
    const Case cases[] = {
        {"empty", QByteArray()},
        {"not RIFF", patched(0, "RIFX")},
        {"not ACON", patched(8, "ACOX")},
        {"cut in the header", good.left(30)},
        {"cut in the frames", good.left(good.size() - 100)},
        {"frame count disagrees", patched(anihBody + 4, u32(3))},
        {"no frames", patched(anihBody + 4, u32(0))},
        {"huge frame count", patched(anihBody + 4, u32(0x7FFFFFFF))},
        {"anih chunk too large", patched(16, u32(0xFFFFFFF0))},
    };
    for (const Case &c : cases)
        EXPECT_FALSE(ReadAniCursor(c.data)) << c.what;
}
