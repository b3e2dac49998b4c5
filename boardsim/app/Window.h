// The board with its window, on the Qt event loop.
#pragma once

#include "Options.h"
#include "QuitSignals.h"

namespace boardsim {

// Runs until the window is closed or one of the quit signals comes; returns the exit code.
int RunWindow(const Options& options, const QuitSignals& quit, const char* program);

} // namespace boardsim
