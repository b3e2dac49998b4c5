// rs232board-sim: the microcontroller board, played on a pseudo-terminal (or a real serial
// device, or a TCP socket) for rs232board and its tests.
#include "Console.h"
#include "Headless.h"
#include "Options.h"
#include "QuitSignals.h"
#include "Windowed.h"

#include <cstdio>
#include <exception>
#include <string>

namespace {

constexpr int ExitFailure = 1;
constexpr int ExitUsage = 2;

} // namespace

int main(int argc, char** argv)
{
    using namespace boardsim;
    UseStartingConsole();
    Options options;
    try {
        options = ParseOptions(argc, argv);
    } catch (const UsageError& error) {
        SayFailure(std::string(error.what()) + "\nHilfe: rs232board-sim --help");
        return ExitUsage;
    }
    if (options.help) {
        std::fputs(UsageText, stdout);
        return 0;
    }
    if (options.headless)
        KeepConsoleForQuit();
    try {
        const QuitSignals quit;
        return options.headless ? RunHeadless(options, quit) : RunWindowed(options, quit, argv[0]);
    } catch (const std::exception& error) {
        SayFailure(error.what());
        return ExitFailure;
    }
}
