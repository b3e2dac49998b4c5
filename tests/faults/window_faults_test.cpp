// Faults as the operator meets them in the window. The same program runs in several set-ups:
//   Unusable.*      the library path holds a file named like the port library that cannot load
//   Planted.*       the working directory holds a working port library, the library path none
//   WindowFaults.*  the real port library, with a board that stops reading or the virtual board
#include "Frames.h"
#include "GuiTest.h"
#include "PortLibrary.h"
#include "SilentBoard.h"
#include "Unit1.h"
#include "VirtualBoard.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

using says::Closed;
using says::NoLibrary;
using says::NoReply;
using says::Open;
// Bound for what should happen at once, generous for a busy machine.
constexpr qint64 PromptlyMs = 2000;

// Whether a child process can load the module at `path` and find OPENCOM in it, so the test
// itself never loads it.
bool LoadableInAChild(const std::string& path)
{
    const pid_t child = fork();
    if (child == 0) {
        void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        _exit(module != nullptr && dlsym(module, "OPENCOM") != nullptr ? 0 : 1);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// The window over a library path with no usable port library. Should a library load after
// all, its open fails harmlessly instead of taking a real port.
class WithoutLibrary : public WindowTest
{
protected:
    void SetUp() override
    {
        ::setenv("PORT_COM1", "/dev/null", 1);
        WindowTest::SetUp();
    }

    void ExpectEveryOpenAttemptSaysNoLibrary()
    {
        for (int attempt = 0; attempt < 2; ++attempt) {
            SCOPED_TRACE(attempt);
            const auto shown = ClickOpen();
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0].text, NoLibrary);
            EXPECT_EQ(form->B_open->Caption(), Closed);
            EXPECT_EQ(PortLibrary.OPENCOM, nullptr);
        }
    }
};
using Unusable = WithoutLibrary;
using Planted = WithoutLibrary;

TEST_F(Unusable, EveryOpenAttemptSaysTheLibraryCannotBeLoaded)
{
    const char* folder = std::getenv("LD_LIBRARY_PATH");
    ASSERT_NE(folder, nullptr);
    const fs::path file = fs::path(folder) / "Port.so";
    ASSERT_TRUE(fs::is_regular_file(file)) << "nothing named like the library in " << folder;
    EXPECT_FALSE(LoadableInAChild(file.string()));
    ExpectEveryOpenAttemptSaysNoLibrary();
}

TEST_F(Planted, ModuleInTheWorkingDirectoryIsNotLoaded)
{
    ASSERT_TRUE(LoadableInAChild("./Port.so")) << "no working library planted here";
    ExpectEveryOpenAttemptSaysNoLibrary();
}

class WindowFaults : public WindowTest
{
protected:
    void UseDevice(const std::string& path) { ::setenv("PORT_COM1", path.c_str(), 1); }
};

// The board stops reading and the line fills: each click costs at most the send bound per
// byte, the window keeps answering, and once the board reads again the next click gets through.
TEST_F(WindowFaults, BoardThatStopsReadingLeavesTheWindowResponsive)
{
    SilentBoard board;
    ASSERT_TRUE(board.usable());
    UseDevice(board.device());
    ASSERT_TRUE(ClickOpen().empty());
    ASSERT_EQ(form->B_open->Caption(), Open);
    ASSERT_GT(board.fill(), 0u);

    // A timer due before the click: the click must not run the event loop while it sends (a
    // second click could then break into its frame), and the application's loop must hand the
    // timer out once the click is done.
    bool clicking = true;
    int firedInClick = 0;
    int firedAfter = 0;
    QTimer::singleShot(0, [&] { ++(clicking ? firedInClick : firedAfter); });
    QElapsedTimer clicked;
    clicked.start();
    EXPECT_TRUE(ClickAnswering(form->CB_Port0_0).empty());
    const qint64 clickMs = clicked.elapsed();
    clicking = false;
    std::cout << "figure: click_on_a_full_line = " << clickMs << " ms" << std::endl;
    EXPECT_GE(clickMs, 3 * PORT_SEND_LIMIT_MS - 3) << "the line was not full";
    EXPECT_LT(clickMs, 3 * PORT_SEND_LIMIT_MS + PromptlyMs);
    EXPECT_EQ(form->E_port0->Text(), "1");

    EXPECT_EQ(firedInClick, 0) << "the click ran the event loop";
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
    EXPECT_EQ(firedAfter, 1);

    clicked.restart();
    const auto shown = Query();
    EXPECT_LT(clicked.elapsed(), 2 * PORT_SEND_LIMIT_MS + ReadTimeoutMs + PromptlyMs);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, NoReply);
    EXPECT_EQ(form->B_open->Caption(), Open);

    board.drain();
    EXPECT_TRUE(ClickAnswering(form->CB_Port0_1).empty());
    EXPECT_EQ(board.drain(), (Bytes{0xAA, 0x55, 0x03}));
}

