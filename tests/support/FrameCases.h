// The board's frame reader, case by case: the bytes as they come down the line, and what the
// board makes of them, in order. One table for every board: the virtual board's reader, and the
// firmware on the simulated chip, each checking what it can see of the result.
#pragma once

#include <cstdint>
#include <vector>

namespace framecases {

using Bytes = std::vector<std::uint8_t>;

// One thing the board did with the bytes it took.
struct Taken
{
    enum class Kind
    {
        Set,    // latched value on port 0
        Query,  // replied with port 2's inputs
        Dropped // let go of bytes: noise, a lone AA, an unknown command
    };

    Kind kind = Kind::Dropped;
    std::uint8_t value = 0; // Set: the value latched
    Bytes dropped;          // Dropped: the bytes let go of, as they came
};

inline Taken Set(std::uint8_t value)
{
    return {Taken::Kind::Set, value, {}};
}

inline Taken Query()
{
    return {Taken::Kind::Query, 0, {}};
}

inline Taken Dropped(Bytes bytes)
{
    return {Taken::Kind::Dropped, 0, std::move(bytes)};
}

struct Case
{
    const char* name;
    Bytes in;
    std::vector<Taken> taken;

    // The port-0 values latched, in order.
    Bytes Latched() const
    {
        Bytes values;
        for (const Taken& t : taken)
            if (t.kind == Taken::Kind::Set)
                values.push_back(t.value);
        return values;
    }

    int Queries() const
    {
        int count = 0;
        for (const Taken& t : taken)
            count += t.kind == Taken::Kind::Query;
        return count;
    }
};

// Most cases end with a query: its reply shows the reader took every byte before it and is in
// step again.
inline const std::vector<Case>& Cases()
{
    static const std::vector<Case> cases = {
        {"set port 0", {0xAA, 0x55, 0x09, 0xAA, 0x58}, {Set(0x09), Query()}},
        {"query", {0xAA, 0x58}, {Query()}},
        {"two sets and a query back to back",
         {0xAA, 0x55, 0x81, 0xAA, 0x55, 0x7E, 0xAA, 0x58},
         {Set(0x81), Set(0x7E), Query()}},
        {"noise outside frames",
         {0x00, 0x55, 0x58, 0xFF, 0xAA, 0x58},
         {Dropped({0x00}), Dropped({0x55}), Dropped({0x58}), Dropped({0xFF}), Query()}},
        {"lone AA, then a set frame",
         {0xAA, 0xAA, 0x55, 0x03, 0xAA, 0x58},
         {Dropped({0xAA}), Set(0x03), Query()}},
        {"lone AA, then a query", {0xAA, 0xAA, 0x58}, {Dropped({0xAA}), Query()}},
        {"unknown second bytes",
         {0xAA, 0x12, 0xAA, 0x00, 0xAA, 0x59, 0xAA, 0x58},
         {Dropped({0xAA, 0x12}), Dropped({0xAA, 0x00}), Dropped({0xAA, 0x59}), Query()}},
        // The value byte is data, even when it looks like a frame start or a command: a frame
        // cut short takes the next byte as its value.
        {"value AA", {0xAA, 0x55, 0xAA, 0x58, 0xAA, 0x58}, {Set(0xAA), Dropped({0x58}), Query()}},
        {"value 55 and 58",
         {0xAA, 0x55, 0x55, 0xAA, 0x55, 0x58, 0xAA, 0x58},
         {Set(0x55), Set(0x58), Query()}},
        {"frame cut short at the end", {0xAA, 0x55}, {}},
    };
    return cases;
}

} // namespace framecases
