// A virtual board on a real line: by default a new pseudo-terminal, whose DevicePath() the
// program opens as its serial device; or a real serial device, to play the board at the far
// end of a null-modem cable; or a TCP socket the program connects to (socket://HOST:PORT).
// A BoardModel runs on the board's own thread, which serves the line (see Line.h); HangUp()
// takes the line away.
#pragma once

#include "BoardModel.h"
#include "Line.h"
#include "Waiter.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace boardsim {

// How the board misbehaves, as real boards do.
struct Faults
{
    std::chrono::milliseconds replyDelay{0}; // a slow or busy board
    bool noReply = false;                    // switched off, or the wrong cable
    std::vector<std::uint8_t> noiseBeforeReply{};
};

// Something that happened on the line, as the board saw it.
struct LineEvent
{
    enum class Kind
    {
        Frame,
        HungUp,     // HangUp() took the line away
        LineLost,   // the device went away (an unplugged adapter)
        ClientCame, // a program connected to the socket
        ClientLeft  // it went; the socket waits for the next one
    };

    Kind kind = Kind::Frame;
    std::chrono::system_clock::time_point at;
    Frame frame{};        // Kind::Frame
    Faults faults{};      // in force when the frame came: they shape its reply
    std::string client{}; // Kind::ClientCame: its address and port
};

class VirtualBoard
{
public:
    using Clock = std::chrono::steady_clock;
    using EventHandler = std::function<void(const LineEvent&)>;

    struct Setup
    {
        std::uint8_t inputs = 0;
        Faults faults{};
        // A serial device to open raw at 9600 8N1; empty: the system's default line (see
        // OpenLine in Line.h).
        std::string device{};
        // A socket to listen on instead, for one client at a time.
        std::optional<ListenAddress> listen{};
        // Called on the board's thread, never with the board's lock held.
        EventHandler onEvent{};
    };

    // Opens the line and starts the board. Throws std::system_error.
    explicit VirtualBoard(std::uint8_t inputs = 0);
    explicit VirtualBoard(Setup setup);
    ~VirtualBoard();
    VirtualBoard(const VirtualBoard&) = delete;
    VirtualBoard& operator=(const VirtualBoard&) = delete;

    // What the program opens: the pseudo-terminal's device side, the serial device the board
    // sits on, or socket://HOST:PORT.
    const std::string& DevicePath() const { return line_->Address(); }

    void SetInputs(std::uint8_t inputs);
    void SetFaults(const Faults& faults);
    // Puts bytes on the line now, outside any frame (noise, a reply nobody asked for).
    void Send(const std::vector<std::uint8_t>& bytes);
    // The line is gone: the program's side sees a hang-up.
    void HangUp();

    std::uint8_t Latch() const;
    BoardModel::Counters Count() const;
    std::vector<std::uint8_t> Received() const;
    std::size_t ReceivedCount() const;
    // The bytes the board has put on the line so far, replies and noise; a byte the line did
    // not take (full, or hung up) is not counted.
    std::size_t Sent() const;

    // Waits until the condition on the board holds, at most the time given.
    bool WaitUntil(const std::function<bool(const VirtualBoard&)>& condition,
                   std::chrono::milliseconds bound = std::chrono::seconds(5)) const;
    bool WaitForReceived(std::size_t count,
                         std::chrono::milliseconds bound = std::chrono::seconds(5)) const;

    // The device side's line settings, as the program last set them (pseudo-terminal only).
    bool LineSettings(TerminalSettings& settings) const;

private:
    struct PendingReply
    {
        Clock::time_point due;
        std::vector<std::uint8_t> bytes;
    };

    void Run();
    std::vector<LineEvent> Take(const std::uint8_t* bytes, std::size_t count);
    void WriteLine(const std::vector<std::uint8_t>& bytes);
    LineEvent CloseLine(LineEvent::Kind why);
    LineEvent EndSession();
    void Report(const std::vector<LineEvent>& events) const;

    std::unique_ptr<Line> line_;
    Waiter waiter_;
    EventHandler onEvent_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    BoardModel model_;
    Faults faults_;
    std::vector<std::uint8_t> received_;
    std::vector<PendingReply> pending_;
    std::size_t sent_ = 0;
    bool lineGone_ = false;

    std::thread thread_;
};

} // namespace boardsim
