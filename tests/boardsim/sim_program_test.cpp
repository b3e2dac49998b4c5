// rs232board-sim --headless as a program: its link, its log, its faults and its command line,
// seen through the real port library at the program's end of the line.
#include "Frames.h"
#include "SimProcess.h"
#include "portlib/Port.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr const char* Line = "COM1:9600,N,8,1";
constexpr int LongTimeoutMs = 5000; // never sat out on purpose
constexpr int ExitFailure = 1;
constexpr int ExitUsage = 2;

// The five entry points of the real port library, looked up by name as the program does.
struct PortModule
{
    PortModule()
    {
        void* module = ::dlopen(PORT_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr)
            throw std::runtime_error(::dlerror());
        OPENCOM = reinterpret_cast<OPENCOM_PROC>(::dlsym(module, "OPENCOM"));
        READBYTE = reinterpret_cast<READBYTE_PROC>(::dlsym(module, "READBYTE"));
        SENDBYTE = reinterpret_cast<SENDBYTE_PROC>(::dlsym(module, "SENDBYTE"));
        CLOSECOM = reinterpret_cast<CLOSECOM_PROC>(::dlsym(module, "CLOSECOM"));
        TIMEOUT = reinterpret_cast<TIMEOUT_PROC>(::dlsym(module, "TIMEOUT"));
        if (!OPENCOM || !READBYTE || !SENDBYTE || !CLOSECOM || !TIMEOUT)
            throw std::runtime_error("the port library lacks an entry point");
    }

    bool Send(std::initializer_list<int> bytes) const
    {
        bool all = true;
        for (const int byte : bytes)
            all = SENDBYTE(byte) == 1 && all;
        return all;
    }

    OPENCOM_PROC OPENCOM;
    READBYTE_PROC READBYTE;
    SENDBYTE_PROC SENDBYTE;
    CLOSECOM_PROC CLOSECOM;
    TIMEOUT_PROC TIMEOUT;
};

const PortModule& Port()
{
    static const PortModule module;
    return module;
}

bool Exists(const std::string& path)
{
    struct stat status
    {};
    return ::lstat(path.c_str(), &status) == 0;
}

std::string LinkTarget(const std::string& path)
{
    char target[256];
    const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
    return length > 0 ? std::string(target, std::size_t(length)) : std::string();
}

class SimProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        ::setenv("PORT_COM1", link.c_str(), 1);
    }
    void TearDown() override { Port().CLOSECOM(); }

    QStringList WithLink(const QStringList& arguments) const
    {
        return QStringList{"--link", QString::fromStdString(link)} + arguments;
    }

    QTemporaryDir folder;
    const std::string link = folder.path().toStdString() + "/COM1";
};

TEST_F(SimProgram, PublishesItsLineAndAnswersThroughThePortLibrary)
{
    // A link left over from a run that did not end is taken over.
    ASSERT_EQ(::symlink("/dev/rs232board-gone", link.c_str()), 0);
    SimProcess board(WithLink({"--inputs", "0x5A"}));
    ASSERT_TRUE(board.WaitStarted()) << board.Errors();
    EXPECT_EQ(board.StartLine(),
              "Virtuelle Platine an " + board.Device() + ", Verknüpfung " + link);
    EXPECT_EQ(board.Device().rfind("/dev/pts/", 0), 0u);
    EXPECT_EQ(LinkTarget(link), board.Device());

    ASSERT_NE(Port().OPENCOM(Line), 0);
    EXPECT_TRUE(Port().Send({0xAA, 0x55, 0x09}));
    const auto set = board.WaitForLine("AA 55 09");
    ASSERT_TRUE(set);
    const QRegularExpression logged(R"(^\d\d:\d\d:\d\d\.\d{3}  AA 55 09  Port 0 = 9$)");
    EXPECT_TRUE(logged.match(QString::fromStdString(*set)).hasMatch()) << *set;
    Port().TIMEOUT(LongTimeoutMs);
    EXPECT_TRUE(Port().Send({0xAA, 0x58}));
    EXPECT_EQ(Port().READBYTE(), 0x5A);
    EXPECT_TRUE(board.WaitForLine("AA 58 → 5A"));
    EXPECT_EQ(Port().CLOSECOM(), 1);

    EXPECT_EQ(board.Stop(), 0);
    EXPECT_FALSE(Exists(link));
}

