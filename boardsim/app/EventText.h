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

} // namespace boardsim
