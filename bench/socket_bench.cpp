// The port library on a line on the network (socket://127.0.0.1:N) against the same work
// written straight on a socket: the query round trip and set-port-0 frames per second.
//
// Names: <what>/SocketPort goes through the real Port.so, loaded by name as the program loads
// it; <what>/SocketRaw is the floor: a connected TCP socket with TCP_NODELAY, unread input read
// away before each byte as the library's guarantee asks (stale input is never an answer), one
// send() per byte. Both talk to the same SocketBoard. Run with --benchmark_repetitions and
// --benchmark_enable_random_interleaving so they take turns.
//
// Query/SimSocket and Query/SimPty time the same query through Port.so against the real virtual
// board, rs232board-sim --headless in a process of its own as a user starts it: behind its
// socket (--listen 127.0.0.1:0) and on its pseudo-terminal (--link). Its own work (its line's
// thread, the event log it prints) is in these figures; SocketBoard keeps it out of the others.
#include "BenchMain.h"
#include "Frames.h"
#include "PortLibrary.h"
#include "SimBoard.h"
#include "SocketBoard.h"

#include <chrono>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using bench::Pool;

constexpr std::uint8_t BoardInputs = 0x5A;
// Set-port-0 frames per timed batch, as on the pseudo-terminal.
constexpr int FramesPerBatch = 256;
constexpr auto Bound = std::chrono::seconds(5);

// The line through the real port library; closed when it ends.
class PortLine
{
public:
    explicit PortLine(const std::string& name)
    {
        ::setenv("PORT_COM1", name.c_str(), 1);
        open_ = LoadPortLibrary() && PortLibrary.OPENCOM(LineDescriptor) != 0;
        ready_ = open_ && PortLibrary.TIMEOUT(ReadTimeoutMs) != 0;
    }
    ~PortLine()
    {
        if (open_)
            PortLibrary.CLOSECOM();
    }
    explicit operator bool() const { return ready_; }

private:
    bool open_ = false;
    bool ready_ = false;
};

// The floor: nothing a benchmark does not need, but the same promise about stale input.
class RawSocketLine
{
public:
    explicit RawSocketLine(std::uint16_t port)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        const int on = 1;
        if (fd_ < 0 ||
            ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0)
            throw std::system_error(errno, std::generic_category(), "raw socket");
    }
    ~RawSocketLine() { ::close(fd_); }
    RawSocketLine(const RawSocketLine&) = delete;
    RawSocketLine& operator=(const RawSocketLine&) = delete;

    bool Send(std::uint8_t byte)
    {
        unsigned char dropped[256];
        while (::recv(fd_, dropped, sizeof dropped, MSG_DONTWAIT) > 0) {
        }
        return ::send(fd_, &byte, 1, MSG_NOSIGNAL) == 1;
    }

    int Read(int timeoutMs)
    {
        pollfd ready{fd_, POLLIN, 0};
        unsigned char byte = 0;
        if (::poll(&ready, 1, timeoutMs) != 1 || ::recv(fd_, &byte, 1, 0) != 1)
            return NoReply;
        return byte;
    }

private:
    int fd_ = -1;
};

template <class Send, class Read>
void TimeQueries(benchmark::State& state, const char* pool, Send send, Read read)
{
    bench::Samples& samples = Pool(pool);
    for (auto _ : state) {
        const auto start = Clock::now();
        for (const int byte : ReadPort2Frame())
            send(byte);
        const int reply = read();
        samples.Add(Clock::now() - start);
        if (reply != BoardInputs)
            return bench::Fail(state, "wrong or missing reply: " + std::to_string(reply));
    }
}

// Each iteration is a batch of frames, timed until the board has taken the last of them.
template <class Send>
void TimeSetFrames(benchmark::State& state, const char* pool, bench::SocketBoard& board, Send send)
{
    bench::Samples& samples = Pool(pool);
    std::uint64_t sent = board.SetFrames();
    std::uint8_t value = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        for (int frame = 0; frame < FramesPerBatch; ++frame)
            for (const int byte : SetPort0Frame(value++))
                if (!send(byte))
                    return bench::Fail(state, "a byte was refused");
        sent += FramesPerBatch;
        if (!board.WaitForSetFrames(sent, Bound))
            return bench::Fail(state, "the board did not take every frame");
        samples.Add(Clock::now() - start);
    }
    state.SetItemsProcessed(state.iterations() * FramesPerBatch);
}

