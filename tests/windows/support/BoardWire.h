// BoardWire.h - bytes as the board server and its client write them on their connection: two
// hex digits each, each after a space. Shared by both sides.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

inline std::string wireBytes(const std::vector<std::uint8_t>& bytes)
{
    std::string text;
    char digits[4];
    for (const std::uint8_t byte : bytes) {
        std::snprintf(digits, sizeof digits, " %02X", byte);
        text += digits;
    }
    return text;
}
