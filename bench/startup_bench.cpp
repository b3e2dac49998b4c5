// Start-up and peak memory of whole programs, as a person sees them: from exec until the
// program's window is mapped on the screen, and the most memory it held until it closed.
//
//   startup_bench [--rounds N] [--warmup N] [--verbose] PROGRAM FLOOR...
//
// Runs a private X server (Xvfb, on a display it picks itself, reachable only on this
// machine), then in each round starts every program in turn, alternating the order from
// round to round so that noise falls on all of them alike. For each start it waits for the
// MapNotify of a top-level window, then asks the window to close as a window manager would
// (WM_DELETE_WINDOW) and takes the peak resident memory from the ended process. The window
// handles that request after the expose that came with mapping, so the first paint is in the
// peak. Every process it starts it also ends, by its id.
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds ServerBound{10'000};
constexpr milliseconds MapBound{20'000};
constexpr milliseconds CloseBound{10'000};

int MillisLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

// A child process, ended by id: waited for within a bound, then killed.
struct Child
{
    pid_t pid = -1;
    int pidfd = -1;

    // Waits for the end within the bound, killing it after; its resource usage on success.
    std::optional<rusage> Reap(milliseconds bound)
    {
        pollfd ended{pidfd, POLLIN, 0};
        const bool inTime = ::poll(&ended, 1, int(bound.count())) == 1;
        if (!inTime)
            ::kill(pid, SIGKILL);
        rusage usage{};
        int status = 0;
        while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
        }
        ::close(pidfd);
        pid = -1;
        if (!inTime || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return std::nullopt;
        return usage;
    }
};

// Forks and execs; `prepare` runs in the child first.
template <class Prepare> Child Spawn(const std::vector<std::string>& command, Prepare prepare)
{
    std::vector<char*> argv;
    for (const auto& word : command)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    Child child;
    child.pid = ::fork();
    if (child.pid == 0) {
        prepare();
        ::execvp(argv[0], argv.data());
        std::fprintf(stderr, "cannot start %s: %s\n", argv[0], std::strerror(errno));
        ::_exit(127);
    }
    if (child.pid < 0 || (child.pidfd = int(::syscall(SYS_pidfd_open, child.pid, 0))) < 0) {
        std::perror("start");
        std::exit(1);
    }
    return child;
}

void Quiet(bool verbose)
{
    if (verbose)
        return;
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
}

// The private X server. Its display number comes back on a pipe (-displayfd), so no fixed
// number can collide with another engineer's server.
struct Server
{
    Child process;
    std::string display;

    bool Start(bool verbose)
    {
        int pipeFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC) != 0)
            return false;
        const std::string fd = std::to_string(pipeFds[1]);
        process = Spawn(
            {"Xvfb", "-displayfd", fd, "-nolisten", "tcp", "-screen", "0", "1280x1024x24"}, [&] {
                ::fcntl(pipeFds[1], F_SETFD, 0); // the server writes here
                Quiet(verbose);
            });
        ::close(pipeFds[1]);
        char number[32] = {};
        std::size_t got = 0;
        const auto deadline = Clock::now() + ServerBound;
        while (got < sizeof number - 1 && std::memchr(number, '\n', got) == nullptr) {
            pollfd ready{pipeFds[0], POLLIN, 0};
            if (::poll(&ready, 1, MillisLeft(deadline)) != 1)
                break;
            const ssize_t count = ::read(pipeFds[0], number + got, sizeof number - 1 - got);
            if (count <= 0)
                break;
            got += std::size_t(count);
        }
        ::close(pipeFds[0]);
        if (std::memchr(number, '\n', got) == nullptr)
            return false;
        display = ":" + std::string(number, std::strcspn(number, "\n"));
        return true;
    }

    void Stop()
    {
        if (process.pid <= 0)
            return;
        ::kill(process.pid, SIGTERM);
        process.Reap(CloseBound);
    }
};

struct Run
{
    double startupMs = 0;
    long peakKiB = 0;
};

class Display
{
public:
    bool Connect(const std::string& name)
    {
        connection_ = xcb_connect(name.c_str(), nullptr);
        if (xcb_connection_has_error(connection_))
            return false;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
        protocols_ = Atom("WM_PROTOCOLS");
        deleteWindow_ = Atom("WM_DELETE_WINDOW");
        xcb_flush(connection_);
        return protocols_ != XCB_NONE && deleteWindow_ != XCB_NONE;
    }

    ~Display()
    {
        if (connection_ != nullptr)
            xcb_disconnect(connection_);
    }

    // Drops what earlier programs left in the queue.
    void Drain()
    {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_))
            std::free(event);
    }

    // The next top-level window mapped, or none within the bound.
    std::optional<xcb_window_t> WaitForMap(Clock::time_point deadline, const Child& child)
    {
        for (;;) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
                std::optional<xcb_window_t> mapped;
                if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
                    auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
                    if (map->event == root_ && !map->override_redirect)
                        mapped = map->window;
                }
                std::free(event);
                if (mapped)
                    return mapped;
            }
            if (xcb_connection_has_error(connection_))
                return std::nullopt;
            // The program ending before it shows a window is an answer too.
            pollfd watch[2] = {{xcb_get_file_descriptor(connection_), POLLIN, 0},
                               {child.pidfd, POLLIN, 0}};
            const int left = MillisLeft(deadline);
            if (left == 0 || ::poll(watch, 2, left) <= 0 || (watch[1].revents & POLLIN))
                return std::nullopt;
        }
    }

    // Asks the window to close, as a window manager does when its close button is clicked.
    void RequestClose(xcb_window_t window)
    {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = protocols_;
        message.data.data32[0] = deleteWindow_;
        message.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&message));
        xcb_flush(connection_);
    }

