#include "BoardModel.h"

#include "Frames.h"

namespace boardsim {

std::optional<std::uint8_t> BoardModel::Receive(std::uint8_t byte)
{
    switch (state_) {
    case State::Idle:
        if (byte == FrameStart)
            state_ = State::Started;
        else
            ++counters_.ignored;
        return std::nullopt;

    case State::Started:
        if (byte == SetPort0Command) {
            state_ = State::SetPort0;
        } else if (byte == ReadPort2Command) {
            state_ = State::Idle;
            ++counters_.queries;
            return inputs_;
        } else if (byte == FrameStart) {
            ++counters_.ignored; // the earlier AA was alone; this one starts the frame
        } else {
            counters_.ignored += 2;
            state_ = State::Idle;
        }
        return std::nullopt;

    case State::SetPort0:
        latch_ = byte;
        ++counters_.setFrames;
        state_ = State::Idle;
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace boardsim
