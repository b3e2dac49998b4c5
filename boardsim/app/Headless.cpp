/*
 * Runs the board with its log on standard output until a quit signal comes or the started tool
 * ends. One loop serves the tool, the timed hang-up and the quit signals, and each pass waits no
 * longer than the nearest of them allows.
 */
#include "Headless.h"

#include "BoardOnLine.h"
#include "EventText.h"
#include "Tool.h"

#include <algorithm>
#include <optional>

namespace boardsim {

namespace {

// How often the board looks whether the tool it started has ended.
constexpr std::chrono::milliseconds ToolWatchStep(50);

} // namespace

int RunHeadless(const Options& options, const QuitSignals& quit)
{
    using Clock = std::chrono::steady_clock;
    BoardOnLine line(options, [](const LineEvent& event) { PrintLine(LogLine(event)); });
    PrintLine(line.Description());

    std::optional<StartedTool> tool;
    if (options.startTool)
        tool.emplace(ToolBesideThisProgram(), line.LineName());
    std::optional<Clock::time_point> hangUpAt;
    if (options.hangUpAfter)
        hangUpAt = Clock::now() + *options.hangUpAfter;
    while (true) {
        if (tool && tool->WaitEnded({}))
            return EndWithTool(tool);
        std::optional<std::chrono::milliseconds> bound;
        if (tool)
            bound = ToolWatchStep;
        if (hangUpAt) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(*hangUpAt - Clock::now());
            // Rounding up keeps the loop from spinning on a zero wait: 0.4 ms left waits 1 ms.
            // Once due, the hang-up happens a single time, as the reset clears it, and the loop
            // goes on.
            if (left.count() <= 0) {
                line.Board().HangUp();
                hangUpAt.reset();
                continue;
            }
            bound = bound ? std::min(*bound, left) : left;
        }
        if (quit.Wait(bound))
            return EndWithTool(tool);
    }
}

} // namespace boardsim