TEST_F(SimProgram, FaultsAreThoseOfARealBoard)
{
    struct Read
    {
        int timeoutMs;
        int expected;
    };
    struct Case
    {
        QStringList arguments;
        bool hangsUp;
        std::vector<Read> reads; // after the query AA 58
        const char* logged;
    };
    const Case cases[] = {
        {{"--no-reply"}, false, {{300, NoReply}}, "AA 58 → keine Antwort"},
        // Too late for a query that waits 100 ms, but it does come.
        {{"--reply-delay", "1000"},
         false,
         {{100, NoReply}, {LongTimeoutMs, 0x5A}},
         "AA 58 → 5A, nach 1000 ms"},
        {{"--noise-before-reply", "12,7e"},
         false,
         {{LongTimeoutMs, 0x12}, {LongTimeoutMs, 0x7E}, {LongTimeoutMs, 0x5A}},
         "AA 58 → 5A, davor Störbytes 12 7E"},
        // A hung-up line, not a silent one: the wait ends long before its time-out.
        {{"--hang-up-after", "1500"}, true, {{LongTimeoutMs, NoReply}}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        SimProcess board(WithLink(QStringList{"--inputs", "0x5A"} + c.arguments));
        ASSERT_TRUE(board.WaitStarted()) << board.Errors();
        ASSERT_NE(Port().OPENCOM(Line), 0);
        if (c.hangsUp) {
            ASSERT_TRUE(board.WaitForLine("Leitung aufgelegt"));
        }
        EXPECT_EQ(Port().Send({0xAA, 0x58}), !c.hangsUp);
        for (const Read& read : c.reads) {
            Port().TIMEOUT(read.timeoutMs);
            QElapsedTimer waited;
            waited.start();
            EXPECT_EQ(Port().READBYTE(), read.expected);
            if (c.hangsUp) {
                EXPECT_LT(waited.elapsed(), read.timeoutMs / 2);
            }
        }
        if (c.logged) {
            EXPECT_TRUE(board.WaitForLine(c.logged));
        }
        EXPECT_EQ(Port().CLOSECOM(), 1);
        EXPECT_EQ(board.Stop(), 0);
    }
}

TEST_F(SimProgram, BadOptionsAreRefusedWithExitCode2)
{
    const QStringList cases[] = {
        {"--bogus"},
        {"--inputs", "0x100"},
        {"--inputs", "zz"},
        {"--reply-delay", "-5"},
        {"--hang-up-after"},
        {"--noise-before-reply", "12,XYZ"},
        {"--link", "a", "--device", "b"},
        {"--listen", "65536"},
        {"--listen", "-1"},
        {"--listen", "x"},
        {"--listen", "127.0.0.1:"},
        {"--listen", "::1:5000"}, // IPv6 only in brackets
        {"--listen", "[::1]"},
        {"--listen", "[::1]5000"},
        {"--listen", "[127.0.0.1]:5000"}, // brackets only for IPv6
        {"--listen", "a b:5000"},
        {"--listen", "0", "--device", "/dev/ttyS0"},
        {"--link", "a", "--listen", "0"},
        {"--start-tool", "--device", "/dev/ttyS0"}, // a real cable's far end is another PC's
        {"--headless=1"},
        {"--start-tool=1"},
        {"COM1"},
    };
    for (const QStringList& arguments : cases) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        // A socket has no link: one given would be refused for that alone.
        SimProcess board(arguments.contains("--listen") ? arguments : WithLink(arguments));
        EXPECT_EQ(board.WaitExited(), ExitUsage);
        const std::string errors = board.Errors();
        EXPECT_EQ(errors.rfind("rs232board-sim: ", 0), 0u) << errors;
        const std::string named = arguments[0].section('=', 0, 0).toStdString();
        EXPECT_NE(errors.find(named), std::string::npos) << errors;
        EXPECT_TRUE(board.Lines().empty());
        EXPECT_FALSE(Exists(link));
    }

    SimProcess help({"--help"});
    EXPECT_EQ(help.WaitExited(), 0);
    std::string usage;
    for (const auto& line : help.Lines())
        usage += line + "\n";
    for (const char* option :
         {"--link", "--device", "--listen", "--headless", "--inputs", "--reply-delay", "--no-reply",
          "--noise-before-reply", "--hang-up-after", "--start-tool"})
        EXPECT_NE(usage.find(option), std::string::npos) << option;
}

