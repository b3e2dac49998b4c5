// Port_win.cpp - the port library on a Windows communications port.

#include "portlib/Port.h"

#include "LineDescriptor.h"

#include <chrono>
#include <climits>
#include <string>
#include <utility>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace {

using portlib::LineDescriptor;
using portlib::Parity;
using Clock = std::chrono::steady_clock;

constexpr int kNoByte = -1;
// Through the device namespace: without it only COM1 to COM9 name a port.
constexpr const char* kDevicePrefix = "\\\\.\\COM";
// Serial drivers refuse a second opener, but not every COM port does (Wine's do not, nor do
// some virtual port drivers), so an open line also holds a named object of its own, the way
// flock backs TIOCEXCL on POSIX. It goes with the process, so a crash leaves nothing held.
constexpr const char* kHoldPrefix = "Local\\rs232board.Port.COM";

// Why the last operation failed, for whoever debugs a 0 or -1. GetLastError tells the caller
// the same.
struct LastError
{
    const char* call = nullptr;
    DWORD code = ERROR_SUCCESS;
};
LastError lastError;

// Records the failing call and its cause; returns false so call sites can `return fail(...)`.
bool fail(const char* call, DWORD code = GetLastError())
{
    lastError = {call, code};
    SetLastError(code);
    return false;
}

struct Line
{
    HANDLE device = INVALID_HANDLE_VALUE;
    HANDLE hold = nullptr;
    DCB savedState{};             // what the port had before we set it
    COMMTIMEOUTS savedTimeouts{}; // likewise
    int readTimeoutMs = -1;       // the read time-out the port has now; -1: not ours yet
};
Line line;
int readTimeoutMs = PORT_DEFAULT_TIMEOUT_MS;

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

bool useReadTimeout(int milliseconds)
{
    if (line.readTimeoutMs == milliseconds)
        return true;
    COMMTIMEOUTS timeouts = timeoutsFor(milliseconds);
    if (!SetCommTimeouts(line.device, &timeouts))
        return fail("SetCommTimeouts");
    line.readTimeoutMs = milliseconds;
    return true;
}

// Rounded up, so a wait for this long never ends before the deadline.
int remainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0)
        return 0;
    return left.count() > INT_MAX ? INT_MAX : static_cast<int>(left.count());
}

// A driver may end a read's wait a little early (its timer is coarser than ours), so only our
// own clock says when the time-out has passed.
int readByte()
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(readTimeoutMs);
    for (int waitMs = readTimeoutMs;; waitMs = remainingMs(deadline)) {
        if (!useReadTimeout(waitMs))
            return kNoByte;
        unsigned char byte = 0;
        DWORD got = 0;
        if (!ReadFile(line.device, &byte, 1, &got, nullptr)) {
            fail("ReadFile");
            return kNoByte;
        }
        if (got == 1)
            return byte;
        if (waitMs == 0 || remainingMs(deadline) == 0) {
            fail("ReadFile", ERROR_TIMEOUT);
            return kNoByte;
        }
    }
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

void release(const Line& held, Stage reached)
{
    if (reached >= Stage::Configured) {
        COMMTIMEOUTS timeouts = held.savedTimeouts;
        if (!SetCommTimeouts(held.device, &timeouts))
            fail("SetCommTimeouts");
        DCB state = held.savedState;
        if (!SetCommState(held.device, &state))
            fail("SetCommState");
    }
    if (reached >= Stage::Opened && !CloseHandle(held.device))
        fail("CloseHandle");
    if (!CloseHandle(held.hold))
        fail("CloseHandle");
}

// An open in progress: unless kept, whatever it has done is taken back when it goes out of scope,
// and the failure that stopped it stays the recorded cause.
class PendingLine
{
public:
    explicit PendingLine(HANDLE hold) { line_.hold = hold; }
    PendingLine(const PendingLine&) = delete;
    PendingLine& operator=(const PendingLine&) = delete;

