// A communications port for the board on Windows, to play the board at the far end of a
// null-modem cable: driven through the port library's own five entry points (Port.dll beside
// the program, bound as the tool binds it), so the board uses the port as the tool does and
// needs no serial code of its own. Opened at 9600 8N1.
//
// The port library serves one line per process from one thread at a time, and has nothing to
// wait on: the board's thread reads it in turns, each Read() waiting at most ReadSliceMs for a
// byte. Two rules of the library shape what the board sees: SENDBYTE drops unread input before
// it sends (a reply goes out only after the board has read what came), and input that came
// before the port was opened is dropped.
#pragma once

#include "Line.h"

#include <memory>
#include <string>

namespace boardsim {

class ComLine final : public Line
{
public:
    // port: COM1 .. COM256. Throws std::system_error with the library's cause
    // (WindowsCategory()), std::runtime_error (German) for a name or a library it cannot use.
    static std::unique_ptr<ComLine> Open(const std::string& port);
    ~ComLine() override;

    const std::string& Address() const override { return port_; }
    bool IsOpen() const override { return open_; }
    LineHandle Handle() const override { return NoLineHandle; }
    LineInput Read(std::uint8_t* buffer, std::size_t size) override;
    std::optional<std::size_t> Write(const std::uint8_t* bytes, std::size_t count) override;
    void Close() override;

private:
    explicit ComLine(std::string port) : port_(std::move(port)) {}

    std::string port_;
    bool open_ = false;
};

} // namespace boardsim
