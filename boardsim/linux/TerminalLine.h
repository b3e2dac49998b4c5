// A terminal line for the board: a new pseudo-terminal, whose device side the program opens,
// or a real serial device, to play the board at the far end of a null-modem cable.
//
// On a pseudo-terminal the board keeps a descriptor of the device side open for its whole
// life, so the line does not hang up between the program's opens; Close() takes the line
// away. A serial device is locked as the port library locks it and gets its settings back at
// the end: it is the user's, not ours.
#pragma once

#include "Line.h"

#include <memory>
#include <optional>

namespace boardsim {

class TerminalLine final : public Line
{
public:
    // Both throw std::system_error.
    static std::unique_ptr<TerminalLine> PseudoTerminal();
    static std::unique_ptr<TerminalLine> Device(const std::string& path);
    ~TerminalLine() override;

    const std::string& Address() const override { return path_; }
    bool IsOpen() const override { return line_ >= 0; }
    LineHandle Handle() const override { return line_; }
    LineInput Read(std::uint8_t* buffer, std::size_t size) override;
    std::optional<std::size_t> Write(const std::uint8_t* bytes, std::size_t count) override;
    void Close() override;
    bool Settings(TerminalSettings& settings) const override;

private:
    TerminalLine() = default;
    void OpenPseudoTerminal();
    void OpenDevice(const std::string& path);

    int line_ = -1;   // the board's end: the pseudo-terminal's master, or the device
    int device_ = -1; // pseudo-terminal only: held open so the line stays up between opens
    std::optional<termios> deviceSettings_; // a device's settings from before, put back
    std::string path_;
};

} // namespace boardsim
