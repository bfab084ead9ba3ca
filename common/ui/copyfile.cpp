/*
 * Wraps a block copy in the busy cursor, passing ProcessPaintMessages as the callback and
 * rethrowing any exception once the cursor is off.
 */
#include "common/ui/copyfile.h"

#include "common/core/fileops.h"
#include "common/ui/busycursor.h"
#include "common/ui/windowutils.h"

namespace common {

void CopyFileWithBusyCursor(const QString &source, const QString &target)
{
    BusyCursorOn();
    try {
        CopyFileInBlocks(source, target, ProcessPaintMessages);
    } catch (...) {
        BusyCursorOff();
        throw;
    }
    BusyCursorOff();
}

} // namespace common
