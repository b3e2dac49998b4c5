// The port library's contract under Wine: the real Port.dll, loaded by path, on the virtual
// board's line. Wine maps COM1 and COM255 to the board's pseudo-terminal; the test steers and
// watches the board through RemoteBoardClient. Then what is Windows' own: ports above COM9,
// which only the device namespace names.
#include "HarnessWin.h"
#include "RemoteBoardClient.h"
#include "contract/PortContract.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <windows.h>

namespace {

namespace fs = std::filesystem;

bool portExists(const char* name)
{
    char target[1024];
    return QueryDosDeviceA(name, target, sizeof target) != 0;
}

// The line's far end: the board server on the other side of Wine.
class RemoteBoardEnd final : public FarEnd
{
public:
    std::string error() const override { return error_.empty() ? board().error() : error_; }
    // A Windows driver fails the read at once; Wine only lets its time-out pass.
    bool hangUpEndsReadsAtOnce() const override { return false; }
    // Wine puts back the line state it was given, not the termios it found.
    bool closePutsBackEverySetting() const override { return false; }

    // The tests put bytes of their own on the line; a board answering a query among them would
    // add some, so it answers only when asked to.
    bool reset() override
    {
        error_ = portExists(kMissingPort)
                     ? std::string(kMissingPort) + " should be mapped to nothing"
                     : "";
        return error_.empty() && board().reset() && board().answerQueries(false) &&
               board().preset();
    }
    bool send(const Bytes& bytes) override { return board().send(bytes); }
    Bytes received(std::size_t count) override { return board().received(count); }
    bool inputPending() override { return board().inputPending(); }
    bool holdOutput(bool hold) override { return board().holdOutput(hold); }
    bool hangUp() override { return board().hangUp(); }

    std::optional<LineSettings> settings() override
    {
        const auto report = board().line();
        if (!report)
            return std::nullopt;
        return LineSettings::fromReport(*report);
    }

    std::optional<bool> takes(int baud, int dataBits, char parity, int stopBits) override
    {
        return board().takes(baud, dataBits, parity, stopBits);
    }

    // Wine keeps a descriptor on the device for each handle open on it.
    int heldByProgram() override { return board().openers(); }

    bool answerQueriesWith(std::uint8_t inputs) override
    {
        return board().setInputs(inputs) && board().answerQueries(true);
    }

    ProbeResult openInAnotherProcess(const char* descriptor) override
    {
        return openInProbe(descriptor);
    }

private:
    // kMissingLine's port.
    static constexpr const char* kMissingPort = "COM200";

    std::string error_;
};

} // namespace

FarEnd& farEnd()
{
    static RemoteBoardEnd end;
    return end;
}

std::filesystem::path portModulePath()
{
    return (programFolder() / PORT_MODULE_FROM_TEST).lexically_normal();
}

namespace {

// --- Windows' own: beyond COM9 only the device namespace names a port ---

TEST_F(PortTest, PortsAboveNineOpenThroughTheDeviceNamespace)
{
    ASSERT_TRUE(portExists("COM255")) << "COM255 is not mapped to the board";
    ASSERT_NE(port().OPENCOM(kHighLine), 0);
    EXPECT_EQ(settings().baud, 9600);
    EXPECT_EQ(port().SENDBYTE(0x42), 1);
    EXPECT_EQ(line().received(1), Bytes{0x42});
    EXPECT_EQ(port().CLOSECOM(), 1);
}

// --- Windows' own: the line state the module asks the port for ---

// Every SetCommState the module makes, as the call asked for it: its import of the call is
// pointed here, and each call passes on unchanged. Wine keeps neither parity nor fewer than
// eight data bits on the board's pseudo-terminal, so what the port holds afterwards cannot show
// what was asked.
std::vector<DCB> askedStates;
ULONG_PTR systemSetCommState = 0;

BOOL WINAPI recordSetCommState(HANDLE port, LPDCB state)
{
    if (state != nullptr)
        askedStates.push_back(*state);
    return reinterpret_cast<decltype(&SetCommState)>(systemSetCommState)(port, state);
}

// Points the module's import of SetCommState at recordSetCommState; false when it has none.
bool recordSetCommStates(HMODULE module)
{
    auto* const base = reinterpret_cast<BYTE*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports =
        headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0)
        return false;
    for (auto* from =
             reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         from->Name != 0; ++from) {
        const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(
            base + (from->OriginalFirstThunk != 0 ? from->OriginalFirstThunk : from->FirstThunk));
        auto* slot = reinterpret_cast<IMAGE_THUNK_DATA*>(base + from->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slot) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                continue;
            const auto* named =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(named->Name), "SetCommState") != 0)
                continue;
            DWORD was = 0;
            if (!VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, PAGE_READWRITE, &was))
                return false;
            systemSetCommState = slot->u1.Function;
            slot->u1.Function = reinterpret_cast<ULONG_PTR>(&recordSetCommState);
            VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, was, &was);
            return true;
        }
    }
    return false;
}

TEST_F(PortTest, AsksThePortForTheDescribedSpeedAndFraming)
{
    struct Row
    {
        const char* descriptor;
        DWORD baud;
        int dataBits;
        int parity;
        int stopBits;
    };
    const Row rows[] = {
        {"COM1:9600,N,8,1", 9600, 8, NOPARITY, ONESTOPBIT},
        {"COM1:9600,E,8,1", 9600, 8, EVENPARITY, ONESTOPBIT},
        {"COM1:9600,O,8,1", 9600, 8, ODDPARITY, ONESTOPBIT},
        {"COM1:921600,N,8,2", 921600, 8, NOPARITY, TWOSTOPBITS},
        {"COM1:19200,E,7,2", 19200, 7, EVENPARITY, TWOSTOPBITS},
        {"COM1:4800,O,7,1", 4800, 7, ODDPARITY, ONESTOPBIT},
        {"COM1:1200,N,7,1", 1200, 7, NOPARITY, ONESTOPBIT},
        {"COM1:110,N,6,1", 110, 6, NOPARITY, ONESTOPBIT},
        {"COM1:2400,E,6,2", 2400, 6, EVENPARITY, TWOSTOPBITS},
        {"com1:115200,o,5,1", 115200, 5, ODDPARITY, ONESTOPBIT},
        {"COM1:300,N,5,2", 300, 5, NOPARITY, TWOSTOPBITS},
        {"COM1:57600,e,5,1", 57600, 5, EVENPARITY, ONESTOPBIT},
        {"COM1:38400,N,8,1", 38400, 8, NOPARITY, ONESTOPBIT},
        {"COM1:230400,N,8,1", 230400, 8, NOPARITY, ONESTOPBIT},
        {"COM1:460800,N,8,1", 460800, 8, NOPARITY, ONESTOPBIT},
    };
    static const bool recording =
        recordSetCommStates(GetModuleHandleW(portModulePath().wstring().c_str()));
    ASSERT_TRUE(recording) << "the module's SetCommState cannot be watched";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.descriptor);
        askedStates.clear();
        port().OPENCOM(row.descriptor); // refused where the port does not keep it
        port().CLOSECOM();

        ASSERT_FALSE(askedStates.empty()) << "the module set nothing";
        const DCB& asked = askedStates.front();
        EXPECT_EQ(asked.BaudRate, row.baud);
        EXPECT_EQ(static_cast<int>(asked.ByteSize), row.dataBits);
        EXPECT_EQ(static_cast<int>(asked.Parity), row.parity);
        EXPECT_EQ(static_cast<int>(asked.StopBits), row.stopBits);
        EXPECT_EQ(asked.fParity != 0, row.parity != NOPARITY);
    }
}

} // namespace