void QueryPort(benchmark::State& state)
{
    bench::SocketBoard board(BoardInputs);
    PortLine line(board.Name());
    if (!line)
        return bench::Fail(state, "the port library did not open the line");
    TimeQueries(state, "Query/SocketPort", PortLibrary.SENDBYTE, PortLibrary.READBYTE);
}

void QueryRaw(benchmark::State& state)
{
    bench::SocketBoard board(BoardInputs);
    RawSocketLine line(board.Port());
    TimeQueries(
        state, "Query/SocketRaw", [&](int byte) { line.Send(std::uint8_t(byte)); },
        [&] { return line.Read(ReadTimeoutMs); });
}

void QuerySim(benchmark::State& state, bench::SimBoard::Line kind, const char* pool)
{
    std::unique_ptr<bench::SimBoard> board;
    try {
        board = std::make_unique<bench::SimBoard>(kind, BoardInputs);
    } catch (const std::runtime_error& error) {
        return bench::Fail(state, error.what());
    }
    PortLine line(board->Name());
    if (!line)
        return bench::Fail(state, "the port library did not open " + board->Name());
    TimeQueries(state, pool, PortLibrary.SENDBYTE, PortLibrary.READBYTE);
}

void QuerySimSocket(benchmark::State& state)
{
    QuerySim(state, bench::SimBoard::Line::Socket, "Query/SimSocket");
}

void QuerySimPty(benchmark::State& state)
{
    QuerySim(state, bench::SimBoard::Line::PseudoTerminal, "Query/SimPty");
}

void SetPort0Port(benchmark::State& state)
{
    bench::SocketBoard board;
    PortLine line(board.Name());
    if (!line)
        return bench::Fail(state, "the port library did not open the line");
    TimeSetFrames(state, "Set/SocketPort", board,
                  [](int byte) { return PortLibrary.SENDBYTE(byte) != 0; });
}

void SetPort0Raw(benchmark::State& state)
{
    bench::SocketBoard board;
    RawSocketLine line(board.Port());
    TimeSetFrames(state, "Set/SocketRaw", board,
                  [&](int byte) { return line.Send(std::uint8_t(byte)); });
}

double FramesPerSecond(const bench::Samples& batchMicros)
{
    const double median = batchMicros.Median();
    return median > 0 ? FramesPerBatch * 1e6 / median : 0;
}

void Summarize()
{
    using Bound = bench::Summary::Bound;
    bench::Summary line("Port library on a loopback socket (floor: the same loop on a socket, "
                        "reading stale input away before each byte)");
    line.Ratio("query round trip, p50", "µs", "Query/SocketPort", "Query/SocketRaw", bench::P50,
               Bound::AtMost, 1.15);
    line.Info("query round trip, p99", "µs", "Query/SocketPort", "Query/SocketRaw", bench::P99);
    line.Ratio("set-port-0 frames per second (median batch)", "frames/s", "Set/SocketPort",
               "Set/SocketRaw", FramesPerSecond, Bound::AtLeast, 1 / 1.15);
    line.Print();

    bench::Summary sim("rs232board-sim --headless through the port library: the query round trip "
                       "on its socket (first column) against on its pseudo-terminal (floor)");
    sim.Info("query round trip, p50", "µs", "Query/SimSocket", "Query/SimPty", bench::P50);
    sim.Info("query round trip, p95", "µs", "Query/SimSocket", "Query/SimPty", bench::P95);
    sim.Info("on its socket against SocketBoard, p50", "µs", "Query/SimSocket", "Query/SocketPort",
             bench::P50);
    sim.Print();
}

} // namespace

// Wall-clock time: what is measured is mostly waiting, which costs no CPU time.
BENCHMARK(QueryPort)->Name("Query/SocketPort")->UseRealTime();
BENCHMARK(QueryRaw)->Name("Query/SocketRaw")->UseRealTime();
BENCHMARK(QuerySimSocket)->Name("Query/SimSocket")->UseRealTime();
BENCHMARK(QuerySimPty)->Name("Query/SimPty")->UseRealTime();
BENCHMARK(SetPort0Port)->Name("Set/SocketPort")->UseRealTime();
BENCHMARK(SetPort0Raw)->Name("Set/SocketRaw")->UseRealTime();

int main(int argc, char** argv)
{
    return bench::RunBenchmarks(argc, argv, Summarize);
}
