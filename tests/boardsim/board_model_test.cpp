// The board's frame reader: every frame, and every way a stream can go out of step.
#include "BoardModel.h"
#include "FrameCases.h"
#include "Frames.h"

#include <gtest/gtest.h>

#include <iomanip>
#include <random>

namespace boardsim {

// GoogleTest finds this by argument-dependent lookup when an expectation on frames fails, so it
// has to stay in the namespace of Frame. Set(9) prints as "set AA 55 09 value 09".
void PrintTo(const Frame& frame, std::ostream* out)
{
    // Indexed by the kind's numeric value, so the order must follow the enum's.
    static const char* const Kinds[] = {"set", "query", "dropped"};
    *out << Kinds[int(frame.kind)] << std::hex << std::uppercase << std::setfill('0');
    // The width lasts for one output only and is set again per byte, while base and fill persist.
    // Without the cast to int a byte would print as a character.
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

// The model keeps a half-read frame between bytes, so successive calls on one model continue the
// same stream. A byte that completes nothing adds nothing to the result.
std::vector<Frame> Feed(BoardModel& model, const Bytes& bytes)
{
    std::vector<Frame> frames;
    for (const auto byte : bytes)
        if (auto frame = model.Receive(byte))
            frames.push_back(std::move(*frame));
    return frames;
}

// The frames the reader should give for what the board should do, a query answered with
// `inputs`.
std::vector<Frame> Expected(const framecases::Case& c, std::uint8_t inputs)
{
    std::vector<Frame> expected;
    for (const framecases::Taken& t : c.taken)
        switch (t.kind) {
        case framecases::Taken::Kind::Set:
            expected.push_back(Set(t.value));
            break;
        case framecases::Taken::Kind::Query:
            expected.push_back(Query(inputs));
            break;
        case framecases::Taken::Kind::Dropped:
            // A run of dropped bytes is expected as one frame holding them all, not as one frame
            // per byte.
            expected.push_back(Dropped(t.dropped));
            break;
        }
    return expected;
}

Counters Counted(const framecases::Case& c)
{
    Counters counters;
    for (const framecases::Taken& t : c.taken)
        switch (t.kind) {
        case framecases::Taken::Kind::Set:
            ++counters.setFrames;
            break;
        case framecases::Taken::Kind::Query:
            ++counters.queries;
            break;
        case framecases::Taken::Kind::Dropped:
            // Counts bytes where the other two count frames: a dropped run of two bytes is one
            // frame but adds 2 here.
            counters.ignored += t.dropped.size();
            break;
        }
    return counters;
}

TEST(BoardModel, ReadsEachFrameAndStaysInStep)
{
    // Set as the board's window sets them; each reply must show them.
    constexpr std::uint8_t Inputs = 0x5A;
    for (const framecases::Case& c : framecases::Cases()) {
        SCOPED_TRACE(c.name);
        // A fresh model per case, so that neither latch nor counters carry over from the case
        // before.
        BoardModel model;
        model.SetInputs(Inputs);
        EXPECT_EQ(Feed(model, c.in), Expected(c, Inputs));
        const Bytes latched = c.Latched();
        // The last value set wins; with no set frame in the case the latch must still be 0.
        EXPECT_EQ(model.Latch(), latched.empty() ? 0 : latched.back());
        EXPECT_EQ(model.Count(), Counted(c));
    }
}

// A long stream as a real line brings it: frames of both kinds, the inputs changing between
// them, and noise between frames (never AA: that would rightly start a frame).
TEST(BoardModel, LongRandomStreamsLoseNoFrame)
{
    constexpr int FrameCount = 20000;
    // The standard fixes mt19937's output for a given seed, so a failing stream comes back the
    // same on every run.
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
            // Zero to three noise bytes before each frame.
            for (int n = int(random() % 4); n > 0; --n) {
                std::uint8_t junk = byte();
                if (junk == FrameStart)
                    junk = 0;
                // Between frames a byte that starts nothing is reported at once, so each noise
                // byte, fed singly, gives a dropped frame of its own.
                expected.push_back(Dropped({junk}));
                ++noise;
                auto frames = Feed(model, {junk});
                taken.insert(taken.end(), frames.begin(), frames.end());
            }
            Bytes frame;
            if (random() % 2) {
                // Any value may come here, AA included: AA 55 AA must be read as a set of AA, not
                // as the start of another frame.
                latch = byte();
                frame = {FrameStart, SetPort0Command, latch};
                expected.push_back(Set(latch));
            } else {
                const std::uint8_t inputs = byte();
                // Must precede the query's bytes, as the reply carries the inputs current when the
                // query completes.
                model.SetInputs(inputs);
                frame = {FrameStart, ReadPort2Command};
                expected.push_back(Query(inputs));
            }
            auto frames = Feed(model, frame);
            taken.insert(taken.end(), frames.begin(), frames.end());
        }
        // Checked first because the loop below indexes both lists by one count.
        ASSERT_EQ(taken.size(), expected.size());
        for (std::size_t i = 0; i < taken.size(); ++i)
            ASSERT_EQ(taken[i], expected[i]) << "at frame " << i;
        const Counters& count = model.Count();
        // The random split between the kinds is not tracked, but each round sends exactly one
        // frame, so the sum is known.
        EXPECT_EQ(count.setFrames + count.queries, std::uint64_t(FrameCount));
        EXPECT_EQ(count.ignored, noise);
        // Queries and noise after the last set frame must have left its value alone.
        EXPECT_EQ(model.Latch(), latch);
    }
}

} // namespace
