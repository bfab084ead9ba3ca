#pragma once

#include <QString>

namespace common {

// Copies a file of any size in blocks with the busy cursor shown, letting
// windows repaint now and then. Raises EInOutError; the cursor is reset either way.
void CopyFileWithBusyCursor(const QString &source, const QString &target);

} // namespace common
