// The board's frame reader: every frame, and every way a stream can go out of step.
#include "BoardModel.h"
#include "Frames.h"

#include <gtest/gtest.h>

#include <iomanip>
#include <random>

namespace boardsim {

void PrintTo(const Frame& frame, std::ostream* out)
{
    static const char* const Kinds[] = {"set", "query", "dropped"};
    *out << Kinds[int(frame.kind)] << std::hex << std::uppercase << std::setfill('0');
    for (const auto byte : frame.bytes)
        *out << ' ' << std::setw(2) << int(byte);
    *out << " value " << std::setw(2) << int(frame.value) << std::dec;
}

} // namespace boardsim

namespace {

using boardsim::BoardModel;
using boardsim::Frame;
using Bytes = std::vector<std::uint8_t>;
using Counters = BoardModel::Counters;

Frame Set(std::uint8_t value)
{
    return {Frame::Kind::SetPort0, {FrameStart, SetPort0Command, value}, value};
}

Frame Query(std::uint8_t reply)
{
    return {Frame::Kind::ReadPort2, {FrameStart, ReadPort2Command}, reply};
}

Frame Dropped(Bytes bytes)
{
    return {Frame::Kind::Dropped, std::move(bytes)};
}

std::vector<Frame> Feed(BoardModel& model, const Bytes& bytes)
{
    std::vector<Frame> frames;
    for (const auto byte : bytes)
        if (auto frame = model.Receive(byte))
            frames.push_back(std::move(*frame));
    return frames;
}

struct Case
{
    const char* name;
    Bytes in;
    std::vector<Frame> frames;
    std::uint8_t latch;
    Counters counters;
};

constexpr std::uint8_t Inputs = 0x5A;

const Case Cases[] = {
    {"set port 0", {0xAA, 0x55, 0x09}, {Set(0x09)}, 0x09, {1, 0, 0}},
    {"query", {0xAA, 0x58}, {Query(Inputs)}, 0, {0, 1, 0}},
    {"two frames back to back",
     {0xAA, 0x55, 0x81, 0xAA, 0x58},
     {Set(0x81), Query(Inputs)},
     0x81,
     {1, 1, 0}},
    {"noise outside frames",
     {0x00, 0x55, 0x58, 0xFF},
     {Dropped({0x00}), Dropped({0x55}), Dropped({0x58}), Dropped({0xFF})},
     0,
     {0, 0, 4}},
    {"lone AA, then a set frame",
     {0xAA, 0xAA, 0x55, 0x03},
     {Dropped({0xAA}), Set(0x03)},
     0x03,
     {1, 0, 1}},
    {"lone AA, then a query", {0xAA, 0xAA, 0x58}, {Dropped({0xAA}), Query(Inputs)}, 0, {0, 1, 1}},
    {"unknown second bytes",
     {0xAA, 0x12, 0xAA, 0x00, 0xAA, 0x59, 0xAA, 0x58},
     {Dropped({0xAA, 0x12}), Dropped({0xAA, 0x00}), Dropped({0xAA, 0x59}), Query(Inputs)},
     0,
     {0, 1, 6}},
    // The value byte is data, even when it looks like a frame start or a command.
    {"value AA", {0xAA, 0x55, 0xAA, 0x58}, {Set(0xAA), Dropped({0x58})}, 0xAA, {1, 0, 1}},
    {"value 55 and 58",
     {0xAA, 0x55, 0x55, 0xAA, 0x55, 0x58},
     {Set(0x55), Set(0x58)},
     0x58,
     {2, 0, 0}},
    {"frame cut short at the end", {0xAA, 0x55}, {}, 0, {0, 0, 0}},
};

TEST(BoardModel, ReadsEachFrameAndStaysInStep)
{
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.name);
        BoardModel model(Inputs);
        EXPECT_EQ(Feed(model, c.in), c.frames);
        EXPECT_EQ(model.Latch(), c.latch);
        EXPECT_EQ(model.Count(), c.counters);
    }
}

// A long stream as a real line brings it: frames of both kinds, the inputs changing between
// them, and noise between frames (never AA: that would rightly start a frame).
TEST(BoardModel, LongRandomStreamsLoseNoFrame)
{
    constexpr int FrameCount = 20000;
    for (const unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        const auto byte = [&] { return std::uint8_t(random() & 0xFF); };
        BoardModel model;
        std::vector<Frame> expected;
        std::vector<Frame> taken;
        std::uint64_t noise = 0;
        std::uint8_t latch = 0;
        for (int i = 0; i < FrameCount; ++i) {
            for (int n = int(random() % 4); n > 0; --n) {
                std::uint8_t junk = byte();
                if (junk == FrameStart)
                    junk = 0;
                expected.push_back(Dropped({junk}));
                ++noise;
                auto frames = Feed(model, {junk});
                taken.insert(taken.end(), frames.begin(), frames.end());
            }
            Bytes frame;
            if (random() % 2) {
                latch = byte();
                frame = {FrameStart, SetPort0Command, latch};
                expected.push_back(Set(latch));
            } else {
                model.SetInputs(byte());
                frame = {FrameStart, ReadPort2Command};
                expected.push_back(Query(model.Inputs()));
            }
            auto frames = Feed(model, frame);
            taken.insert(taken.end(), frames.begin(), frames.end());
        }
        ASSERT_EQ(taken.size(), expected.size());
        for (std::size_t i = 0; i < taken.size(); ++i)
            ASSERT_EQ(taken[i], expected[i]) << "at frame " << i;
        const Counters& count = model.Count();
        EXPECT_EQ(count.setFrames + count.queries, std::uint64_t(FrameCount));
        EXPECT_EQ(count.ignored, noise);
        EXPECT_EQ(model.Latch(), latch);
    }
}

} // namespace
