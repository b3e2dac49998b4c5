// The board run with its window (BoardWindow), on the Qt event loop; beside Headless.
#pragma once

#include "Options.h"
#include "QuitSignals.h"

namespace boardsim {

// Runs until the window is closed or one of the quit signals comes; returns the exit code.
int RunWindowed(const Options& options, const QuitSignals& quit, const char* program);

} // namespace boardsim