    ~PendingLine()
    {
        if (line_.hold == nullptr)
            return;
        const LastError cause = lastError;
        release(line_, reached_);
        lastError = cause;
        SetLastError(cause.code);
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

    void timeoutsSet(int readMs) { line_.readTimeoutMs = readMs; }

    Line keep() { return std::exchange(line_, Line{}); }

private:
    Line line_;
    Stage reached_ = Stage::Held;
};

bool openLine(const LineDescriptor& wanted)
{
    const std::string number = std::to_string(wanted.port);
    const HANDLE hold = CreateMutexA(nullptr, FALSE, (kHoldPrefix + number).c_str());
    if (hold == nullptr)
        return fail("CreateMutexA");
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(hold);
        return fail("CreateMutexA", ERROR_ACCESS_DENIED);
    }
    PendingLine pending(hold);

    // Not shared, not inherited by programs this process starts, and synchronous: the port's
    // time-outs bound every wait.
    const HANDLE device =
        CreateFileA((kDevicePrefix + number).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (device == INVALID_HANDLE_VALUE)
        return fail("CreateFileA");
    pending.opened(device);

    // Only a communications port answers these.
    DCB previous{};
    previous.DCBlength = sizeof previous;
    if (!GetCommState(device, &previous))
        return fail("GetCommState");
    COMMTIMEOUTS previousTimeouts{};
    if (!GetCommTimeouts(device, &previousTimeouts))
        return fail("GetCommTimeouts");

    DCB want = lineState(previous, wanted);
    pending.configuring(previous, previousTimeouts);
    if (!SetCommState(device, &want))
        return fail("SetCommState");
    DCB got{};
    got.DCBlength = sizeof got;
    if (!GetCommState(device, &got))
        return fail("GetCommState");
    if (!sameLine(got, want))
        return fail("SetCommState", ERROR_INVALID_PARAMETER);

    COMMTIMEOUTS timeouts = timeoutsFor(readTimeoutMs);
    if (!SetCommTimeouts(device, &timeouts))
        return fail("SetCommTimeouts");
    pending.timeoutsSet(readTimeoutMs);

    // A line error left from before would otherwise be reported against our first byte.
    DWORD errors = 0;
    if (!ClearCommError(device, &errors, nullptr))
        return fail("ClearCommError");
    if (!PurgeComm(device, PURGE_RXCLEAR))
        return fail("PurgeComm");

    line = pending.keep();
    return true;
}

bool isOpen()
{
    return line.device != INVALID_HANDLE_VALUE;
}

} // namespace

int PORT_CALL OPENCOM(const char* descriptor)
{
    if (isOpen()) {
        fail("OPENCOM", ERROR_BUSY);
        return 0;
    }
    const auto wanted = portlib::parseLineDescriptor(descriptor);
    if (!wanted) {
        fail("parseLineDescriptor", ERROR_INVALID_PARAMETER);
        return 0;
    }
    return openLine(*wanted) ? 1 : 0;
}

int PORT_CALL READBYTE(void)
{
    if (!isOpen())
        return kNoByte;
    return readByte();
}

int PORT_CALL SENDBYTE(int value)
{
    if (!isOpen())
        return 0;
    // Whatever is unread now cannot be the answer to the byte about to go out.
    if (!PurgeComm(line.device, PURGE_RXCLEAR)) {
        fail("PurgeComm");
        return 0;
    }
    auto byte = static_cast<unsigned char>(value); // the low eight bits
    DWORD written = 0;
    if (!WriteFile(line.device, &byte, 1, &written, nullptr)) {
        fail("WriteFile");
        return 0;
    }
    // A write time-out is a success with nothing written.
    if (written != 1) {
        fail("WriteFile", ERROR_TIMEOUT);
        return 0;
    }
    return 1;
}

int PORT_CALL CLOSECOM(void)
{
    if (!isOpen())
        return 0;
    release(std::exchange(line, Line{}), Stage::Configured);
    return 1;
}

int PORT_CALL TIMEOUT(int milliseconds)
{
    if (milliseconds < 0) {
        fail("TIMEOUT", ERROR_INVALID_PARAMETER);
        return 0;
    }
    readTimeoutMs = milliseconds;
    return 1;
}
