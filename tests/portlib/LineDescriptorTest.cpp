/*
 * Checks the parser that turns text such as "COM1:9600,N,8,1" into port number, baud rate, parity,
 * data bits and stop bits. The parser answers with an optional, and an empty one is its refusal.
 * Two tests run tables of good and bad texts, each case named in the trace so that a failure can
 * be told apart. The last test lays text against the end of readable memory, where reading too far
 * ends the program instead of passing unnoticed.
 */
#include "LineDescriptor.h"
#include "EndOfReadableMemory.h"
#include "portlib/Port.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using portlib::LineDescriptor;
using portlib::Parity;
using portlib::parseLineDescriptor;

TEST(LineDescriptor, AcceptsWellFormedDescriptors)
{
    struct Case
    {
        const char* text;
        LineDescriptor parts;
    };
    // Covers both ends of the port range, 1 and 256, the three parity letters in upper and lower
    // case, data bits 5 to 8, both stop-bit counts and a prefix in mixed case.
    const Case cases[] = {
        {"COM1:9600,N,8,1", {1, 9600, Parity::None, 8, 1}},
        {"COM256:921600,E,7,2", {256, 921600, Parity::Even, 7, 2}},
        {"COM10:110,O,5,1", {10, 110, Parity::Odd, 5, 1}},
        {"com3:115200,n,6,2", {3, 115200, Parity::None, 6, 2}},
        {"cOm99:19200,e,8,1", {99, 19200, Parity::Even, 8, 1}},
        {"Com100:57600,o,7,1", {100, 57600, Parity::Odd, 7, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parts = parseLineDescriptor(c.text);
        // Has to be an ASSERT, because the next line dereferences the optional.
        ASSERT_TRUE(parts.has_value());
        EXPECT_EQ(*parts, c.parts);
    }

    for (int baud : {110, 300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400,
                     460800, 921600}) {
        const std::string text = "COM1:" + std::to_string(baud) + ",N,8,1";
        SCOPED_TRACE(text);
        const auto parts = parseLineDescriptor(text.c_str());
        ASSERT_TRUE(parts.has_value());
        EXPECT_EQ(parts->baud, baud);
    }
}

TEST(LineDescriptor, RefusesEverythingElse)
{
    // Longer than the bound whatever its value, as the padding alone fills it. The string must
    // outlive the table, which keeps only its c_str() pointer.
    const std::string tooLong = "COM1:9600,N,8,1" + std::string(PORT_DESCRIPTOR_MAX, '1');
    const char* const cases[] = {
        nullptr,
        "",
        // prefix
        "CON1:9600,N,8,1",
        "LPT1:9600,N,8,1",
        "XCOM1:9600,N,8,1",
        "COM:9600,N,8,1",
        "COM1;9600,N,8,1",
        "/dev/ttyS0",
        // port number
        "COM0:9600,N,8,1",
        "COM257:9600,N,8,1",
        "COM01:9600,N,8,1",
        "COM-1:9600,N,8,1",
        "COM+1:9600,N,8,1",
        "COM1000:9600,N,8,1",
        "COM4294967297:9600,N,8,1", // 2^32 + 1, would wrap to 1
        // baud
        "COM1:9601,N,8,1",
        "COM1:0,N,8,1",
        "COM1:09600,N,8,1",
        "COM1:+9600,N,8,1",
        "COM1:9600.0,N,8,1",
        "COM1:1843200,N,8,1",
        "COM1:4294976896,N,8,1", // 9600 + 2^32
        // parity
        "COM1:9600,X,8,1",
        "COM1:9600,M,8,1",
        "COM1:9600,NN,8,1",
        "COM1:9600,,8,1",
        // data bits
        "COM1:9600,N,4,1",
        "COM1:9600,N,9,1",
        "COM1:9600,N,08,1",
        // stop bits
        "COM1:9600,N,8,0",
        "COM1:9600,N,8,3",
        "COM1:9600,N,8,1.5",
        "COM1:9600,N,8,01",
        // missing or extra fields
        "COM1",
        "COM1:",
        "COM1:9600",
        "COM1:9600,N",
        "COM1:9600,N,8",
        "COM1:9600,N,8,",
        "COM1:9600,N,8,1,",
        "COM1:9600,N,8,1,1",
        "COM1:9600;N;8;1",
        // spaces and trailing junk
        " COM1:9600,N,8,1",
        "COM 1:9600,N,8,1",
        "COM1: 9600,N,8,1",
        "COM1:9600, N,8,1",
        "COM1:9600,N,8,1 ",
        "COM1:9600,N,8,1\n",
        "COM1:9600,N,8,1x",
        tooLong.c_str(),
    };
    for (const char* text : cases) {
        // The first case is a null pointer, which needs a readable text in the trace.
        SCOPED_TRACE(text ? text : "(null)");
        EXPECT_FALSE(parseLineDescriptor(text).has_value());
    }
}

// A descriptor placed so it ends the last readable page: a read past the bound faults.
TEST(LineDescriptor, ReadsNoFurtherThanTheBound)
{
    const EndOfReadableMemory memory;
    ASSERT_TRUE(memory.usable());

    const char valid[] = "COM1:9600,N,8,1";
    // Fills the whole bound with '1' and then copies the 15 characters of the descriptor without
    // their terminator. No zero byte lies within the bound, so the parser has to give up there by
    // itself.
    char* const unterminated = memory.last(PORT_DESCRIPTOR_MAX);
    std::memset(unterminated, '1', PORT_DESCRIPTOR_MAX);
    std::memcpy(unterminated, valid, sizeof valid - 1);
    EXPECT_FALSE(parseLineDescriptor(unterminated).has_value());

    // Text as long as the bound allows: its terminator is the last readable byte.
    const std::string longest(PORT_DESCRIPTOR_MAX - 1, '1');
    // Copies PORT_DESCRIPTOR_MAX bytes, terminator included, over the earlier text. The content is
    // no descriptor, so the refusal is expected; the point is that looking for the end must not go
    // past it.
    std::memcpy(unterminated, longest.c_str(), longest.size() + 1);
    EXPECT_FALSE(parseLineDescriptor(unterminated).has_value());

    // Only 16 bytes are readable from here, fewer than the bound, so a parser that fetched the
    // full bound before looking for the terminator would fault.
    char* const atEnd = memory.last(sizeof valid);
    std::memcpy(atEnd, valid, sizeof valid);
    EXPECT_TRUE(parseLineDescriptor(atEnd).has_value());
}

} // namespace
