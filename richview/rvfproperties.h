#pragma once

#include "richview/rvfbytes.h"

#include <QTextFormat>

// The formatting properties a topic file keeps. Each property is stored under
// the number of its Qt text-format property with a length-prefixed value whose
// encoding the property's kind fixes (docs/formats/rvf.md). Only the listed
// properties are written and read back, so a file can never set internal
// properties such as object links; unknown numbers are skipped by their length.
namespace richview::rvf {

enum class PropertyKind { Bool, Int, Double, Text, TextList, Brush, Color, Length, LengthList };

// The kind of a kept property, or nothing for a property the format leaves out.
const PropertyKind *keptPropertyKind(int id);

void writeFormat(ByteWriter &out, const QTextFormat &format);

// Reads one format written by writeFormat; damaged values are left out.
QTextFormat readFormat(ByteReader &in);

} // namespace richview::rvf
