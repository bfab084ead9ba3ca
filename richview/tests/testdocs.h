#pragma once

#include "richview/htmlimport.h"
#include "richview/rvdocument.h"
#include "richview/rvfreader.h"
#include "richview/rvfwriter.h"

#include <QBuffer>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>

// Small documents and helpers shared by the rich-text tests.
namespace testdocs {

inline QByteArray pngBytes(int width, int height, QColor colour = Qt::blue)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return buffer.data();
}

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(bytes);
}

// A page with the parts a topic holds: headings, character formats, both kinds
// of lists, a table with a spanning cell, a picture, a line break and a page break.
inline const char *richHtml()
{
    return "<h1>Sicherung</h1>"
           "<p>Normaler Text mit <b>fett</b>, <i>kursiv</i> und <span style=\"color:#ff0000\">rot</span>.<br>"
           "Zweite Zeile.</p>"
           "<ul><li>Erstens</li><li>Zweitens</li></ul>"
           "<ol><li>Eins</li><li>Zwei</li><li>Drei</li></ol>"
           "<table border=\"1\"><tr><td colspan=\"2\">Kopf</td></tr><tr><td>A</td><td>B</td></tr></table>"
           "<p>Bild: <img src=\"bild.png\"></p>"
           "<p style=\"page-break-before:always\">Neue Seite.</p>";
}

inline QString pdfText(const QString &pdf, const QStringList &extra = {})
{
    QProcess process;
    process.start(QStringLiteral("pdftotext"), extra + QStringList {pdf, QStringLiteral("-")});
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

inline QString pdfInfo(const QString &pdf)
{
    QProcess process;
    process.start(QStringLiteral("pdfinfo"), {pdf});
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace testdocs
