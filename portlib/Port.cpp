// Port.cpp - the port library's entry points, the same on every system. What differs between
// systems is behind Backend.h.

#include "portlib/Port.h"

#include "Backend.h"
#include "LineDescriptor.h"
#include "LineName.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <variant>

namespace {

using portlib::ErrorKind;
using portlib::Failure;
using portlib::Status;
namespace backend = portlib::backend;

constexpr const char* kDebugVariable = "PORT_DEBUG";
constexpr const char* kDeviceVariablePrefix = "PORT_COM";
constexpr int kSettleMinMs = 50;
constexpr int kSettleMaxMs = 500;

std::unique_ptr<portlib::Line> line;
std::string openDevice;                      // of the open line, for the debug line
int readTimeoutMs = PORT_DEFAULT_TIMEOUT_MS; // as TIMEOUT last set it

const char* meaning(ErrorKind kind)
{
    switch (kind) {
    case ErrorKind::AlreadyOpen:
        return "a line is already open in this process";
    case ErrorKind::NotOpen:
        return "no line is open";
    case ErrorKind::BadDescriptor:
        return "not a descriptor of the form COMn:baud,parity,data,stop";
    case ErrorKind::BadTimeout:
        return "a negative time-out is refused";
    case ErrorKind::BadAddress:
        return "not a line on the network of the form socket://HOST:PORT";
    case ErrorKind::UnknownScheme:
        return "only socket://HOST:PORT is understood as a line on the network";
    case ErrorKind::Interrupted:
        return "interrupted by a signal";
    case ErrorKind::WouldBlock: // only the exclusive lock gives up on it
    case ErrorKind::Busy:
        return "busy, another program holds it";
    case ErrorKind::NotFound:
        return "no such device";
    case ErrorKind::Denied:
        return "permission denied";
    case ErrorKind::NotAPort:
        return "not a serial port";
    case ErrorKind::Gone:
        return "the line has gone away (unplugged, hung up or closed)";
    case ErrorKind::Refused:
        return "the device refused the request or did not keep the settings";
    case ErrorKind::TimedOut:
        return "timed out";
    case ErrorKind::HostNotFound:
        return "host not found";
    case ErrorKind::ConnectionRefused:
        return "connection refused";
    case ErrorKind::Unreachable:
        return "host or network unreachable";
    case ErrorKind::Other:
        break;
    }
    return "failed";
}

// One line, written at once, so that lines from several failures never interleave.
void writeDebugLine(const char* entry, const char* device, const Failure& failure)
{
    char text[512];
    std::size_t length = 0;
    const auto append = [&](const char* format, auto... values) {
        const int added = std::snprintf(text + length, sizeof text - length, format, values...);
        if (added > 0)
            length = std::min(length + static_cast<std::size_t>(added), sizeof text - 1);
    };
    append("%s: ", entry);
    if (device != nullptr)
        append("%s: ", device);
    append("%s", meaning(failure.kind));
    if (failure.call != nullptr)
        append(" (%s, error %lu)", failure.call, failure.code);
    std::fprintf(stderr, "%s\n", text);
}

// Every failing entry point ends here: one debug line when PORT_DEBUG is set, then the cause
// left where Port.h says, last, so that nothing done on the way (the debug line included)
// overwrites it. Returns `result`.
int failed(int result, const char* entry, const char* device, const Failure& failure)
{
    const char* debug = std::getenv(kDebugVariable);
    if (debug != nullptr && *debug != '\0')
        writeDebugLine(entry, device, failure);
    backend::setSystemError(failure.code);
    return result;
}

Failure noLine()
{
    return {ErrorKind::NotOpen, backend::kCoreErrorCodes.notOpen};
}

// What COMn names: PORT_COMn when set and not empty, else the system's own COMn.
std::string lineNameFor(int port)
{
    const std::string variable = kDeviceVariablePrefix + std::to_string(port);
    const char* named = std::getenv(variable.c_str());
    return named != nullptr && *named != '\0' ? std::string(named) : backend::defaultDevice(port);
}

// A connection closed by the server as soon as it was made: the line is taken.
Status turnedAwayIsBusy(const Status& status, const char* call)
{
    if (!status.ok() && status.failure().kind == ErrorKind::Gone)
        return Failure{ErrorKind::Busy, backend::kCoreErrorCodes.alreadyOpen, call};
    return status;
}

// A server that takes a connection only to turn it away (ser2net, while its line is taken,
// says so in words and closes) does so at once. Whatever comes for about as long again as the
// connect took (at least kSettleMinMs, at most kSettleMaxMs: a connect slowed by a lost packet
// says little of the way back) is dropped; a close in that time means the line is taken.
// Otherwise the server's words would be read as the board's answer.
Status settled(portlib::Line& opened, std::chrono::steady_clock::duration connectTook)
{
    using std::chrono::milliseconds;
    const auto settle = std::clamp(std::chrono::ceil<milliseconds>(connectTook),
                                   milliseconds(kSettleMinMs), milliseconds(kSettleMaxMs));
    const auto until = std::chrono::steady_clock::now() + settle;
    for (;;) {
        const auto left = std::chrono::ceil<milliseconds>(until - std::chrono::steady_clock::now());
        unsigned char dropped = 0;
        const Status read =
            opened.readByte(static_cast<int>(std::max<long long>(left.count(), 0)), dropped);
        if (read.ok())
            continue;
        if (read.failure().kind == ErrorKind::TimedOut)
            return {};
        return turnedAwayIsBusy(read, "recv");
    }
}

// Opens the line the name stands for; `shown` is what the debug line calls it.
Status openNamed(const std::string& name, const portlib::LineDescriptor& wanted, std::string& shown)
{
    const portlib::LineName parsed = portlib::parseLineName(name);
    shown = name;
    if (const auto* refused = std::get_if<ErrorKind>(&parsed))
        return Failure{*refused, backend::kCoreErrorCodes.invalidArgument};
    // A socket keeps the far end's line settings: the descriptor has been checked, no more.
    if (const auto* address = std::get_if<portlib::SocketAddress>(&parsed)) {
        const auto start = std::chrono::steady_clock::now();
        // Its words and its close may come before the open has drained the input.
        if (const Status connected = backend::openSocket(*address, line); !connected.ok())
            return turnedAwayIsBusy(connected, "recv");
        return settled(*line, std::chrono::steady_clock::now() - start);
    }
    shown = backend::serialDevice(std::get<std::string>(parsed));
    return backend::openSerial(shown, wanted, line);
}

} // namespace

