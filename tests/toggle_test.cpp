// The connection toggle through the real loader and a recording port library found by
// name on the library path. The same binary runs against a complete library (Toggle.*) and
// against libraries that each lack one entry point (IncompleteLibrary.*).
#include "GuiTest.h"
#include "PortLibrary.h"
#include "Unit1.h"

#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

// Every load the platform's LoadLibraryA makes in this program passes here: the link wraps
// dlopen, so an attempt that reuses an earlier handle shows as a load missing.
namespace {
int portLibraryLoads = 0;
}

extern "C" void* __real_dlopen(const char* file, int mode);

extern "C" void* __wrap_dlopen(const char* file, int mode)
{
    if (file != nullptr && std::filesystem::path(file).filename() == "Port.so")
        ++portLibraryLoads;
    return __real_dlopen(file, mode);
}

namespace {

using Calls = std::vector<std::string>;

using says::Closed;
using says::Open;

// The record starts empty for each test.
class Toggle : public WindowTest
{
protected:
    void SetUp() override
    {
        recording.Reset();
        WindowTest::SetUp();
    }

    Recording recording;
};

TEST_F(Toggle, OpensThenCloses)
{
    EXPECT_TRUE(ClickOpen().empty());
    EXPECT_EQ(form->B_open->Caption(), Open);
    EXPECT_EQ(recording.Calls(), Calls{"OPENCOM COM1:9600,N,8,1"});

    EXPECT_TRUE(ClickOpen().empty());
    EXPECT_EQ(form->B_open->Caption(), Closed);
    // Nothing is sent to the board on opening or closing.
    EXPECT_EQ(recording.Calls(), (Calls{"OPENCOM COM1:9600,N,8,1", "CLOSECOM"}));
}

TEST_F(Toggle, FailedOpenSaysWhyAndStaysClosed)
{
    struct Row
    {
        int openResult;
        bool openThrows;
        const char* message;
    };
    const Row rows[] = {
        {0, false, says::OpenFailed},
        {1, true, says::NoLibrary},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        recording.Reset(row.openResult, row.openThrows);
        const auto shown = ClickOpen();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, row.message);
        EXPECT_EQ(shown[0].caption, "toggle_test");
        EXPECT_EQ(shown[0].buttons.size(), 1);
        EXPECT_EQ(shown[0].icon, QMessageBox::NoIcon);
        EXPECT_EQ(form->B_open->Caption(), Closed);
        EXPECT_EQ(recording.Calls(), Calls{"OPENCOM COM1:9600,N,8,1"});

        // The attempt can be repeated at once.
        recording.Reset();
        EXPECT_TRUE(ClickOpen().empty());
        EXPECT_EQ(form->B_open->Caption(), Open);
        ClickOpen();
    }
}

TEST_F(Toggle, LoadsTheLibraryAtEveryAttempt)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int loads = portLibraryLoads;
        EXPECT_TRUE(ClickOpen().empty());
        EXPECT_EQ(form->B_open->Caption(), Open);
        EXPECT_EQ(portLibraryLoads, loads + 1);
        ClickOpen();
    }
}

TEST_F(Toggle, ClosingTheWindowWhileOpenCallsNothing)
{
    ClickOpen();
    ASSERT_EQ(form->B_open->Caption(), Open);
    recording.Reset();
    Widget(form.get())->close();
    form.reset();
    EXPECT_TRUE(recording.Calls().empty());
}

using IncompleteLibrary = Toggle;

TEST_F(IncompleteLibrary, CountsAsNotLoadableAndNothingIsCalled)
{
    const char* missing = std::getenv("MISSING_ENTRY");
    ASSERT_NE(missing, nullptr) << "run with MISSING_ENTRY naming the absent entry point";
    ASSERT_EQ(GetProcAddress(LoadLibraryA("Port.dll"), missing), nullptr);

    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto shown = ClickOpen();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, says::NoLibrary);
        EXPECT_EQ(form->B_open->Caption(), Closed);
    }
    EXPECT_TRUE(recording.Calls().empty());
    EXPECT_EQ(PortLibrary.OPENCOM, nullptr);
    EXPECT_EQ(PortLibrary.CLOSECOM, nullptr);
}

} // namespace
