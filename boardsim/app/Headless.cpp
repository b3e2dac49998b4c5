#include "Headless.h"

#include "BoardOnLine.h"
#include "EventText.h"

#include <cstdio>

namespace boardsim {

namespace {

// Whole lines, flushed at once: a reader on a pipe sees each frame as it happens.
void Print(std::string line)
{
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

} // namespace

int RunHeadless(const Options& options, const QuitSignals& quit)
{
    using Clock = std::chrono::steady_clock;
    BoardOnLine line(options, [](const LineEvent& event) { Print(LogLine(event)); });
    Print(line.Description());

    std::optional<Clock::time_point> hangUpAt;
    if (options.hangUpAfter)
        hangUpAt = Clock::now() + *options.hangUpAfter;
    while (true) {
        std::optional<std::chrono::milliseconds> bound;
        if (hangUpAt) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(*hangUpAt - Clock::now());
            if (left.count() <= 0) {
                line.Board().HangUp();
                hangUpAt.reset();
                continue;
            }
            bound = left;
        }
        if (quit.Wait(bound))
            return 0;
    }
}

} // namespace boardsim
