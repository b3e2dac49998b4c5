// StartedTool with real processes: a stand-in for rs232board (tool_stand_in_linux.cpp,
// tests/windows/ToolStandIn.cpp) lies beside this test, in a folder whose name is not ASCII,
// under the tool's own name, and reports what reached it. The same cases on Linux and on
// Windows (under Wine); only how this process reads and sets its own environment differs.
#include "Tool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <cstdlib>
#include <iterator>
#include <pthread.h>
#include <sys/wait.h>
#endif

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto LongBound = 10s; // never sat out on purpose
constexpr auto ReportStep = 10ms;
#ifdef _WIN32
constexpr const char* ToolFileName = "rs232board.exe";
constexpr int ClosedExitCode = 7; // the stand-in's answer to WM_CLOSE
#else
constexpr const char* ToolFileName = "rs232board";
constexpr int ClosedExitCode = 128 + SIGTERM; // ended by SIGTERM's default action
#endif

// This process's environment as the system keeps it (on Windows the block CreateProcessW copies
// from, which the C runtime's copy does not follow).
#ifdef _WIN32
std::wstring Wide(const std::string& text)
{
    std::wstring wide(text.size(), L'\0');
    wide.resize(std::size_t(::MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()),
                                                  wide.data(), int(wide.size()))));
    return wide;
}

std::optional<std::string> Our(const std::string& name)
{
    wchar_t value[1024];
    const DWORD length = ::GetEnvironmentVariableW(Wide(name).c_str(), value, 1024);
    if (length == 0 && ::GetLastError() == ERROR_ENVVAR_NOT_FOUND)
        return std::nullopt;
    std::string utf8(length * 3, '\0');
    utf8.resize(std::size_t(::WideCharToMultiByte(CP_UTF8, 0, value, int(length), utf8.data(),
                                                  int(utf8.size()), nullptr, nullptr)));
    return utf8;
}

void SetOur(const std::string& name, const std::optional<std::string>& value)
{
    ::SetEnvironmentVariableW(Wide(name).c_str(), value ? Wide(*value).c_str() : nullptr);
}

// A process of the stand-in's, known by its ID alone. Windows keeps no zombies: what has ended
// and has no handle open is gone.
bool Runs(unsigned long id)
{
    const HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, DWORD(id));
    if (process == nullptr)
        return false;
    const bool runs = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    ::CloseHandle(process);
    return runs;
}

bool WaitUntilEnded(unsigned long id)
{
    const HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, DWORD(id));
    if (process == nullptr)
        return true;
    const bool ended = ::WaitForSingleObject(process, DWORD(LongBound / 1ms)) == WAIT_OBJECT_0;
    ::CloseHandle(process);
    return ended;
}

bool Remains(unsigned long)
{
    return false;
}

