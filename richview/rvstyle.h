#pragma once

#include "richview/rvdocument.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QTextBlockFormat>
#include <QTextCharFormat>

// TRVStyle: the style sheet of the help's document view. Text styles name a
// font with weight, slant, underline and colour and whether the text is
// hypertext; paragraph styles name an alignment. The default sheet holds the
// styles "Normal text", "Heading", "Subheading", "Keywords", "Jump 1", "Jump 2"
// and the paragraph styles "Paragraph Style" and "Centered".
namespace richview {

struct TextStyle {
    QString name;
    QString fontName = QStringLiteral("Arial");
    double pointSize = 10;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    QColor color = Qt::black;
    bool hypertext = false;

    QFont font() const;
    QTextCharFormat charFormat() const;
};

struct ParaStyle {
    QString name;
    Qt::Alignment alignment = Qt::AlignLeft;

    QTextBlockFormat blockFormat() const;
};

class TRVStyle {
public:
    TRVStyle();

    QList<TextStyle> TextStyles;
    QList<ParaStyle> ParaStyles;

    // The style of that name, or nothing.
    const TextStyle *textStyle(const QString &name) const;
    const ParaStyle *paraStyle(const QString &name) const;

    // The font of "Normal text": the default font of documents in the view.
    QFont normalFont() const;

    // The sheet as it is stored in a topic file.
    QList<NamedStyle> namedStyles() const;
};

} // namespace richview
