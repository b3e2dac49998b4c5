// The port library on a pseudo-terminal against the same work written straight on termios:
// the query round trip, set-port-0 frames per second, and how long a missed reply costs.
//
// Names: <what>/Port goes through the real Port.so, loaded by name as the program loads it;
// <what>/Raw is the floor (RawLine); <what>/QSerialPort is what a Qt program would use
// instead, written the usual blocking way (a frame per write, waiting until it is written,
// then for the reply); <what>/PySerial is the usual Python client (pyserial_client.py), which
// times itself. Run with --benchmark_repetitions and
// --benchmark_enable_random_interleaving so they take turns.
#include "BenchMain.h"
#include "Frames.h"
#include "PortLibrary.h"
#include "PtyBoard.h"
#include "RawLine.h"
#include "VirtualBoard.h"

#include <QCoreApplication>
#include <QSerialPort>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using bench::Pool;

constexpr std::uint8_t BoardInputs = 0x5A;
// Set-port-0 frames per timed batch: few enough that a batch fits in the terminal's buffer,
// so the sender never waits on the board, and the one wait for the board to take the last
// frame is shared by the whole batch.
constexpr int FramesPerBatch = 256;
constexpr auto Bound = std::chrono::seconds(5);

// The line through the real port library, on a board of our own; closed when it ends.
class PortLine
{
public:
    explicit PortLine(const std::string& device)
    {
        ::setenv("PORT_COM1", device.c_str(), 1);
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
        if (reply != BoardInputs) {
            bench::Fail(state, "wrong or missing reply: " + std::to_string(reply));
            return;
        }
    }
}

void QueryPort(benchmark::State& state)
{
    bench::PtyBoard board(BoardInputs);
    PortLine line(board.DevicePath());
    if (!line)
        return bench::Fail(state, "the port library did not open the line");
    TimeQueries(state, "Query/Port", PortLibrary.SENDBYTE, PortLibrary.READBYTE);
}

void QueryRaw(benchmark::State& state)
{
    bench::PtyBoard board(BoardInputs);
    bench::RawLine line(board.DevicePath());
    TimeQueries(
        state, "Query/Raw", [&](int byte) { line.Send(std::uint8_t(byte)); },
        [&] { return line.Read(ReadTimeoutMs); });
}

// The floor plus the port library's guarantee that stale input is never an answer.
void QueryRawDiscarding(benchmark::State& state)
{
    bench::PtyBoard board(BoardInputs);
    bench::RawLine line(board.DevicePath());
    TimeQueries(
        state, "Query/RawDiscarding",
        [&](int byte) {
            line.DiscardInput();
            line.Send(std::uint8_t(byte));
        },
        [&] { return line.Read(ReadTimeoutMs); });
}

// The floor with the test suite's virtual board answering: shows what the board costs.
void QueryRawOnVirtualBoard(benchmark::State& state)
{
    boardsim::VirtualBoard board(BoardInputs);
    bench::RawLine line(board.DevicePath());
    TimeQueries(
        state, "Query/RawOnVirtualBoard", [&](int byte) { line.Send(std::uint8_t(byte)); },
        [&] { return line.Read(ReadTimeoutMs); });
}

// The usual Qt client: QSerialPort set to 9600 8N1, no flow control.
class QtLine
{
public:
    explicit QtLine(const std::string& device)
    {
        port_.setPortName(QString::fromStdString(device));
        open_ = port_.open(QIODevice::ReadWrite) && port_.setBaudRate(QSerialPort::Baud9600) &&
                port_.setDataBits(QSerialPort::Data8) && port_.setParity(QSerialPort::NoParity) &&
                port_.setStopBits(QSerialPort::OneStop) &&
                port_.setFlowControl(QSerialPort::NoFlowControl);
    }
    explicit operator bool() const { return open_; }

    bool Send(const QByteArray& frame)
    {
        return port_.write(frame) == frame.size() && port_.waitForBytesWritten(ReadTimeoutMs);
    }

