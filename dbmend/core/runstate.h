#pragma once

#include <QString>

// Values of a rebuild run shared by the window, the table structure and the
// reconstruction, living until the program ends.
namespace dbmend {

// The folder of the empty database whose table structures are used in expert
// mode; empty while expert mode is off.
QString &ExpertPath();

// Date and time of the current run ("dd.mm.yyyy-hh.nn.ss"), "Unbekannt" before the first.
QString &RunStamp();

} // namespace dbmend
