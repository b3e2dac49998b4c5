// The board's log: one line per line event, with the time of day to the millisecond.
//
//   12:00:01.234  AA 55 09  Port 0 = 9
//   12:00:01.300  AA 58 → 05
//   12:00:02.000  Verbindung beendet
#pragma once

#include "VirtualBoard.h"

#include <string>

namespace boardsim {

std::string LogLine(const LineEvent& event);

// A whole line on standard output, flushed at once: a reader on a pipe sees each frame as it
// happens.
void PrintLine(std::string line);

} // namespace boardsim
