#pragma once

#include <QFont>
#include <QPixmap>
#include <QStyledItemDelegate>

namespace dbmend {

// Draws a database entry on two lines beside its picture: the folder in bold,
// shortened with ".../" to fit, and the description below it.
class DatabaseListDelegate : public QStyledItemDelegate {
public:
    DatabaseListDelegate(const QPixmap &icon, QObject *parent);

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

    // Height of an entry's two lines (each 1.8 text heights; a line's text
    // height does not depend on its text), at least the picture's.
    static int itemHeight(const QFont &font);
    // The folder as the top line shows it in the given width.
    static QString shownFolder(const QString &entry, const QFont &font, int textWidth);

    static constexpr int kImageSize = 24;
    static constexpr int kTextIndent = 40;

private:
    QPixmap icon_;
};

} // namespace dbmend
