#pragma once

#include <QString>

namespace ads {

// A table's memo file (.adm) and index file (.adi) lie beside its table file
// under the same base name. Tables copied from another system often carry
// upper-case extensions (KUNDEN.ADT, KUNDEN.ADM, KUNDEN.ADI), so these files
// are found whatever the case of their extensions, and names found are kept.

// The companion file of `tablePath` with `extension` (".adm", ".adi", given
// in lower case): the existing file whose extension matches in any case,
// preferring the case of the table file's own extension, then lower case.
// When none exists, the name a new one gets: the extension in upper case
// beside an upper-case table extension, else in lower case.
QString CompanionFile(const QString &tablePath, const QString &extension);

// The name a new companion file gets beside `tablePath`, whether or not one
// exists already (see CompanionFile).
QString NewCompanionFile(const QString &tablePath, const QString &extension);

} // namespace ads