// A thousand opens and closes from the window, each with a query, leave no descriptor behind
// and grow no memory beyond the allocator's noise.
TEST_F(WindowFaults, ThousandOpenCloseCyclesGrowNothing)
{
    boardsim::VirtualBoard board(0x96);
    UseDevice(board.DevicePath());
    // A reply later than the query's time-out is the machine's load, not a fault: it is counted.
    int lateReplies = 0;
    auto cycle = [&]() -> std::string {
        if (!ClickOpen().empty() || form->B_open->Caption() != Open)
            return "open failed";
        const auto shown = Query();
        std::string trouble;
        if (shown.size() == 1 && shown[0].text == NoReply)
            ++lateReplies;
        else if (!shown.empty())
            trouble = "query said: " + shown[0].text.toStdString();
        else if (Port2Shown() != 0x96)
            trouble = "query misread";
        // Cleared, so the next query has to show the inputs again.
        for (TCheckBox* box :
             {form->CB_Port2_0, form->CB_Port2_1, form->CB_Port2_2, form->CB_Port2_3,
              form->CB_Port2_4, form->CB_Port2_5, form->CB_Port2_6, form->CB_Port2_7})
            box->SetChecked(false);
        if (!ClickOpen().empty() || form->B_open->Caption() != Closed)
            return "close failed";
        return trouble;
    };
    for (int i = 0; i < 100; ++i) // warm-up: first-use allocations are not growth
        ASSERT_EQ(cycle(), "");

    auto openDescriptors = [] {
        return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
    };
    auto statusKb = [](const std::string& field) {
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind(field + ":", 0) == 0)
                return std::stol(line.substr(field.size() + 1));
        return -1L;
    };
    const auto fdsBefore = openDescriptors();
    const long rssBefore = statusKb("VmRSS");
    constexpr int Cycles = 1000;
    for (int i = 0; i < Cycles; ++i)
        ASSERT_EQ(cycle(), "") << "cycle " << i;

    const auto fdGrowth = openDescriptors() - fdsBefore;
    const long rssGrowth = statusKb("VmRSS") - rssBefore;
    std::cout << "figure: window_fd_growth_over_1000_cycles = " << fdGrowth << " descriptors\n"
              << "figure: window_rss_growth_over_1000_cycles = " << rssGrowth << " kB" << std::endl;
    EXPECT_EQ(fdGrowth, 0);
#if !defined(__SANITIZE_ADDRESS__)
    // Under AddressSanitizer freed memory sits in quarantine; LeakSanitizer checks that run.
    constexpr long SlackKb = 512;
    EXPECT_LE(rssGrowth, SlackKb);
#endif
    EXPECT_EQ(board.Count().queries, 1100u);
    EXPECT_TRUE(board.WaitUntil([](const auto& b) { return b.Sent() >= 1100u; }))
        << "the board left a query unanswered";
    EXPECT_EQ(board.Sent(), 1100u);
    std::cout << "figure: window_cycles_late_replies = " << lateReplies << std::endl;
    EXPECT_LE(lateReplies, 11) << "more than 1 % of the replies came late";
}

} // namespace
