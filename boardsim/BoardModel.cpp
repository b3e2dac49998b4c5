/*
 * Decodes the two commands one byte at a time with a small state machine, updating latch and
 * counters as frames complete. Receive returns nothing while a frame is still open, otherwise the
 * finished command or the bytes it gave up on.
 */
#include "BoardModel.h"

#include "Frames.h"

namespace boardsim {

Frame BoardModel::Dropped(std::vector<std::uint8_t> bytes)
{
    // Counts bytes, not frames: AA 07 adds 2. The size is read before the move empties the vector.
    counters_.ignored += bytes.size();
    return {Frame::Kind::Dropped, std::move(bytes)};
}

std::optional<Frame> BoardModel::Receive(std::uint8_t byte)
{
    switch (state_) {
    case State::Idle:
        if (byte == FrameStart) {
            state_ = State::Started;
            return std::nullopt;
        }
        return Dropped({byte});

    case State::Started:
        if (byte == SetPort0Command) {
            state_ = State::SetPort0;
            return std::nullopt;
        }
        if (byte == ReadPort2Command) {
            state_ = State::Idle;
            ++counters_.queries;
            return Frame{Frame::Kind::ReadPort2, {FrameStart, ReadPort2Command}, inputs_};
        }
        // The state stays Started, so AA AA 58 drops one byte and still answers the query.
        if (byte == FrameStart) // the earlier AA was alone; this one starts the frame
            return Dropped({FrameStart});
        state_ = State::Idle;
        return Dropped({FrameStart, byte});

    case State::SetPort0:
        latch_ = byte;
        ++counters_.setFrames;
        state_ = State::Idle;
        return Frame{Frame::Kind::SetPort0, {FrameStart, SetPort0Command, byte}, byte};
    }
    return std::nullopt;
}

} // namespace boardsim
