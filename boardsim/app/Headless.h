// The board without a window, for tests and scripts: the log goes to stdout, one line each.
#pragma once

#include "Options.h"
#include "QuitSignals.h"

namespace boardsim {

// Runs until one of the quit signals comes; returns the exit code.
int RunHeadless(const Options& options, const QuitSignals& quit);

} // namespace boardsim
