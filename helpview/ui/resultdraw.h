#pragma once

#include <QStyledItemDelegate>

class QTextDocument;

// Draws the rows of the search's result list: a result as its title, its
// place in the tree in grey below it and the snippet as rich text with the
// hits in bold; a notice (a damaged index, no hits) as wrapped text.
namespace helpview {

// The data of a row of the result list.
enum SearchResultRole {
    kResultIdRole = Qt::UserRole,       // the topic's document id; none for a notice
    kResultPlaceRole,                   // the titles of the topic's parents
    kResultSnippetRole,                 // HTML, hits in <b>
};

class SearchResultDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The separator between the titles of a place.
    static QString PlaceText(const QStringList &place);

private:
    struct Row;
    Row layoutRow(const QStyleOptionViewItem &option, const QModelIndex &index) const;
};

} // namespace helpview
