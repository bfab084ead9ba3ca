#pragma once

#include <QString>

#include <exception>

namespace common {

// The system's reason for a failed call (an errno value) as German text for
// the user, e.g. "kein Platz mehr auf dem Datenträger". Unknown codes fall
// back to the C library's text with the number.
QString SystemErrorText(int error);

// True for the failures that come from the machine and not from the data:
// a full disk or quota, a read-only file system, missing rights, an I/O
// error, a file grown beyond what the system allows. A rebuild that meets one
// of them leaves the table as it was instead of dropping a part of it.
bool IsEnvironmentError(int error);

// The errno value a failure carries (EInOutError, the table engine's
// errors, std::system_error), 0 when it carries none.
int SystemErrorOf(const std::exception &error);

} // namespace common
