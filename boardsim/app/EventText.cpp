/*
 * Turns a line event into one line of German log text and writes such lines to standard output.
 * LogLine joins the time from TimeOfDay with the text from What, which handles events of the line
 * first and then the kinds of frame. For a read of port 2 it adds Reply, which describes the
 * answer together with the faults the event carries.
 */
#include "EventText.h"

#include <cstdio>
#include <ctime>

namespace boardsim {

namespace {

std::string Hex(const std::vector<std::uint8_t>& bytes)
{
    std::string text;
    for (const auto byte : bytes) {
        // Room for two digits and the terminating null, with one character to spare.
        char digits[4];
        std::snprintf(digits, sizeof digits, "%02X", byte);
        if (!text.empty())
            text += ' ';
        text += digits;
    }
    return text;
}

std::string TimeOfDay(std::chrono::system_clock::time_point at)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
    // The remainder leaves the part within the second: 61234 ms since the epoch gives 234.
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count() % 1000;
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min,
                  local.tm_sec, int(milliseconds));
    return text;
}

std::string Reply(const LineEvent& event)
{
    const Faults& faults = event.faults;
    // Without a reply, noise and delay have nothing to act on, so they are not mentioned.
    if (faults.noReply)
        return "keine Antwort";
    // With all parts present the text reads "05, davor Störbytes 12 7E, nach 200 ms".
    std::string text = Hex({event.frame.value});
    if (!faults.noiseBeforeReply.empty())
        text += ", davor Störbytes " + Hex(faults.noiseBeforeReply);
    if (faults.replyDelay.count() > 0)
        text += ", nach " + std::to_string(faults.replyDelay.count()) + " ms";
    return text;
}

std::string What(const LineEvent& event)
{
    switch (event.kind) {
    case LineEvent::Kind::HungUp:
        return "Leitung aufgelegt";
    case LineEvent::Kind::LineLost:
        return "Leitung verloren";
    case LineEvent::Kind::ClientCame:
        return "Verbindung von " + event.client;
    case LineEvent::Kind::ClientLeft:
        return "Verbindung beendet";
    case LineEvent::Kind::Frame:
        break;
    }
    const Frame& frame = event.frame;
    switch (frame.kind) {
    case Frame::Kind::SetPort0:
        return Hex(frame.bytes) + "  Port 0 = " + std::to_string(frame.value);
    case Frame::Kind::ReadPort2:
        return Hex(frame.bytes) + " → " + Reply(event);
    case Frame::Kind::Dropped:
        break;
    }
    return Hex(frame.bytes) + "  verworfen";
}

} // namespace

std::string LogLine(const LineEvent& event)
{
    return TimeOfDay(event.at) + "  " + What(event);
}

void PrintLine(std::string line)
{
    // The newline joins the text first, so line and ending go out in one write.
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

} // namespace boardsim
