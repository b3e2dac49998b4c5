#include "Windowed.h"

#include "BoardForm.h"
#include "BoardOnLine.h"
#include "EventText.h"
#include "Forms.h"
#include "Placement.h"
#include "Tool.h"

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

namespace boardsim {

namespace {

using Clock = std::chrono::steady_clock;

// How often the watch looks for a quit, the hang-up's time and the tool's end: short enough that
// the board ends with them at once, as a user sees it.
constexpr std::chrono::milliseconds WatchStep(50);

// The application for this run, and the platform's pointer to it while it lives.
class RunningApplication
{
public:
    explicit RunningApplication(const char* program) : argv_{const_cast<char*>(program), nullptr}
    {
        Application = &application_;
    }
    ~RunningApplication() { Application = nullptr; }
    RunningApplication(const RunningApplication&) = delete;
    RunningApplication& operator=(const RunningApplication&) = delete;

    TApplication& operator*() { return application_; }
    TApplication* operator->() { return &application_; }

private:
    int argc_ = 1; // the toolkit gets no arguments: every argument here is the board's
    char* argv_[2];
    TApplication application_{argc_, argv_};
};

// Where the window opens: beside the tool's window, as the tool's window will stand.
void PlaceBesideTool(TBoardForm& form)
{
    const TBounds stored = form.Bounds();
    form.SetBounds(BesideTool(stored.Width, stored.Height, ToolFrame, WorkAreaOf(ToolFrame)));
}

// Ends the event loop from another thread.
void EndWindowLoop()
{
    TThread::Queue([] { Application->Terminate(); });
}

// Watches, beside the window's thread, for what ends the board from outside (a quit signal,
// the end of the tool it started) and for the time to hang up, until told to stop.
class Watch
{
public:
    Watch(const Options& options, const QuitSignals& quit, VirtualBoard& board, StartedTool* tool)
    {
        std::optional<Clock::time_point> hangUpAt;
        if (options.hangUpAfter)
            hangUpAt = Clock::now() + *options.hangUpAfter;
        thread_ = std::thread([this, &quit, &board, tool, hangUpAt]() mutable {
            while (!stop_) {
                if (quit.Wait(WatchStep) || (tool != nullptr && tool->WaitEnded({}))) {
                    EndWindowLoop();
                    return;
                }
                if (hangUpAt && Clock::now() >= *hangUpAt) {
                    board.HangUp();
                    hangUpAt.reset();
                }
            }
        });
    }
    ~Watch()
    {
        stop_ = true;
        thread_.join();
    }
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace

int RunWindowed(const Options& options, const QuitSignals& quit, const char* program)
{
    RunningApplication application(program);
    application->Initialize(); // raises Exception where there is no display
    TBoardForm* form = nullptr;
    application->CreateForm(form);

    // Declared after the application, so the board's thread has ended before the form goes;
    // what it queued after the loop ended is dropped with the application.
    // Each event goes to standard output as well, as headless: a terminal or a script sees it.
    BoardOnLine line(options, [form](const LineEvent& event) {
        PrintLine(LogLine(event));
        TThread::Queue([form, event] { form->ShowEvent(event); });
    });
    const std::string description = line.Description();
    PrintLine(description);

    form->ShowLine(description, options.listen.has_value());
    form->LatchInputs(options.inputs);
    line.Board().SetInputs(form->Inputs());
    form->OnInputs = [&line](std::uint8_t inputs) { line.Board().SetInputs(inputs); };
    form->CB_noReply->SetChecked(options.faults.noReply);
    form->OnNoReply = [&line, faults = options.faults](bool noReply) mutable {
        faults.noReply = noReply;
        line.Board().SetFaults(faults);
    };

    PlaceBesideTool(*form);
    std::optional<StartedTool> tool;
    if (options.startTool)
        tool.emplace(ToolBesideThisProgram(), line.LineName());
    {
        const Watch watch(options, quit, line.Board(), tool ? &*tool : nullptr);
        application->Run();
    }
    return EndWithTool(tool);
}

} // namespace boardsim