    int Read()
    {
        if (port_.bytesAvailable() == 0 && !port_.waitForReadyRead(ReadTimeoutMs))
            return NoReply;
        char byte = 0;
        return port_.read(&byte, 1) == 1 ? static_cast<unsigned char>(byte) : NoReply;
    }

private:
    QSerialPort port_;
    bool open_ = false;
};

template <std::size_t Size> QByteArray Bytes(const std::array<int, Size>& frame)
{
    QByteArray bytes;
    for (const int byte : frame)
        bytes.append(char(byte));
    return bytes;
}

void QueryQSerialPort(benchmark::State& state)
{
    bench::PtyBoard board(BoardInputs);
    QtLine line(board.DevicePath());
    if (!line)
        return bench::Fail(state, "QSerialPort did not open the line");
    const QByteArray query = Bytes(ReadPort2Frame());
    bench::Samples& samples = Pool("Query/QSerialPort");
    for (auto _ : state) {
        const auto start = Clock::now();
        const int reply = line.Send(query) ? line.Read() : NoReply;
        samples.Add(Clock::now() - start);
        if (reply != BoardInputs)
            return bench::Fail(state, "wrong or missing reply: " + std::to_string(reply));
    }
}

// One run of the Python client; the first number of each line it prints, or nothing when it
// failed or did not finish within the bound (then it is killed).
std::optional<std::vector<double>> RunPySerial(const std::string& device, const char* mode,
                                               int count)
{
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    const std::string countText = std::to_string(count);
    const char* argv[] = {PYTHON3, PYSERIAL_CLIENT,   device.c_str(),
                          mode,    countText.c_str(), nullptr};
    pid_t pid = -1;
    const int spawned =
        posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        return std::nullopt;
    }
    std::string text;
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd ready{out[0], POLLIN, 0};
        if (left.count() <= 0 || ::poll(&ready, 1, int(left.count())) != 1) {
            ::kill(pid, SIGKILL);
            break;
        }
        char chunk[4096];
        const ssize_t got = ::read(out[0], chunk, sizeof chunk);
        if (got <= 0)
            break;
        text.append(chunk, std::size_t(got));
    }
    ::close(out[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    std::vector<double> values;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        values.push_back(std::stod(line));
    return values;
}

void QueryPySerial(benchmark::State& state)
{
    bench::PtyBoard board(BoardInputs);
    bench::Samples& samples = Pool("Query/PySerial");
    for (auto _ : state) {
        const auto micros = RunPySerial(board.DevicePath(), "query", 200);
        if (!micros)
            return bench::Fail(state, "the Python client failed (python3-serial installed?)");
        for (const double value : *micros)
            samples.Add(value);
    }
}

void SetPort0PySerial(benchmark::State& state)
{
    bench::PtyBoard board;
    bench::Samples& samples = Pool("Set/PySerial");
    for (auto _ : state) {
        const auto micros = RunPySerial(board.DevicePath(), "set", 20);
        if (!micros)
            return bench::Fail(state, "the Python client failed (python3-serial installed?)");
        for (const double value : *micros)
            samples.Add(value);
    }
}

// Each iteration is a batch of frames, timed until the board has taken the last of them.
template <class Send>
void TimeSetFrames(benchmark::State& state, const char* pool, bench::PtyBoard& board, Send send)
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

void SetPort0Port(benchmark::State& state)
{
    bench::PtyBoard board;
    PortLine line(board.DevicePath());
    if (!line)
        return bench::Fail(state, "the port library did not open the line");
    TimeSetFrames(state, "Set/Port", board, [](int byte) { return PortLibrary.SENDBYTE(byte); });
}

void SetPort0Raw(benchmark::State& state)
{
    bench::PtyBoard board;
    bench::RawLine line(board.DevicePath());
    TimeSetFrames(state, "Set/Raw", board, [&](int byte) { return line.Send(std::uint8_t(byte)); });
}

// The floor plus the port library's guarantee, for set-port-0 frames.
void SetPort0RawDiscarding(benchmark::State& state)
{
    bench::PtyBoard board;
    bench::RawLine line(board.DevicePath());
    TimeSetFrames(state, "Set/RawDiscarding", board,
                  [&](int byte) { return line.DiscardInput() && line.Send(std::uint8_t(byte)); });
}

void SetPort0QSerialPort(benchmark::State& state)
{
    bench::PtyBoard board;
    QtLine line(board.DevicePath());
    if (!line)
        return bench::Fail(state, "QSerialPort did not open the line");
    // Whole frames, as a Qt client writes them: each frame is one call here.
    std::uint8_t value = 0;
    int byteInFrame = 0;
    QByteArray frame;
    TimeSetFrames(state, "Set/QSerialPort", board, [&](int byte) {
        frame.append(char(byte));
        if (++byteInFrame < int(SetPort0Frame(value).size()))
            return true;
        byteInFrame = 0;
        ++value;
        const bool sent = line.Send(frame);
        frame.clear();
        return sent;
    });
}

// A board that never answers: how far past the time-out the caller gets control back.
template <class Read> void TimeMissedReplies(benchmark::State& state, const char* pool, Read read)
{
    bench::Samples& samples = Pool(pool);
    for (auto _ : state) {
        const auto start = Clock::now();
        const int reply = read();
        const auto waited = Clock::now() - start;
        samples.Add(waited - std::chrono::milliseconds(ReadTimeoutMs));
        if (reply != NoReply)
            return bench::Fail(state, "a reply came from a silent board");
        if (waited < std::chrono::milliseconds(ReadTimeoutMs))
            return bench::Fail(state, "the time-out ended early");
    }
}

void TimeoutPort(benchmark::State& state)
{
    bench::PtyBoard board;
    PortLine line(board.DevicePath());
    if (!line)
        return bench::Fail(state, "the port library did not open the line");
    TimeMissedReplies(state, "Timeout/Port", PortLibrary.READBYTE);
}

void TimeoutRaw(benchmark::State& state)
{
    bench::PtyBoard board;
    bench::RawLine line(board.DevicePath());
    TimeMissedReplies(state, "Timeout/Raw", [&] { return line.Read(ReadTimeoutMs); });
}

// What each way of being rid of unread input costs on its own, per call, on an idle line.
template <class Discard>
void TimeDiscards(benchmark::State& state, const char* pool, Discard discard)
{
    bench::PtyBoard board;
    bench::RawLine line(board.DevicePath());
    bench::Samples& samples = Pool(pool);
    for (auto _ : state) {
        const auto start = Clock::now();
        const bool done = discard(line);
        samples.Add(Clock::now() - start);
        if (!done)
            return bench::Fail(state, "the line refused");
    }
}

void DiscardFlush(benchmark::State& state)
{
    TimeDiscards(state, "Discard/Flush", [](bench::RawLine& line) { return line.DiscardInput(); });
}

void DiscardReadAway(benchmark::State& state)
{
    TimeDiscards(state, "Discard/ReadAway",
                 [](bench::RawLine& line) { return line.ReadAwayInput(); });
}

void DiscardPoll(benchmark::State& state)
{
    TimeDiscards(state, "Discard/Poll", [](bench::RawLine& line) { return !line.InputPending(); });
}

double FramesPerSecond(const bench::Samples& batchMicros)
{
    const double median = batchMicros.Median();
    return median > 0 ? FramesPerBatch * 1e6 / median : 0;
}

void Summarize()
{
    using Bound = bench::Summary::Bound;
    bench::Summary line("Port library on a pseudo-terminal (floor: the same loop on termios)");
    line.Ratio("query round trip, p50", "µs", "Query/Port", "Query/Raw", bench::P50, Bound::AtMost,
               1.15);
    line.Info("query round trip, p99", "µs", "Query/Port", "Query/Raw", bench::P99);
    line.Ratio("set-port-0 frames per second (median batch)", "frames/s", "Set/Port", "Set/Raw",
               FramesPerSecond, Bound::AtLeast, 0.7);
    line.Info("QSerialPort, the usual Qt client: query round trip, p50", "µs", "Query/QSerialPort",
              "Query/Raw", bench::P50);
    line.Info("QSerialPort, the usual Qt client: set-port-0 frames per second", "frames/s",
              "Set/QSerialPort", "Set/Raw", FramesPerSecond);
    line.Info("pyserial, the usual Python client: query round trip, p50", "µs", "Query/PySerial",
              "Query/Raw", bench::P50);
    line.Info("pyserial, the usual Python client: set-port-0 frames per second", "frames/s",
              "Set/PySerial", "Set/Raw", FramesPerSecond);
    line.Absolute("100 ms time-out, overshoot p50", "µs", "Timeout/Port", "Timeout/Raw", bench::P50,
                  Bound::AtMost, 2000);
    line.Absolute("100 ms time-out, overshoot p99", "µs", "Timeout/Port", "Timeout/Raw", bench::P99,
                  Bound::AtMost, 2000);
    line.Info("floor plus discarding input before each byte: query p50", "µs",
              "Query/RawDiscarding", "Query/Raw", bench::P50);
    line.Info("floor plus discarding input before each byte: set-port-0 frames per second",
              "frames/s", "Set/RawDiscarding", "Set/Raw", FramesPerSecond);
    line.Info("discarding unread input with tcflush, one call, p50", "µs", "Discard/Flush", "",
              bench::P50);
    line.Info("reading unread input away (read until EAGAIN), one call, p50", "µs",
              "Discard/ReadAway", "", bench::P50);
    line.Info("asking whether input is unread (poll, no wait), one call, p50", "µs", "Discard/Poll",
              "", bench::P50);
    line.Info("floor on the test suite's VirtualBoard: query p50", "µs", "Query/RawOnVirtualBoard",
              "Query/Raw", bench::P50);
    line.Print();
}

} // namespace