private:
    xcb_atom_t Atom(const char* name)
    {
        auto cookie = xcb_intern_atom(connection_, 0, uint16_t(std::strlen(name)), name);
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection_, cookie, nullptr);
        const xcb_atom_t atom = reply != nullptr ? reply->atom : XCB_NONE;
        std::free(reply);
        return atom;
    }

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = XCB_NONE;
    xcb_atom_t protocols_ = XCB_NONE;
    xcb_atom_t deleteWindow_ = XCB_NONE;
};

std::optional<Run> StartOnce(Display& display, const std::string& displayName,
                             const std::string& program, bool verbose)
{
    display.Drain();
    const auto start = Clock::now();
    Child child = Spawn({program}, [&] {
        ::setenv("DISPLAY", displayName.c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        ::unsetenv("WAYLAND_DISPLAY");
        Quiet(verbose);
    });
    const auto window = display.WaitForMap(start + MapBound, child);
    const auto mapped = Clock::now();
    if (window)
        display.RequestClose(*window);
    else
        ::kill(child.pid, SIGTERM);
    const auto usage = child.Reap(CloseBound);
    if (!window || !usage) {
        std::fprintf(stderr, "%s: %s\n", program.c_str(),
                     window ? "did not close when asked" : "showed no window");
        return std::nullopt;
    }
    return Run{std::chrono::duration<double, std::milli>(mapped - start).count(), usage->ru_maxrss};
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string Name(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void Usage()
{
    std::fprintf(stderr, "usage: startup_bench [--rounds N] [--warmup N] [--verbose] "
                         "PROGRAM FLOOR...\n");
}

} // namespace

int main(int argc, char** argv)
{
    int rounds = 15;
    int warmup = 1;
    bool verbose = false;
    std::vector<std::string> programs;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if ((word == "--rounds" || word == "--warmup") && i + 1 < argc)
            (word == "--rounds" ? rounds : warmup) = std::max(0, std::atoi(argv[++i]));
        else if (word == "--verbose")
            verbose = true;
        else if (!word.empty() && word[0] == '-')
            return Usage(), 2;
        else
            programs.push_back(word);
    }
    if (programs.size() < 2 || rounds < 1)
        return Usage(), 2;

    std::FILE* load = std::fopen("/proc/loadavg", "r");
    char loadBefore[64] = "?";
    if (load != nullptr && std::fgets(loadBefore, sizeof loadBefore, load) == nullptr)
        std::strcpy(loadBefore, "?");
    if (load != nullptr)
        std::fclose(load);
    std::printf("load average before: %s", loadBefore);

    Server server;
    if (!server.Start(verbose)) {
        std::fprintf(stderr, "the X server (Xvfb) did not start\n");
        server.Stop();
        return 1;
    }
    Display display;
    if (!display.Connect(server.display)) {
        std::fprintf(stderr, "cannot reach the X server on %s\n", server.display.c_str());
        server.Stop();
        return 1;
    }
    std::printf("X server on display %s, %d rounds after %d warm-up\n", server.display.c_str(),
                rounds, warmup);

    std::vector<std::vector<double>> startupMs(programs.size()), peakMiB(programs.size());
    bool failed = false;
    for (int round = 0; round < warmup + rounds && !failed; ++round) {
        for (std::size_t k = 0; k < programs.size() && !failed; ++k) {
            // Alternating order: each program goes first as often as the others.
            const std::size_t p = round % 2 == 0 ? k : programs.size() - 1 - k;
            const auto run = StartOnce(display, server.display, programs[p], verbose);
            if (!run) {
                failed = true;
                break;
            }
            if (round < warmup)
                continue;
            startupMs[p].push_back(run->startupMs);
            peakMiB[p].push_back(double(run->peakKiB) / 1024);
            std::printf("round %d  %-14s %8.1f ms %8.1f MiB\n", round - warmup + 1,
                        Name(programs[p]).c_str(), run->startupMs, double(run->peakKiB) / 1024);
        }
    }
    server.Stop();
    if (failed)
        return 1;

    std::printf("\n### Start-up under Xvfb (exec to window mapped; medians of %d rounds)\n\n",
                rounds);
    std::printf("| program | start-up | ratio | peak memory (max RSS) | ratio |\n");
    std::printf("|---|---:|---:|---:|---:|\n");
    const double ourStartup = Median(startupMs[0]);
    const double ourPeak = Median(peakMiB[0]);
    for (std::size_t p = 0; p < programs.size(); ++p) {
        const double startup = Median(startupMs[p]);
        const double peak = Median(peakMiB[p]);
        std::printf("| %s | %.1f ms | %.2f | %.1f MiB | %.2f |\n", Name(programs[p]).c_str(),
                    startup, ourStartup / startup, peak, ourPeak / peak);
    }
    std::printf("\nratio: %s's median over this program's median\n", Name(programs[0]).c_str());
    if (load = std::fopen("/proc/loadavg", "r"); load != nullptr) {
        if (std::fgets(loadBefore, sizeof loadBefore, load) != nullptr)
            std::printf("load average after: %s", loadBefore);
        std::fclose(load);
    }
    return 0;
}