// Without --link the link goes to a folder of the user's own; a folder anyone else controls
// could hand the program another device.
TEST_F(SimProgram, DefaultLinkFolderIsTheUsersOwn)
{
    const std::string runtime = folder.path().toStdString();
    const std::string own = runtime + "/rs232board-sim";
    struct Case
    {
        const char* name;
        std::function<bool()> prepare;
        const char* refusal; // nullptr: the board starts
    };
    const Case cases[] = {
        {"missing, so made", [] { return true; }, nullptr},
        {"writable by others",
         [&] { return ::mkdir(own.c_str(), 0700) == 0 && ::chmod(own.c_str(), 0777) == 0; },
         "andere schreiben"},
        {"not a folder",
         [&] { return ::close(::open(own.c_str(), O_CREAT | O_WRONLY, 0600)) == 0; },
         "kein Ordner"},
    };
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(own);
        ASSERT_TRUE(c.prepare()) << std::strerror(errno);
        SimProcess board({}, environment);
        if (c.refusal) {
            EXPECT_EQ(board.WaitExited(), ExitFailure);
            EXPECT_NE(board.Errors().find(c.refusal), std::string::npos);
            EXPECT_FALSE(Exists(own + "/COM1"));
            continue;
        }
        ASSERT_TRUE(board.WaitStarted()) << board.Errors();
        EXPECT_EQ(LinkTarget(own + "/COM1"), board.Device());
        struct stat status
        {};
        ASSERT_EQ(::stat(own.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0700u);
        EXPECT_EQ(board.Stop(), 0);
        EXPECT_FALSE(Exists(own + "/COM1"));
    }
}

// The board on a socket, reached through the real port library as a program reaches it:
// PORT_COM1 names the address the board printed. While one program holds the line, another's
// open is refused; once it lets go, the next one is served by the same board.
TEST_F(SimProgram, ServesASocketThroughThePortLibrary)
{
    SimProcess board({"--listen", "127.0.0.1:0", "--inputs", "0x21"});
    ASSERT_TRUE(board.WaitStarted()) << board.Errors();
    ASSERT_EQ(board.Device().rfind("socket://127.0.0.1:", 0), 0u) << board.StartLine();
    ::setenv("PORT_COM1", board.Device().c_str(), 1);

    ASSERT_NE(Port().OPENCOM(Line), 0);
    EXPECT_TRUE(Port().Send({0xAA, 0x55, 0x09}));
    EXPECT_TRUE(board.WaitForLine("AA 55 09  Port 0 = 9"));
    Port().TIMEOUT(LongTimeoutMs);
    EXPECT_TRUE(Port().Send({0xAA, 0x58}));
    EXPECT_EQ(Port().READBYTE(), 0x21);

    QProcess second; // another program, with a port library of its own
    second.start(QString::fromUtf8(PORT_PROBE_PATH),
                 {QString::fromUtf8(PORT_MODULE_PATH), QString::fromUtf8(Line)});
    ASSERT_TRUE(second.waitForFinished(LongTimeoutMs));
    EXPECT_EQ(second.exitCode(), 0) << "a second program opened the board's line";

    EXPECT_EQ(Port().CLOSECOM(), 1);
    ASSERT_TRUE(board.WaitForLine("Verbindung beendet"));
    ASSERT_NE(Port().OPENCOM(Line), 0);
    EXPECT_TRUE(Port().Send({0xAA, 0x58}));
    EXPECT_EQ(Port().READBYTE(), 0x21);
    EXPECT_EQ(Port().CLOSECOM(), 1);
    EXPECT_EQ(board.Stop(), 0);
}

// A folder of another user's, even one that lets nobody else write, is refused: that user could
// still swap the link. Root gives the folder away. Anyone else runs the board in a user namespace
// of its own, mapped to root there, with a folder of the real root's laid over the board's: the
// real root is nobody in that namespace, so the folder shows as another user's.
TEST_F(SimProgram, DefaultLinkFolderOfAnotherUserIsRefused)
{
    const std::string runtime = folder.path().toStdString();
    const std::string own = runtime + "/rs232board-sim";
    ASSERT_EQ(::mkdir(own.c_str(), 0700), 0) << std::strerror(errno);
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime));
    QString program = SimProcess::BuiltProgram();
    if (::geteuid() == 0) {
        const uid_t other = 65534; // nobody
        ASSERT_EQ(::chown(own.c_str(), other, other), 0) << std::strerror(errno);
    } else {
        if (std::system("unshare --map-root-user --mount true 2>/dev/null") != 0)
            GTEST_SKIP() << "this system lets no user but root make a user namespace "
                            "(unshare --map-root-user --mount true fails), and only root can "
                            "give a folder to another user";
        program = folder.filePath("in-namespace");
        QFile script(program);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(
            "#!/bin/sh\n"
            "exec unshare --map-root-user --mount sh -c "
            "'mount --rbind /usr \"$0\" && exec \"$@\"' \"$OVERLAID\" \"$BOARD\" \"$@\"\n");
        script.close();
        ASSERT_TRUE(script.setPermissions(QFile::ReadOwner | QFile::ExeOwner));
        environment.insert("OVERLAID", QString::fromStdString(own));
        environment.insert("BOARD", SimProcess::BuiltProgram());
    }

    SimProcess board({}, environment, program);
    EXPECT_EQ(board.WaitExited(), ExitFailure);
    EXPECT_NE(board.Errors().find("anderen Benutzer"), std::string::npos) << board.Errors();
    EXPECT_FALSE(Exists(own + "/COM1"));
}

