#pragma once

#include <QByteArrayView>
#include <QString>

#include <vector>

namespace lookandfeel {

// One "property=value" element of a look file line; both empty for an element
// that was no valid pair.
struct TPropSubItem {
    QString path;
    QString value;
};

// One look file line: its key and its pairs in line order.
struct TPropItem {
    QString key;
    std::vector<TPropSubItem> pairs;
};

// A look file in memory: vector 0 holds the lines whose key has no ".",
// vector 1 those whose key has one ("TOwnerClass.ComponentName"). Both are
// sorted by key (ordinal, letter case counts) and searched by bisection; of
// several lines with the same key the first in the file is found.
class TPropCache {
public:
    static TPropCache FromBytes(QByteArrayView bytes);

    // nullptr when the vector has no such key.
    const TPropItem *Find(int vector, QStringView key) const;
    const std::vector<TPropItem> &Items(int vector) const { return items_[vector & 1]; }

private:
    void addLine(QStringView line);
    void sortVectors();

    std::vector<TPropItem> items_[2];
};

} // namespace lookandfeel
