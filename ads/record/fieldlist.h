#pragma once

#include "ads/record/format.h"

#include <QString>

#include <vector>

namespace ads {

// Parses a field-list text such as "NR,integer,17,0;NAME,CHARACTER,40,0;BETRAG,NUMERIC,10,2;"
// (keywords in any letter case; the length is ignored for types of fixed length
// and may be empty there). Returns the fields laid out in a record; a bad entry
// raises EADSDatabaseError naming the field.
std::vector<FieldDesc> parseFieldList(const QString &text);

// The field-list text that creates the same fields.
QString formatFieldList(const std::vector<FieldDesc> &fields);

} // namespace ads
