// The board in a build without its window: the program runs as with --headless, and says so
// once, so nobody waits for a window that will not come.
#include "Headless.h"
#include "Windowed.h"

#include <cstdio>

namespace boardsim {

namespace {

constexpr const char* NoWindowNotice =
    "rs232board-sim: dieses Programm hat kein Fenster; es läuft wie mit --headless\n";

} // namespace

int RunWindowed(const Options& options, const QuitSignals& quit, const char* /*program*/)
{
    std::fputs(NoWindowNotice, stderr);
    std::fflush(stderr); // Windows buffers stderr when it is not a console
    return RunHeadless(options, quit);
}

} // namespace boardsim
