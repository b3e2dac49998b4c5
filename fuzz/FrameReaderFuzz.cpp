// Any bytes on the line into the virtual board's frame reader, compared with a reference reader
// written another way (looking ahead instead of keeping a state). Besides agreeing frame by
// frame: every byte is accounted for exactly once and in order, the counters add up, the
// reader never holds more than a frame's first two bytes, and after any input two valid frames
// in a row always get the second one taken.
#include "BoardModel.h"
#include "Frames.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using boardsim::BoardModel;
using boardsim::Frame;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kStart = FrameStart;
constexpr std::uint8_t kSet = SetPort0Command;
constexpr std::uint8_t kRead = ReadPort2Command;

void check(bool holds, const char* what)
{
    if (!holds) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

// The frames a complete stream holds, and how many bytes at its end still wait for more.
struct Reading
{
    std::vector<Frame> frames;
    std::size_t waiting = 0;
};

Reading referenceRead(const Bytes& in, std::uint8_t inputs)
{
    Reading out;
    std::size_t i = 0;
    const std::size_t n = in.size();
    while (i < n) {
        if (in[i] != kStart) {
            out.frames.push_back({Frame::Kind::Dropped, {in[i]}});
            i += 1;
        } else if (i + 1 == n) {
            out.waiting = 1;
            break;
        } else if (in[i + 1] == kSet) {
            if (i + 2 == n) {
                out.waiting = 2;
                break;
            }
            out.frames.push_back({Frame::Kind::SetPort0, {kStart, kSet, in[i + 2]}, in[i + 2]});
            i += 3;
        } else if (in[i + 1] == kRead) {
            out.frames.push_back({Frame::Kind::ReadPort2, {kStart, kRead}, inputs});
            i += 2;
        } else if (in[i + 1] == kStart) {
            out.frames.push_back({Frame::Kind::Dropped, {kStart}});
            i += 1;
        } else {
            out.frames.push_back({Frame::Kind::Dropped, {kStart, in[i + 1]}});
            i += 2;
        }
    }
    return out;
}

// Feeds the bytes, checking what each returned frame may be; keeps what the model gave.
class Fed
{
public:
    explicit Fed(std::uint8_t inputs) : model_(inputs) {}

    void feed(std::uint8_t byte)
    {
        ++fed_;
        const auto frame = model_.Receive(byte);
        if (!frame)
            return;
        check(!frame->bytes.empty(), "a frame without bytes");
        check(frame->bytes.back() == byte, "a frame that does not end with the byte just fed");
        switch (frame->kind) {
        case Frame::Kind::SetPort0:
            check(frame->bytes == Bytes{kStart, kSet, frame->value}, "set frame's bytes");
            check(model_.Latch() == frame->value, "latch is not the set value");
            break;
        case Frame::Kind::ReadPort2:
            check(frame->bytes == Bytes{kStart, kRead}, "query frame's bytes");
            check(frame->value == model_.Inputs(), "query answered with other than the inputs");
            break;
        case Frame::Kind::Dropped:
            check(frame->bytes.size() <= 2, "more than two bytes dropped at once");
            break;
        }
        accounted_ += frame->bytes.size();
        frames_.push_back(*frame);
    }

    // Bytes taken but not yet part of any frame: at most the first two of one.
    std::size_t held() const { return fed_ - accounted_; }

    const BoardModel& model() const { return model_; }
    const std::vector<Frame>& frames() const { return frames_; }

private:
    BoardModel model_;
    std::vector<Frame> frames_;
    std::size_t fed_ = 0;
    std::size_t accounted_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::uint8_t inputs = data[0];
    const Bytes line(data + 1, data + size);

    Fed fed(inputs);
    for (const std::uint8_t byte : line) {
        fed.feed(byte);
        check(fed.held() <= 2, "the reader waits for more than a frame");
    }

    const Reading expected = referenceRead(line, inputs);
    check(fed.frames() == expected.frames, "frames differ from the reference reader");
    check(fed.held() == expected.waiting, "held bytes differ from the reference reader");

    BoardModel::Counters counted;
    Bytes replayed;
    for (const Frame& frame : fed.frames()) {
        replayed.insert(replayed.end(), frame.bytes.begin(), frame.bytes.end());
        if (frame.kind == Frame::Kind::SetPort0)
            ++counted.setFrames;
        else if (frame.kind == Frame::Kind::ReadPort2)
            ++counted.queries;
        else
            counted.ignored += frame.bytes.size();
    }
    check(fed.model().Count() == counted, "counters disagree with the frames");
    check(replayed.size() + fed.held() == line.size(), "bytes lost or made up");
    check(Bytes(line.begin(), line.begin() + replayed.size()) == replayed,
          "bytes reordered or changed");

    // Back in step after anything: of two valid frames in a row, the second is always taken.
    const std::uint8_t value = data[size - 1];
    const Bytes frames[] = {{kStart, kSet, value}, {kStart, kRead}};
    for (const Bytes& frame : frames) {
        for (int round = 0; round < 2; ++round) {
            const std::size_t before = fed.frames().size();
            for (const std::uint8_t byte : frame)
                fed.feed(byte);
            if (round == 1) {
                check(fed.frames().size() > before, "a valid frame was not taken");
                const Frame& last = fed.frames().back();
                check(last.bytes == frame, "the valid frame was misread");
                check(fed.held() == 0, "the reader is out of step after a valid frame");
            }
        }
    }
    check(fed.model().Latch() == value, "the latch misses the last set frame");
    return 0;
}
