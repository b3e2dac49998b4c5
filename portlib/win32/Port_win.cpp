// Port_win.cpp - the port library's backend on a Windows communications port.

#include "Backend.h"
#include "Io_win.h"

#include <memory>
#include <string>
#include <utility>

#include <windows.h>

namespace portlib::backend {
namespace {

// Through the device namespace: without it only COM1 to COM9 name a port.
constexpr const char* kDeviceNamespace = "\\\\.\\";
constexpr const char* kDefaultDevicePrefix = "COM";
// Serial drivers refuse a second opener, but not every COM port does (Wine's do not, nor do
// some virtual port drivers), so an open line also holds a named object of its own, the way
// flock backs TIOCEXCL on POSIX. It goes with the process, so a crash leaves nothing held.
constexpr const char* kHoldPrefix = "Local\\rs232board.Port.";
// No read time-out of ours on the port yet.
constexpr int kNoReadTimeout = -1;

struct PortState
{
    HANDLE device = INVALID_HANDLE_VALUE;
    HANDLE hold = nullptr;
    DCB savedState{};                       // what the port had before we set it
    COMMTIMEOUTS savedTimeouts{};           // likewise
    int portReadTimeoutMs = kNoReadTimeout; // what the port's read time-out is set to now
};
// Reads return as soon as one byte is there. With a time-out, ReadIntervalTimeout and
// ReadTotalTimeoutMultiplier at MAXDWORD make the constant the longest wait for that first
// byte; the constant must then stay below MAXDWORD, which an int always does. A time-out of 0
// is the other documented form, MAXDWORD interval and no totals: only what is already there.
// Writes give up after PORT_SEND_LIMIT_MS, whatever their length.
COMMTIMEOUTS timeoutsFor(int readMs)
{
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = readMs == 0 ? 0 : MAXDWORD;
    timeouts.ReadTotalTimeoutConstant = static_cast<DWORD>(readMs);
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = PORT_SEND_LIMIT_MS;
    return timeouts;
}

Status setPortReadTimeout(PortState& port, int milliseconds)
{
    if (port.portReadTimeoutMs == milliseconds)
        return {};
    COMMTIMEOUTS timeouts = timeoutsFor(milliseconds);
    if (!SetCommTimeouts(port.device, &timeouts))
        return fail("SetCommTimeouts");
    port.portReadTimeoutMs = milliseconds;
    return {};
}

BYTE parityCode(Parity parity)
{
    switch (parity) {
    case Parity::Even:
        return EVENPARITY;
    case Parity::Odd:
        return ODDPARITY;
    default:
        return NOPARITY;
    }
}

// Raw bytes both ways, no flow control, framed as `wanted` asks; the rest as the port had it.
DCB lineState(DCB state, const LineDescriptor& wanted)
{
    state.BaudRate = static_cast<DWORD>(wanted.baud);
    state.ByteSize = static_cast<BYTE>(wanted.dataBits);
    state.Parity = parityCode(wanted.parity);
    state.StopBits = wanted.stopBits == 2 ? TWOSTOPBITS : ONESTOPBIT;
    // With parity the driver checks it, but unlike a POSIX terminal it still delivers a byte
    // that failed: Windows has no setting that drops one.
    state.fParity = wanted.parity != Parity::None;
    state.fBinary = TRUE;
    // A three-wire line has no handshake lines, and XON and XOFF are data bytes here.
    state.fOutxCtsFlow = FALSE;
    state.fOutxDsrFlow = FALSE;
    state.fDsrSensitivity = FALSE;
    state.fOutX = FALSE;
    state.fInX = FALSE;
    state.fTXContinueOnXoff = TRUE;
    // DTR and RTS up, as opening a terminal leaves them on POSIX: the board ignores them, and
    // an adapter or board that takes power or a "ready" from them still gets it.
    state.fDtrControl = DTR_CONTROL_ENABLE;
    state.fRtsControl = RTS_CONTROL_ENABLE;
    // Bytes unchanged: no NULs dropped, no error character put in, and a line error does not
    // stop the port until someone acknowledges it.
    state.fNull = FALSE;
    state.fErrorChar = FALSE;
    state.fAbortOnError = FALSE;
    return state;
}

// SetCommState succeeds for settings a driver quietly does not keep, so the port is asked
// what it now has.
bool sameLine(const DCB& got, const DCB& want)
{
    return got.BaudRate == want.BaudRate && got.ByteSize == want.ByteSize &&
           got.Parity == want.Parity && got.StopBits == want.StopBits &&
           got.fOutxCtsFlow == want.fOutxCtsFlow && got.fOutxDsrFlow == want.fOutxDsrFlow &&
           got.fOutX == want.fOutX && got.fInX == want.fInX &&
           got.fDtrControl == want.fDtrControl && got.fRtsControl == want.fRtsControl;
}

// How far an open got, so undoing it takes back exactly what was done.
enum class Stage
{
    Held,
    Opened,
    Configured
};

// Goes on after a step fails: each later step still has its own part to give back.
void release(const PortState& held, Stage reached)
{
    if (reached >= Stage::Configured) {
        COMMTIMEOUTS timeouts = held.savedTimeouts;
        SetCommTimeouts(held.device, &timeouts);
        DCB state = held.savedState;
        SetCommState(held.device, &state);
    }
    if (reached >= Stage::Opened)
        CloseHandle(held.device);
    CloseHandle(held.hold);
}

// An open in progress: unless kept, whatever it has done is taken back when it goes out of scope.
class PendingLine
{
public:
    explicit PendingLine(HANDLE hold) { line_.hold = hold; }
    PendingLine(const PendingLine&) = delete;
    PendingLine& operator=(const PendingLine&) = delete;

