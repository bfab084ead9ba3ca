#include "richview/plaintext.h"

#include <QTextBlock>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>

namespace richview {

namespace {

// The text of a paragraph as it reads: line breaks inside it kept, pictures
// and other objects left out, non-breaking spaces as spaces.
QString readableText(const QTextBlock &block)
{
    QString text = block.text();
    text.remove(QChar::ObjectReplacementCharacter);
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    text.replace(QChar::Nbsp, QLatin1Char(' '));
    return text;
}

QString listMarker(const QTextBlock &block)
{
    QTextList *list = block.textList();
    if (!list)
        return {};
    const QString indent(2 * std::max(0, list->format().indent() - 1), QLatin1Char(' '));
    switch (list->format().style()) {
    case QTextListFormat::ListDisc:
        return indent + QStringLiteral("• ");
    case QTextListFormat::ListCircle:
        return indent + QStringLiteral("◦ ");
    case QTextListFormat::ListSquare:
        return indent + QStringLiteral("▪ ");
    default:
        return indent + list->itemText(block) + QLatin1Char(' ');
    }
}

void appendFrame(QTextFrame *frame, QStringList &lines);

// A cell's paragraphs (and tables inside it) on one line, separated by spaces.
QString cellText(const QTextTableCell &cell)
{
    QStringList parts;
    for (auto it = cell.begin(); !it.atEnd(); ++it) {
        if (QTextFrame *child = it.currentFrame()) {
            QStringList inner;
            appendFrame(child, inner);
            parts += inner;
        } else {
            parts.append(readableText(it.currentBlock()));
        }
    }
    parts.removeAll(QString());
    return parts.join(QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\t'), QLatin1Char(' '));
}

void appendTable(QTextTable *table, QStringList &lines)
{
    for (int row = 0; row < table->rows(); ++row) {
        QStringList cells;
        for (int column = 0; column < table->columns(); ++column) {
            const QTextTableCell cell = table->cellAt(row, column);
            // A spanning cell gives its text once, at its first place.
            const bool first = cell.row() == row && cell.column() == column;
            cells.append(first ? cellText(cell) : QString());
        }
        lines.append(cells.join(QLatin1Char('\t')));
    }
}

void appendFrame(QTextFrame *frame, QStringList &lines)
{
    for (auto it = frame->begin(); !it.atEnd(); ++it) {
        if (QTextFrame *child = it.currentFrame()) {
            if (auto *table = qobject_cast<QTextTable *>(child))
                appendTable(table, lines);
            else
                appendFrame(child, lines);
        } else {
            const QTextBlock block = it.currentBlock();
            lines.append(listMarker(block) + readableText(block));
        }
    }
}

} // namespace

QString PlainTextOf(const QTextDocument &document)
{
    QStringList lines;
    appendFrame(document.rootFrame(), lines);
    // Qt keeps an empty paragraph before a table that opens the document and behind one that ends it.
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    while (!lines.isEmpty() && lines.first().isEmpty())
        lines.removeFirst();
    return lines.isEmpty() ? QString() : lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

} // namespace richview
