#pragma once

#include <QString>

namespace mkdemo {

// Writes the demo tables KUNDEN, ARTIKEL and RECHNUNG (a few hundred records of
// invented German business data, some deleted, some with empty memos) into the
// database folder, replacing tables of those names. Raises on failure.
void writeDemoTables(const QString &folder);

} // namespace mkdemo
