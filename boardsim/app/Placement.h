// Where the board's window opens: beside the tool's window, as the tool's window will stand on
// the same screen, so the board's log stays in view while the tool is used.
#pragma once

#include "Controls.h"

namespace boardsim {

// The tool's window as stored in its form description (left, top, outer width and height),
// read from it at build time.
extern const TBounds ToolFrame;

// The board's outer frame of the given size: left of the tool's window (fitted into the work
// area by the tool's own rule) where it fits there, else right of it, its top level with the
// tool's where the work area allows; else where it overlaps the tool's window least, also at
// the work area's top or bottom. Always inside the work area where it is not larger than it.
TBounds BesideTool(int width, int height, const TBounds& tool, const TBounds& workArea);

} // namespace boardsim
