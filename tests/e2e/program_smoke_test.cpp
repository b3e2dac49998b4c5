// The real rs232board on a private X server, driven by xdotool as a user would drive it,
// against rs232board-sim --headless: from a mouse click to the wire and back to the screen.
// And both programs with their windows, started and closed: a start that fails for want of a
// display says why in one line and in its exit status, a window closed ends with 0.
#include "SimProcess.h"
#include "XClient.h"
#include "XSession.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRect>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <thread>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using xsession::PatienceMs;
using xsession::WaitUntil;

const QString Title = QStringLiteral("RS232 Kommunikation - Mikrocontrollerboard");
const QString BoardTitle = QStringLiteral("Virtuelle Platine");
constexpr int ExitFailure = 1;

class ProgramUnderXvfb : public ::testing::Test
{
protected:
    bool Click(const QString& control) { return x.Click(window, control); }
    QRect ControlGeometry(const QString& control) { return x.ControlGeometry(control); }

    std::string Pixels(const QString& control)
    {
        const QRect rect = ControlGeometry(control);
        return screen->Pixels(window.toULong(), rect.x(), rect.y(), rect.width(), rect.height());
    }

    xsession::XSession x{{.formDescription = QStringLiteral(FORM_DESCRIPTION)}};
    std::unique_ptr<XClient> screen;
    QString window;
};

// Whether the process ignores SIGPIPE, from its status: a display that hangs up must not end it
// without a word (FailedStart below meets that only when the hang-up comes before a write).
bool IgnoresBrokenPipes(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (QByteArray line; !(line = status.readLine()).isEmpty();)
        if (line.startsWith("SigIgn:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGPIPE - 1)) & 1;
    return false;
}

TEST_F(ProgramUnderXvfb, OpenSetQueryAndClose)
{
    ASSERT_EQ(x.Unusable(), "");
    screen = std::make_unique<XClient>(x.Display().toStdString());
    ASSERT_TRUE(screen->Connected());
    for (const char* control : {"B_open", "B_ChkTaster", "CB_Port0_0", "CB_Port2_7"})
        ASSERT_FALSE(ControlGeometry(control).isEmpty()) << control << " not in the form";

    QTemporaryDir folder;
    const QString link = folder.path() + "/COM1";
    SimProcess board({"--link", link, "--inputs", "0x05"});
    ASSERT_TRUE(board.WaitStarted()) << board.Errors();

    QProcess program;
    auto environment = x.ProgramEnvironment();
    environment.insert("PORT_COM1", link);
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(RS232BOARD_PROGRAM));
    ASSERT_TRUE(program.waitForStarted(PatienceMs));

    const auto found = x.WaitForWindow(Title);
    ASSERT_TRUE(found) << "no window titled " << Title.toStdString() << ": "
                       << program.readAllStandardError().toStdString();
    window = *found;
    EXPECT_EQ(x.Xdo({"getwindowname", window}), Title);
    EXPECT_TRUE(IgnoresBrokenPipes(program.processId()));

    ASSERT_TRUE(Click("B_open"));
    struct Tick
    {
        const char* box;
        const char* logged; // by the board, as it took the frame
    };
    const Tick ticks[] = {
        {"CB_Port0_0", "AA 55 01  Port 0 = 1"},
        {"CB_Port0_3", "AA 55 09  Port 0 = 9"},
        {"CB_Port0_0", "AA 55 08  Port 0 = 8"},
        {"CB_Port0_7", "AA 55 88  Port 0 = 136"},
    };
    for (const Tick& tick : ticks) {
        ASSERT_TRUE(Click(tick.box));
        EXPECT_TRUE(board.WaitForLine(tick.logged)) << tick.box;
    }

    // The query: the board sees it, and the boxes it answers for change on the screen.
    const auto box = [](int line) { return QStringLiteral("CB_Port2_%1").arg(line); };
    std::string before[8];
    ASSERT_TRUE(WaitUntil([&] {
        for (int line = 0; line < 8; ++line) {
            before[line] = Pixels(box(line));
            if (before[line].find_first_not_of(before[line][0]) == std::string::npos)
                return false; // not drawn yet
        }
        return true;
    }));
    ASSERT_TRUE(Click("B_ChkTaster"));
    EXPECT_TRUE(board.WaitForLine("AA 58 → 05"));
    std::set<int> changed;
    const std::set<int> answered = {0, 2};
    EXPECT_TRUE(WaitUntil([&] {
        changed.clear();
        for (int line = 0; line < 8; ++line)
            if (Pixels(box(line)) != before[line])
                changed.insert(line);
        return changed == answered;
    })) << "boxes changed: "
        << ::testing::PrintToString(changed);

    ASSERT_TRUE(screen->RequestClose(window.toULong()));
    ASSERT_TRUE(program.waitForFinished(PatienceMs)) << "the program did not end on close";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    EXPECT_EQ(board.Stop(), 0);
}

} // namespace