// --device: the board at the far end of a cable. A pseudo-terminal plays the cable here: the
// board sits on its device side, the test is the program on the other.
class Cable
{
public:
    Cable()
    {
        far_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        char name[128];
        if (far_ < 0 || ::grantpt(far_) != 0 || ::unlockpt(far_) != 0 ||
            ::ptsname_r(far_, name, sizeof name) != 0)
            throw std::runtime_error("no pseudo-terminal");
        device_ = name;
        near_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    ~Cable()
    {
        CloseFar();
        ::close(near_);
    }

    const std::string& Device() const { return device_; }
    int Near() const { return near_; } // the device side, as another program would hold it
    int Far() const { return far_; }
    void CloseFar()
    {
        if (far_ >= 0)
            ::close(far_);
        far_ = -1;
    }

    std::optional<std::uint8_t> ReadFar(int boundMs) const
    {
        pollfd in{far_, POLLIN, 0};
        std::uint8_t byte = 0;
        if (::poll(&in, 1, boundMs) != 1 || ::read(far_, &byte, 1) != 1)
            return std::nullopt;
        return byte;
    }

private:
    int far_ = -1;
    int near_ = -1;
    std::string device_;
};

TEST(SimOnADevice, SetsTheDeviceAnswersAndPutsItBack)
{
    Cable cable;
    // The device's own settings, which are the user's: 4800 baud, two stop bits, a terminal's
    // line editing and echo (a pseudo-terminal keeps neither data bits nor parity).
    termios before{};
    ASSERT_EQ(::tcgetattr(cable.Near(), &before), 0);
    ::cfsetspeed(&before, B4800);
    before.c_cflag |= CSTOPB;
    before.c_lflag |= ICANON | ECHO;
    ASSERT_EQ(::tcsetattr(cable.Near(), TCSANOW, &before), 0);

    {
        ASSERT_EQ(::flock(cable.Near(), LOCK_EX | LOCK_NB), 0);
        SimProcess busy({"--device", QString::fromStdString(cable.Device())});
        EXPECT_EQ(busy.WaitExited(), ExitFailure);
        EXPECT_NE(busy.Errors().find("belegt"), std::string::npos);
        ASSERT_EQ(::flock(cable.Near(), LOCK_UN), 0);
    }

    SimProcess board({"--device", QString::fromStdString(cable.Device()), "--inputs", "0x3C"});
    ASSERT_TRUE(board.WaitStarted()) << board.Errors();
    EXPECT_EQ(board.StartLine(), "Virtuelle Platine an " + cable.Device());
    termios line{};
    ASSERT_EQ(::tcgetattr(cable.Far(), &line), 0); // a pseudo-terminal shares one setting
    EXPECT_EQ(::cfgetospeed(&line), B9600);
    EXPECT_EQ(line.c_cflag & (CSIZE | PARENB | CSTOPB), tcflag_t(CS8));
    EXPECT_EQ(line.c_lflag & (ICANON | ECHO | ISIG), 0u);

    const std::uint8_t query[] = {0xAA, 0x58};
    ASSERT_EQ(::write(cable.Far(), query, sizeof query), 2);
    EXPECT_EQ(cable.ReadFar(LongTimeoutMs), std::optional<std::uint8_t>(0x3C));
    EXPECT_TRUE(board.WaitForLine("AA 58 → 3C"));

    EXPECT_EQ(board.Stop(), 0);
    termios after{};
    ASSERT_EQ(::tcgetattr(cable.Near(), &after), 0);
    EXPECT_EQ(::cfgetospeed(&after), B4800);
    EXPECT_EQ(after.c_cflag & CSTOPB, tcflag_t(CSTOPB));
    EXPECT_EQ(after.c_lflag & (ICANON | ECHO), tcflag_t(ICANON | ECHO));
}

TEST(SimOnADevice, ReportsADeviceThatGoesAway)
{
    Cable cable;
    SimProcess board({"--device", QString::fromStdString(cable.Device())});
    ASSERT_TRUE(board.WaitStarted()) << board.Errors();
    cable.CloseFar(); // the adapter is pulled
    EXPECT_TRUE(board.WaitForLine("Leitung verloren"));
    EXPECT_EQ(board.Stop(), 0);
}

} // namespace