    ~PendingLine()
    {
        if (line_.hold != nullptr)
            release(line_, reached_);
    }

    void opened(HANDLE device)
    {
        line_.device = device;
        reached_ = Stage::Opened;
    }

    // From here on the port holds our settings; these are what go back on release.
    void configuring(const DCB& state, const COMMTIMEOUTS& timeouts)
    {
        line_.savedState = state;
        line_.savedTimeouts = timeouts;
        reached_ = Stage::Configured;
    }

    void readTimeoutSet(int readMs) { line_.portReadTimeoutMs = readMs; }

    // The open line from here on: nothing is given back when this goes.
    std::unique_ptr<Line> keep();

private:
    PortState line_;
    Stage reached_ = Stage::Held;
};

// An open communications port, held exclusively.
class CommLine final : public Line
{
public:
    explicit CommLine(const PortState& port) : port_(port) {}
    ~CommLine() override { release(port_, Stage::Configured); }

    Status readByte(int timeoutMs, unsigned char& byte) override;
    Status discardInput() override;
    Status writeByte(unsigned char byte) override;

private:
    PortState port_;
};

std::unique_ptr<Line> PendingLine::keep()
{
    return std::make_unique<CommLine>(std::exchange(line_, PortState{}));
}

// A driver may end a read's wait a little early (its timer is coarser than ours), so only our
// own clock says when the time-out has passed.
Status CommLine::readByte(int timeoutMs, unsigned char& byte)
{
    const Deadline deadline(timeoutMs);
    for (int waitMs = timeoutMs;; waitMs = deadline.remainingMs()) {
        if (const Status set = setPortReadTimeout(port_, waitMs); !set.ok())
            return set;
        DWORD got = 0;
        if (!ReadFile(port_.device, &byte, 1, &got, nullptr))
            return fail("ReadFile");
        if (got == 1)
            return {};
        if (waitMs == 0 || deadline.remainingMs() == 0)
            return fail("ReadFile", ERROR_TIMEOUT);
    }
}

Status CommLine::discardInput()
{
    if (!PurgeComm(port_.device, PURGE_RXCLEAR))
        return fail("PurgeComm");
    return {};
}

Status CommLine::writeByte(unsigned char byte)
{
    DWORD written = 0;
    if (!WriteFile(port_.device, &byte, 1, &written, nullptr))
        return fail("WriteFile");
    // A write time-out is a success with nothing written.
    if (written != 1)
        return fail("WriteFile", ERROR_TIMEOUT);
    return {};
}

// The hold's name for a device: its last part, so that "COM5", "\\.\COM5" and "//./com5" share
// one. Object names may not hold a backslash, and Windows' device names ignore case.
std::string holdName(const std::string& device)
{
    std::string name = kHoldPrefix;
    for (const char c : device.substr(device.find_last_of("\\/") + 1))
        name += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return name;
}

} // namespace

std::string defaultDevice(int port)
{
    return kDeviceNamespace + (kDefaultDevicePrefix + std::to_string(port));
}

// A bare name ("COM5", "CNCA0") is a device in the device namespace; a path is taken as it is.
std::string serialDevice(const std::string& named)
{
    if (named.find_first_of("\\/:") != std::string::npos)
        return named;
    return kDeviceNamespace + named;
}

Status openSerial(const std::string& device, const LineDescriptor& wanted,
                  std::unique_ptr<Line>& opened)
{
    const HANDLE hold = CreateMutexA(nullptr, FALSE, holdName(device).c_str());
    if (hold == nullptr)
        return fail("CreateMutexA");
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(hold);
        return fail("CreateMutexA", ERROR_ACCESS_DENIED);
    }
    PendingLine pending(hold);

    // Not shared, not inherited by programs this process starts, and synchronous: the port's
    // time-outs bound every wait.
    const HANDLE port = CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (port == INVALID_HANDLE_VALUE)
        return fail("CreateFileA");
    pending.opened(port);

    // Only a communications port answers these.
    DCB previous{};
    previous.DCBlength = sizeof previous;
    if (!GetCommState(port, &previous))
        return fail("GetCommState");
    COMMTIMEOUTS previousTimeouts{};
    if (!GetCommTimeouts(port, &previousTimeouts))
        return fail("GetCommTimeouts");

    DCB want = lineState(previous, wanted);
    pending.configuring(previous, previousTimeouts);
    if (!SetCommState(port, &want))
        return fail("SetCommState");
    DCB got{};
    got.DCBlength = sizeof got;
    if (!GetCommState(port, &got))
        return fail("GetCommState");
    if (!sameLine(got, want))
        return fail("SetCommState", ERROR_INVALID_PARAMETER);

    // Ours from the start, for the write bound; each read sets the read time-out it needs.
    constexpr int kOnlyWhatIsThere = 0;
    COMMTIMEOUTS timeouts = timeoutsFor(kOnlyWhatIsThere);
    if (!SetCommTimeouts(port, &timeouts))
        return fail("SetCommTimeouts");
    pending.readTimeoutSet(kOnlyWhatIsThere);

    // A line error left from before would otherwise be reported against our first byte.
    DWORD errors = 0;
    if (!ClearCommError(port, &errors, nullptr))
        return fail("ClearCommError");
    if (!PurgeComm(port, PURGE_RXCLEAR))
        return fail("PurgeComm");

    opened = pending.keep();
    return {};
}

const CoreErrorCodes kCoreErrorCodes = {ERROR_BUSY, ERROR_INVALID_HANDLE, ERROR_INVALID_PARAMETER};

void setSystemError(SystemError code)
{
    SetLastError(static_cast<DWORD>(code));
}

} // namespace portlib::backend
