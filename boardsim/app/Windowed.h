// The board run with its window (TBoardForm) on the platform's event loop; beside Headless.
#pragma once

#include "Options.h"
#include "QuitSignals.h"

namespace boardsim {

// Runs until the window is closed or one of the quit signals comes; returns the exit code.
// Raises Exception where there is no display to show the window on.
int RunWindowed(const Options& options, const QuitSignals& quit, const char* program);

} // namespace boardsim