// Ends a stand-in left running, whatever it blocks.
void EndProcess(unsigned long id)
{
    const HANDLE process = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, DWORD(id));
    ASSERT_NE(process, nullptr);
    ::TerminateProcess(process, 1);
    ::WaitForSingleObject(process, DWORD(LongBound / 1ms));
    ::CloseHandle(process);
}
#else
std::optional<std::string> Our(const std::string& name)
{
    const char* value = std::getenv(name.c_str());
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

void SetOur(const std::string& name, const std::optional<std::string>& value)
{
    if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
    else
        ::unsetenv(name.c_str());
}

// The state letter of a process of ours from /proc ('Z' for a zombie), or none once reaped.
std::optional<char> State(unsigned long id)
{
    std::ifstream stat("/proc/" + std::to_string(id) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto name = text.rfind(')'); // the name in parentheses may hold anything
    if (name == std::string::npos || name + 2 >= text.size())
        return std::nullopt;
    return text[name + 2];
}

bool Runs(unsigned long id)
{
    const auto state = State(id);
    return state && *state != 'Z';
}

bool Remains(unsigned long id)
{
    const auto state = State(id);
    return state && *state == 'Z';
}

// Until it is a zombie: its parent, StartedTool, has not reaped it yet.
bool WaitUntilEnded(unsigned long id)
{
    const auto deadline = std::chrono::steady_clock::now() + LongBound;
    while (Runs(id)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(ReportStep);
    }
    return true;
}

void EndProcess(unsigned long id)
{
    ASSERT_EQ(::kill(pid_t(id), SIGKILL), 0);
    ASSERT_EQ(::waitpid(pid_t(id), nullptr, 0), pid_t(id));
}
#endif

std::string Utf8(const fs::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

fs::path PathOf(const std::string& utf8)
{
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

struct Report
{
    std::string line;   // every PORT_COM1 the tool found, '|' between, "-" for none
    std::string marker; // TOOL_MARKER, standing for the rest of the environment
    unsigned long process = 0;
};

class StartedTool : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = fs::temp_directory_path() /
                 ("started-tool-" +
                  std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        ASSERT_TRUE(fs::create_directory(folder));
        SetOur("TOOL_REPORT", Utf8(report()));
        SetOur("TOOL_MARKER", "Platine & Werkzeug");
        SetOur("TOOL_WAITS", std::nullopt);
        SetOur("TOOL_EXIT_CODE", std::nullopt);
    }
    void TearDown() override
    {
        for (const char* name : {"TOOL_REPORT", "TOOL_MARKER", "TOOL_WAITS", "TOOL_EXIT_CODE"})
            SetOur(name, std::nullopt);
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    fs::path report() const { return folder / "report"; }

    std::optional<Report> ReadReport() const
    {
        std::ifstream file(report(), std::ios::binary);
        Report read;
        if (!std::getline(file, read.line) || !std::getline(file, read.marker) ||
            !(file >> read.process))
            return std::nullopt;
        return read;
    }

    // The report appears once the stand-in is ready; it does not end on its own meanwhile.
    // Without `tool` nothing is asked of it, which would reap a stand-in that ended.
    std::optional<Report> WaitForReport(boardsim::StartedTool* tool) const
    {
        const auto deadline = std::chrono::steady_clock::now() + LongBound;
        while (!fs::exists(report())) {
            if (std::chrono::steady_clock::now() > deadline)
                return std::nullopt;
            if (tool == nullptr)
                std::this_thread::sleep_for(ReportStep);
            else if (tool->WaitEnded(ReportStep))
                return std::nullopt;
        }
        return ReadReport();
    }

    fs::path folder;
};

TEST_F(StartedTool, LiesBesideThisProgram)
{
    const fs::path tool = PathOf(boardsim::ToolBesideThisProgram());
    EXPECT_TRUE(tool.is_absolute()) << Utf8(tool);
    EXPECT_EQ(Utf8(tool.filename()), ToolFileName);
    EXPECT_TRUE(fs::is_regular_file(tool)) << Utf8(tool);
    // This test's folder is named so: the path went through the wide API whole.
    EXPECT_NE(Utf8(tool.parent_path().filename()).find("Prüfstand"), std::string::npos)
        << Utf8(tool);
}

// PORT_COM1 reaches the tool exactly, whatever our own says, and ours stays as it was; the
// rest of the environment reaches it as well, and its exit code comes back.
TEST_F(StartedTool, GetsTheLineInOurEnvironmentAndEndsWithItsCode)
{
    struct Case
    {
        std::string line;
        std::optional<std::string> ours; // PORT_COM1 in this process's environment
        int exitCode;
    };
    const Case cases[] = {
        {"socket://127.0.0.1:5123", std::nullopt, 0},
        {"socket://[::1]:5000", "socket://127.0.0.1:1", 3},
        {"/run/user/1000/rs232board-sim/COM1", "COM9", 42},
        {"/tmp/Platine Übung=1/COM1", std::nullopt, 255}, // a space, a '=' and UTF-8
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        fs::remove(report());
        SetOur("PORT_COM1", c.ours);
        SetOur("TOOL_EXIT_CODE", std::to_string(c.exitCode));
        {
            boardsim::StartedTool tool(boardsim::ToolBesideThisProgram(), c.line);
            ASSERT_TRUE(tool.WaitEnded(LongBound));
            EXPECT_EQ(tool.ExitCode(), c.exitCode);
            EXPECT_FALSE(tool.AskToClose()) << "an ended tool was asked";
        }
        const auto read = ReadReport();
        ASSERT_TRUE(read);
        EXPECT_EQ(read->line, c.line);
        EXPECT_EQ(read->marker, "Platine & Werkzeug");
        EXPECT_EQ(Our("PORT_COM1"), c.ours);
        SetOur("PORT_COM1", std::nullopt);
    }
}

// A tool that waits runs on until asked, then closes as from its window: on Linux even when
// the board has blocked the quit signals for itself, as it does.
TEST_F(StartedTool, RunsUntilAskedToClose)
{
    SetOur("TOOL_WAITS", "1");
#ifndef _WIN32
    sigset_t quit, before;
    sigemptyset(&quit);
    sigaddset(&quit, SIGTERM);
    sigaddset(&quit, SIGINT);
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &quit, &before), 0);
#endif
    boardsim::StartedTool tool(boardsim::ToolBesideThisProgram(), "socket://127.0.0.1:5123");
#ifndef _WIN32
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
#endif
    const auto read = WaitForReport(&tool);
    ASSERT_TRUE(read) << "the tool ended (exit code " << tool.ExitCode() << ") or never got ready";
    EXPECT_EQ(read->line, "socket://127.0.0.1:5123");
    EXPECT_FALSE(tool.WaitEnded(0ms));
    EXPECT_EQ(tool.ExitCode(), -1);

    EXPECT_TRUE(tool.AskToClose());
    const bool ended = tool.WaitEnded(LongBound);
    if (!ended)
        EndProcess(read->process);
    ASSERT_TRUE(ended);
    EXPECT_EQ(tool.ExitCode(), ClosedExitCode);
    EXPECT_FALSE(tool.AskToClose());
}

// Letting go of a tool never waits for it: one that runs runs on, one that has ended is reaped
// (on Linux it would otherwise stay a zombie as long as the board runs).
TEST_F(StartedTool, LettingGoLeavesItRunningOrReapsIt)
{
    for (const bool waits : {true, false}) {
        SCOPED_TRACE(waits ? "running" : "ended");
        fs::remove(report());
        SetOur("TOOL_WAITS", waits ? std::optional<std::string>("1") : std::nullopt);
        std::optional<boardsim::StartedTool> tool;
        tool.emplace(boardsim::ToolBesideThisProgram(), "COM1");
        const auto read = WaitForReport(waits ? &*tool : nullptr);
        ASSERT_TRUE(read);
        if (!waits) {
            ASSERT_TRUE(WaitUntilEnded(read->process));
        }
        tool.reset();
        EXPECT_EQ(Runs(read->process), waits);
        EXPECT_FALSE(Remains(read->process)) << "neither running nor reaped";
        if (waits) {
            EndProcess(read->process);
        }
    }
}

// What cannot be started is refused in German, naming the program and the system's reason.
TEST_F(StartedTool, WhatCannotStartIsRefusedInGerman)
{
    const fs::path notAProgram = folder / ToolFileName;
    std::ofstream(notAProgram) << "kein Programm\n"; // and not executable on Linux either
    const fs::path cases[] = {folder / "fehlt" / ToolFileName, notAProgram, folder};
    for (const fs::path& program : cases) {
        SCOPED_TRACE(Utf8(program));
        try {
            boardsim::StartedTool tool(Utf8(program), "COM1");
            ADD_FAILURE() << "started";
        } catch (const std::runtime_error& error) {
            const std::string expected =
                "Das Programm " + Utf8(program) + " lässt sich nicht starten: ";
            const std::string what = error.what();
            EXPECT_EQ(what.rfind(expected, 0), 0u) << what;
            EXPECT_GT(what.size(), expected.size()) << "without the system's reason";
        }
    }
    EXPECT_FALSE(fs::exists(report()));
}

} // namespace
