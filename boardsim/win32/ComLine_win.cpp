#include "ComLine.h"

#include "PortLibrary.h"
#include "Winsock_win.h"

#include <cctype>
#include <stdexcept>

#include <windows.h>

namespace boardsim {

namespace {

// Long enough that the board's thread does not spin, short enough that a command from another
// thread (a hang-up, the end) is seen at once to a person.
constexpr int ReadSliceMs = 10;
// The board's side of the line, as the tool's.
constexpr const char* LineSettings = ":9600,N,8,1";

// COMn with n 1..256, written as the port library takes it.
bool IsPortName(const std::string& name)
{
    if (name.size() < 4 || name.size() > 6)
        return false;
    for (int i = 0; i < 3; ++i)
        if (std::toupper(static_cast<unsigned char>(name[i])) != "COM"[i])
            return false;
    if (name[3] == '0')
        return false;
    int number = 0;
    for (std::size_t i = 3; i < name.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(name[i])))
            return false;
        number = number * 10 + (name[i] - '0');
    }
    return number <= 256;
}

} // namespace

std::unique_ptr<ComLine> ComLine::Open(const std::string& port)
{
    if (!IsPortName(port))
        throw std::runtime_error("„" + port + "“ ist keine serielle Schnittstelle wie COM3");
    if (!LoadPortLibrary())
        throw std::runtime_error(std::string(PortLibraryName) + " lässt sich nicht laden; sie "
                                                                "gehört neben rs232board-sim.exe");
    std::unique_ptr<ComLine> line(new ComLine(port));
    PortLibrary.TIMEOUT(ReadSliceMs);
    const std::string descriptor = port + LineSettings;
    if (PortLibrary.OPENCOM(descriptor.c_str()) == 0)
        FailWith(::GetLastError(), "OPENCOM");
    line->open_ = true;
    return line;
}

ComLine::~ComLine()
{
    Close();
}

LineInput ComLine::Read(std::uint8_t* buffer, std::size_t size)
{
    if (size == 0)
        return {};
    const int byte = PortLibrary.READBYTE();
    if (byte >= 0) {
        buffer[0] = std::uint8_t(byte);
        return {LineInput::Kind::Bytes, 1};
    }
    // Out of time is a quiet line; anything else, a port that went away.
    if (::GetLastError() == ERROR_TIMEOUT)
        return {};
    return {LineInput::Kind::Lost};
}

std::optional<std::size_t> ComLine::Write(const std::uint8_t* bytes, std::size_t count)
{
    std::size_t sent = 0;
    while (sent < count && PortLibrary.SENDBYTE(bytes[sent]) != 0)
        ++sent;
    if (sent == 0 && count > 0)
        return std::nullopt; // gone, or the line would not take it in the library's time
    return sent;
}

void ComLine::Close()
{
    if (open_)
        PortLibrary.CLOSECOM();
    open_ = false;
}

} // namespace boardsim
