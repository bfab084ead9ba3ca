#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPoint>

#include <optional>

// Animated cursors in the RIFF "ACON" format (format in docs/formats/ani.md).
namespace common {

struct AniFrame {
    QImage image;
    QPoint hotspot;
};

struct AnimatedCursor {
    QList<AniFrame> frames;
    QList<int> sequence;  // frame index per step
    QList<int> jiffies;   // display time per step in 1/60 s
};

// Reads an animated cursor; nothing when the data is not a sound ACON file.
std::optional<AnimatedCursor> ReadAniCursor(const QByteArray &data);

// Writes the frames (32-bit, each shown for the given jiffies) as an ACON file.
QByteArray WriteAniCursor(const QList<AniFrame> &frames, int jiffies);

} // namespace common