namespace {

TEST_F(ProgramUnderXvfb, BoardWindowClosedEndsWithZero)
{
    ASSERT_EQ(x.Unusable(), "");
    screen = std::make_unique<XClient>(x.Display().toStdString());
    ASSERT_TRUE(screen->Connected());
    QTemporaryDir folder;
    const QString link = folder.path() + "/COM1";

    xsession::OwnProcess board;
    board.setProcessEnvironment(x.ProgramEnvironment());
    board.start(SimProcess::BuiltProgram(), {"--link", link});
    ASSERT_TRUE(board.waitForStarted(PatienceMs));
    const auto found = x.WaitForWindow(BoardTitle);
    ASSERT_TRUE(found) << board.readAllStandardError().toStdString();
    EXPECT_TRUE(QFile::exists(link));

    ASSERT_TRUE(screen->RequestClose(found->toULong()));
    ASSERT_TRUE(board.waitForFinished(PatienceMs)) << "the board did not end on close";
    EXPECT_EQ(board.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(board.exitCode(), 0) << board.readAllStandardError().toStdString();
    EXPECT_FALSE(QFile::exists(link));
}

// A display number that no X server has, held by the test while it lasts: its abstract socket,
// where X clients on Linux look first, is bound here. Not listening, a client finds nobody
// there, as on a number not in use; listening, each connection is accepted and closed at once,
// as by a server that goes away.
class StandInDisplay
{
public:
    explicit StandInDisplay(bool answers)
    {
        const int first = 1000 + int(QRandomGenerator::global()->bounded(8000));
        for (int number = first; number < first + 200 && socket_ < 0; ++number) {
            // A server with only its socket file, or starting (its lock), has the number.
            if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)) ||
                QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)))
                continue;
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
            path.copy(address.sun_path + 1, sizeof address.sun_path - 2); // abstract: NUL first
            const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + path.size());
            if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0) {
                socket_ = fd;
                number_ = number;
            } else {
                ::close(fd);
            }
        }
        if (socket_ < 0 || !answers)
            return;
        stop_ = ::eventfd(0, EFD_CLOEXEC);
        if (::listen(socket_, 8) != 0 || stop_ < 0)
            return;
        acceptor_ = std::thread([this] {
            pollfd waits[] = {{socket_, POLLIN, 0}, {stop_, POLLIN, 0}};
            while (::poll(waits, 2, -1) > 0 && waits[1].revents == 0) {
                const int client = ::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
                if (client >= 0) {
                    ::close(client);
                    ++accepted_;
                }
            }
        });
    }
    ~StandInDisplay()
    {
        if (acceptor_.joinable()) {
            const std::uint64_t one = 1;
            (void)!::write(stop_, &one, sizeof one);
            acceptor_.join();
        }
        if (stop_ >= 0)
            ::close(stop_);
        if (socket_ >= 0)
            ::close(socket_);
    }
    StandInDisplay(const StandInDisplay&) = delete;
    StandInDisplay& operator=(const StandInDisplay&) = delete;

    // ":N", or empty when no number could be held.
    QString Name() const { return socket_ < 0 ? QString() : QStringLiteral(":%1").arg(number_); }
    int Accepted() const { return accepted_; }

private:
    int socket_ = -1;
    int stop_ = -1;
    int number_ = 0;
    std::atomic<int> accepted_{0};
    std::thread acceptor_;
};

TEST(FailedStart, SaysWhyInOneLineAndEndsWithOne)
{
    QTemporaryDir folder;
    const QString link = folder.path() + "/COM1";
    struct Program
    {
        const char* name;
        QString path;
        QStringList arguments;
    };
    const Program programs[] = {
        {"rs232board", QStringLiteral(RS232BOARD_PROGRAM), {}},
        {"rs232board-sim", SimProcess::BuiltProgram(), {"--link", link}},
    };
    enum class Display
    {
        None,
        Unused,
        ClosesAtOnce
    };
    for (const Display kind : {Display::None, Display::Unused, Display::ClosesAtOnce}) {
        StandInDisplay display(kind == Display::ClosesAtOnce);
        auto environment = QProcessEnvironment::systemEnvironment();
        for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(variable);
        std::string reason = "weder DISPLAY noch WAYLAND_DISPLAY ist gesetzt.";
        if (kind != Display::None) {
            ASSERT_FALSE(display.Name().isEmpty()) << "no free display number to hold";
            environment.insert("DISPLAY", display.Name());
            reason = "DISPLAY=" + display.Name().toStdString() + " antwortet nicht.";
        }
        for (const Program& program : programs) {
            SCOPED_TRACE(std::string(program.name) + " with " + reason);
            xsession::OwnProcess process;
            process.setProcessEnvironment(environment);
            process.start(program.path, program.arguments);
            ASSERT_TRUE(process.waitForFinished(PatienceMs)) << "still running";
            EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(process.exitCode(), ExitFailure);
            EXPECT_EQ(process.readAllStandardError().toStdString(),
                      std::string(program.name) +
                          ": Keine grafische Oberfläche gefunden: " + reason + "\n");
            EXPECT_EQ(process.readAllStandardOutput().toStdString(), "");
            EXPECT_FALSE(QFile::exists(link));
        }
        if (kind == Display::ClosesAtOnce) {
            EXPECT_GE(display.Accepted(), 2) << "the programs did not reach the stand-in";
        }
    }
}

} // namespace