// Wall-clock time everywhere: what is measured is mostly waiting, which costs no CPU time.
BENCHMARK(QueryPort)->Name("Query/Port")->UseRealTime();
BENCHMARK(QueryRaw)->Name("Query/Raw")->UseRealTime();
BENCHMARK(QueryRawDiscarding)->Name("Query/RawDiscarding")->UseRealTime();
BENCHMARK(QueryRawOnVirtualBoard)->Name("Query/RawOnVirtualBoard")->UseRealTime();
BENCHMARK(SetPort0Port)->Name("Set/Port")->UseRealTime();
BENCHMARK(SetPort0Raw)->Name("Set/Raw")->UseRealTime();
BENCHMARK(SetPort0RawDiscarding)->Name("Set/RawDiscarding")->UseRealTime();
BENCHMARK(QueryQSerialPort)->Name("Query/QSerialPort")->UseRealTime();
BENCHMARK(SetPort0QSerialPort)->Name("Set/QSerialPort")->UseRealTime();
BENCHMARK(QueryPySerial)->Name("Query/PySerial")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(SetPort0PySerial)->Name("Set/PySerial")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(TimeoutPort)->Name("Timeout/Port")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(TimeoutRaw)->Name("Timeout/Raw")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(DiscardFlush)->Name("Discard/Flush")->UseRealTime();
BENCHMARK(DiscardReadAway)->Name("Discard/ReadAway")->UseRealTime();
BENCHMARK(DiscardPoll)->Name("Discard/Poll")->UseRealTime();

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv); // QSerialPort's notifiers need one
    if (LoadPortLibrary()) {
        Dl_info where{};
        if (::dladdr(reinterpret_cast<void*>(PortLibrary.OPENCOM), &where) != 0)
            std::printf("port library: %s\n", where.dli_fname);
    }
    return bench::RunBenchmarks(argc, argv, Summarize);
}
