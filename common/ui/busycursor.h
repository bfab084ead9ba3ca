#pragma once

#include <QCursor>

// The animated busy cursor shown during long work. The calls do not nest: one
// BusyCursorOff ends the busy state whatever number of BusyCursorOn came before.
namespace common {

// The application's cursor numbers of the four animated cursors; the busy
// cursor is kBusyCursorNumber.
constexpr int kFirstAnimatedCursorNumber = -4997;
constexpr int kBusyCursorNumber = -4995;

void BusyCursorOn();
void BusyCursorOff();

// Loads the four animated cursors (once per program; failures leave the
// default cursor in place). BusyCursorOn/Off load them on first use.
void LoadAnimatedCursors();
bool AnimatedCursorLoaded(int cursorNumber);
bool BusyCursorShown();

} // namespace common
