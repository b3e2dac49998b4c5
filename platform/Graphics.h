// Colours and brushes as a form description and the window's code name them.
#pragma once

#include <cstdint>

// A colour as Windows stores it: 0x00BBGGRR.
using TColor = std::uint32_t;

// The sixteen colours of the standard palette, by their usual names.
constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clOlive = 0x008080;
constexpr TColor clNavy = 0x800000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clTeal = 0x808000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clWhite = 0xFFFFFF;

// Its red, green and blue, 0 to 255 each.
constexpr int RedOf(TColor color)
{
    return int(color & 0xFF);
}
constexpr int GreenOf(TColor color)
{
    return int((color >> 8) & 0xFF);
}
constexpr int BlueOf(TColor color)
{
    return int((color >> 16) & 0xFF);
}

// What a shape is filled with.
struct TBrush
{
    TColor Color = clWhite;
    bool operator==(const TBrush&) const = default;
};
