#include "Headless.h"

#include "BoardOnLine.h"
#include "EventText.h"

#include <cerrno>
#include <cstdio>
#include <poll.h>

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
        int waitMs = -1;
        if (hangUpAt) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(*hangUpAt - Clock::now());
            if (left.count() <= 0) {
                line.Board().HangUp();
                hangUpAt.reset();
                continue;
            }
            waitMs = int(left.count());
        }
        pollfd signals{quit.Descriptor(), POLLIN, 0};
        const int ready = ::poll(&signals, 1, waitMs);
        if (ready > 0 || (ready < 0 && errno != EINTR))
            return 0;
    }
}

} // namespace boardsim
