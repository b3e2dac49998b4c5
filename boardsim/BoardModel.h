// The board as the program sees it from the line: an output latch on port 0, eight input
// lines on port 2, and a frame reader for the two commands.
//
//   AA 55 v   set port 0 to v; no reply
//   AA 58     reply with one byte, the port-2 input lines
//
// The reader stays in step on any input, as the board's firmware does:
//
//   bytes           what the board does
//   AA 55 v         latches v; v may be any byte, AA included
//   AA 58           replies with the inputs
//   x (not AA)      outside a frame: noise, dropped
//   AA AA ...       the first AA was alone and is dropped; the second starts the frame
//   AA x            any other second byte: both bytes dropped, no reply
//
// It never waits for more than the three bytes of a frame, so it cannot stall, and a frame
// cut short by anything but AA costs only that frame.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace boardsim {

// What the reader made of the bytes it took, once it knows.
struct Frame
{
    enum class Kind
    {
        SetPort0,
        ReadPort2,
        Dropped // noise, a lone AA, or a frame with an unknown command
    };

    Kind kind = Kind::Dropped;
    std::vector<std::uint8_t> bytes; // as they came from the line
    std::uint8_t value = 0;          // SetPort0: the new latch; ReadPort2: the reply

    bool operator==(const Frame&) const = default;
};

class BoardModel
{
public:
    struct Counters
    {
        std::uint64_t setFrames = 0; // AA 55 v taken
        std::uint64_t queries = 0;   // AA 58 answered
        std::uint64_t ignored = 0;   // bytes that were noise or unknown commands

        bool operator==(const Counters&) const = default;
    };

    explicit BoardModel(std::uint8_t inputs = 0) : inputs_(inputs) {}

    // Takes one byte from the line; returns the frame it completes or the bytes it drops.
    std::optional<Frame> Receive(std::uint8_t byte);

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

    Frame Dropped(std::vector<std::uint8_t> bytes);

    State state_ = State::Idle;
    std::uint8_t latch_ = 0;
    std::uint8_t inputs_;
    Counters counters_;
};

} // namespace boardsim
