#pragma once

#include <QHash>
#include <QImage>
#include <QMap>
#include <QSize>
#include <QTextDocument>
#include <QTextFormat>

#include <optional>
#include <vector>

// RvDocument: the rich-text document of a topic. A QTextDocument that carries
// its pictures inside itself (taken from the topic file or embedded by the
// importers), its document properties and the named styles it was written
// with. It never reads a resource from outside: a picture name that is not
// among its own pictures shows a small placeholder, style sheets and other
// resources are empty.
namespace richview {

// One picture stored inside a document: the encoded bytes as read from the
// file ("png", "jpeg", "gif", "bmp") and the size in pixels.
struct Picture {
    QByteArray data;
    QByteArray format;
    QSize size;
};

// A named text or paragraph style of the style sheet a document was written with.
struct NamedStyle {
    enum Kind { Text = 0, Paragraph = 1 };
    Kind kind = Text;
    QString name;
    QTextFormat format;
};

// Pictures larger than this many pixels or bytes are not decoded or embedded.
inline constexpr qint64 kMaxPicturePixels = 40LL * 1000 * 1000;
inline constexpr qint64 kMaxPictureBytes = 32LL * 1024 * 1024;

// Reads the picture's format and size from its header without decoding it;
// nothing when the bytes are no picture Qt reads or the picture is too large.
std::optional<Picture> probePicture(const QByteArray &data);

class RvDocument : public QTextDocument {
    Q_OBJECT
public:
    explicit RvDocument(QObject *parent = nullptr);

    // Empties text, pictures, properties and styles.
    void clearAll();

    void addPicture(const QString &name, const Picture &picture);
    const QHash<QString, Picture> &pictures() const { return pictures_; }

    // Document properties such as "title" or "defaultFontFamily".
    QMap<QString, QString> &properties() { return properties_; }
    const QMap<QString, QString> &properties() const { return properties_; }

    QList<NamedStyle> &styles() { return styles_; }
    const QList<NamedStyle> &styles() const { return styles_; }

protected:
    QVariant loadResource(int type, const QUrl &name) override;

private:
    QImage decodedPicture(const QString &name);

    QHash<QString, Picture> pictures_;
    QHash<QString, QImage> decoded_;
    QMap<QString, QString> properties_;
    QList<NamedStyle> styles_;
};

// The small picture shown for a picture a document does not carry.
QImage missingPicture();

// A picture in a document's text and where it stands.
struct PicturePlace {
    int position;
    int length;
    QTextImageFormat format;
};

// Every picture in the document's text, tables included, in text order.
std::vector<PicturePlace> picturePlaces(const QTextDocument &document);

} // namespace richview
