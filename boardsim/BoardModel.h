// The board as the program sees it from the line: an output latch on port 0, eight input
// lines on port 2, and a frame reader for the two commands.
//
//   AA 55 v   set port 0 to v; no reply
//   AA 58     reply with one byte, the port-2 input lines
//
// The reader stays in step on any input: a byte outside a frame is ignored (noise), an AA
// inside a frame starts a new one (a lone AA followed by a real frame), and an unknown
// second byte drops the frame without a reply. It never waits for more than the three
// bytes of a frame, so it cannot stall.
#pragma once

#include <cstdint>
#include <optional>

namespace boardsim {

class BoardModel
{
public:
    struct Counters
    {
        std::uint64_t setFrames = 0; // AA 55 v taken
        std::uint64_t queries = 0;   // AA 58 answered
        std::uint64_t ignored = 0;   // bytes that were noise or unknown commands
    };

    explicit BoardModel(std::uint8_t inputs = 0) : inputs_(inputs) {}

    // Takes one byte from the line; returns the reply it causes, if any.
    std::optional<std::uint8_t> Receive(std::uint8_t byte);

    std::uint8_t Latch() const { return latch_; }
    std::uint8_t Inputs() const { return inputs_; }
    void SetInputs(std::uint8_t inputs) { inputs_ = inputs; }
    const Counters& Count() const { return counters_; }

private:
    enum class State
    {
        Idle,
        Started,
        SetPort0
    };

    State state_ = State::Idle;
    std::uint8_t latch_ = 0;
    std::uint8_t inputs_;
    Counters counters_;
};

} // namespace boardsim
