#pragma once

#include "richview/rvdocument.h"

#include <QIODevice>

// Writing topic files (docs/formats/rvf.md).
namespace richview {

// The whole document in the topic file format.
QByteArray EncodeRvf(const RvDocument &document);

// Writes the whole document into the device; raises common::OrtivoError when
// the device takes not all of it.
void SaveRvf(const RvDocument &document, QIODevice &device);

// Writes the file through a temporary file beside it that replaces the target
// only when complete; raises common::OrtivoError naming the file on failure.
void SaveRvfFile(const RvDocument &document, const QString &path);

} // namespace richview
