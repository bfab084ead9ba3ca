#pragma once

#include "ads/record/format.h"

#include <QString>

// How adt import reads the text of a CSV value before the table takes it:
// dates must be TT.MM.JJJJ with a four-digit year and a day that exists,
// numbers may not have more decimals than the field holds (nothing is
// rounded), and a file with ';' or TAB as its separator writes numbers the
// German way (1.234,50).
namespace adt {

enum class NumberStyle {
    Point, // 1234.50
    Comma, // 1.234,50; a dot alone before the decimals (1.50) is read too
};

// The number style of a file with that separator.
NumberStyle numberStyleFor(QChar separator);

struct CheckedValue {
    QString text;    // what the field is given
    QString refusal; // why the value is refused, German; empty when it is not
};

// `decimals` is the field's number of decimals.
CheckedValue checkedValue(ads::FieldType type, int decimals, const QString &text, NumberStyle style);

} // namespace adt