int PORT_CALL OPENCOM(const char* descriptor)
{
    constexpr const char* entry = "OPENCOM";
    if (line)
        return failed(0, entry, openDevice.c_str(),
                      {ErrorKind::AlreadyOpen, backend::kCoreErrorCodes.alreadyOpen});
    const auto wanted = portlib::parseLineDescriptor(descriptor);
    if (!wanted)
        return failed(0, entry, nullptr,
                      {ErrorKind::BadDescriptor, backend::kCoreErrorCodes.invalidArgument});
    std::string device;
    if (const Status opened = openNamed(lineNameFor(wanted->port), *wanted, device); !opened.ok()) {
        line.reset();
        return failed(0, entry, device.c_str(), opened.failure());
    }
    openDevice = std::move(device);
    return 1;
}

int PORT_CALL READBYTE(void)
{
    constexpr const char* entry = "READBYTE";
    if (!line)
        return failed(PORT_NO_BYTE, entry, nullptr, noLine());
    unsigned char byte = 0;
    if (const Status read = line->readByte(readTimeoutMs, byte); !read.ok())
        return failed(PORT_NO_BYTE, entry, openDevice.c_str(), read.failure());
    return byte;
}

int PORT_CALL SENDBYTE(int value)
{
    constexpr const char* entry = "SENDBYTE";
    if (!line)
        return failed(0, entry, nullptr, noLine());
    // Whatever is unread now cannot be the answer to the byte about to go out.
    if (const Status discarded = line->discardInput(); !discarded.ok())
        return failed(0, entry, openDevice.c_str(), discarded.failure());
    const auto byte = static_cast<unsigned char>(value); // the low eight bits
    if (const Status written = line->writeByte(byte); !written.ok())
        return failed(0, entry, openDevice.c_str(), written.failure());
    return 1;
}

int PORT_CALL CLOSECOM(void)
{
    if (!line)
        return failed(0, "CLOSECOM", nullptr, noLine());
    line.reset();
    return 1;
}

int PORT_CALL TIMEOUT(int milliseconds)
{
    if (milliseconds < 0)
        return failed(0, "TIMEOUT", nullptr,
                      {ErrorKind::BadTimeout, backend::kCoreErrorCodes.invalidArgument});
    readTimeoutMs = milliseconds;
    return 1;
}
