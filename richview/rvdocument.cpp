/*
 * Keeps a topic's pictures as encoded bytes and decodes one when the layout first asks for it.
 * Bytes are checked by probePicture, stored by addPicture under a name, and reach the layout
 * through loadResource, which decodes them and keeps the image for later requests. The stored
 * bytes and the decoded images share their names as keys, so whatever changes one has to drop the
 * other.
 */
#include "richview/rvdocument.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QTextBlock>
#include <QUrl>

namespace richview {

std::optional<Picture> probePicture(const QByteArray &data)
{
    if (data.isEmpty() || data.size() > kMaxPictureBytes)
        return std::nullopt;
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QByteArray format = reader.format();
    const QSize size = reader.size();
    static const QList<QByteArray> accepted {"png", "jpeg", "jpg", "gif", "bmp"};
    if (!accepted.contains(format) || !size.isValid())
        return std::nullopt;
    // Multiplied as 64-bit, since 70000 x 70000 would overflow an int. Exactly 8000 x 5000 pixels
    // is still accepted.
    if (qint64(size.width()) * size.height() > kMaxPicturePixels)
        return std::nullopt;
    return Picture {data, format == "jpg" ? QByteArray("jpeg") : format, size};
}

QImage missingPicture()
{
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(Qt::gray);
    painter.drawRect(0, 0, 15, 15);
    painter.drawLine(3, 3, 12, 12);
    painter.drawLine(12, 3, 3, 12);
    return image;
}

// Returns copies, so callers may change formats while going through them. Neighbouring pictures
// with the same format form one fragment, so a length can be above 1.
std::vector<PicturePlace> picturePlaces(const QTextDocument &document)
{
    std::vector<PicturePlace> places;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.charFormat().isImageFormat())
                places.push_back({fragment.position(), fragment.length(), fragment.charFormat().toImageFormat()});
        }
    }
    return places;
}

RvDocument::RvDocument(QObject *parent) : QTextDocument(parent)
{
    // A topic is read-only; an undo history would only cost time and memory.
    setUndoRedoEnabled(false);
}

void RvDocument::clearAll()
{
    clear();
    pictures_.clear();
    decoded_.clear();
    properties_.clear();
    styles_.clear();
}

void RvDocument::addPicture(const QString &name, const Picture &picture)
{
    pictures_.insert(name, picture);
    // Otherwise an image or placeholder decoded earlier under this name would go on being shown.
    decoded_.remove(name);
}

QImage RvDocument::decodedPicture(const QString &name)
{
    if (const auto cached = decoded_.constFind(name); cached != decoded_.constEnd())
        return *cached;
    QImage image;
    if (const auto found = pictures_.constFind(name); found != pictures_.constEnd()) {
        QBuffer buffer;
        buffer.setData(found->data);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, found->format);
        const QSize size = reader.size();
        // Checked again before decoding, because addPicture takes any Picture, not just one from
        // probePicture.
        if (size.isValid() && qint64(size.width()) * size.height() <= kMaxPicturePixels)
            image = reader.read();
    }
    if (image.isNull())
        image = missingPicture();
    // The placeholder is kept as well, so a missing or broken picture is tried once and not at
    // every request.
    decoded_.insert(name, image);
    return image;
}

QVariant RvDocument::loadResource(int type, const QUrl &name)
{
    if (type == QTextDocument::ImageResource)
        return decodedPicture(name.toString());
    // The base class is not called, as it would try to read the resource from a local file.
    return QString();
}

} // namespace richview
