// The staged installation run as a user would run it: the installed rs232board on a private X
// server, clicked by xdotool, against the installed rs232board-sim. The port library it loads
// must be the installed one, found from the program's own place: no library path, and a working
// directory with nothing in it.
#include "SimProcess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRect>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

const QDir Stage(QStringLiteral(INSTALL_STAGE));
const QString Title = QStringLiteral("RS232 Kommunikation - Mikrocontrollerboard");
constexpr int PatienceMs = 10000; // a cold start of the toolkit on a busy machine
constexpr int PollMs = 20;

bool WaitUntil(const std::function<bool()>& condition)
{
    const QDeadlineTimer deadline(PatienceMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(PollMs);
    }
    return true;
}

// Where the form puts a control, read from its stored description.
QRect ControlGeometry(const QString& name)
{
    QFile file(QStringLiteral(FORM_DESCRIPTION));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QXmlStreamReader xml(&file);
    bool inControl = false;
    QString field;
    QRect rect;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == u"widget")
            inControl = xml.attributes().value("name") == name;
        if (!inControl)
            continue;
        if (xml.isStartElement()) {
            field = xml.name().toString();
        } else if (xml.isCharacters() && !xml.isWhitespace()) {
            const int value = xml.text().toInt();
            if (field == u"x")
                rect.moveLeft(value);
            else if (field == u"y")
                rect.moveTop(value);
            else if (field == u"width")
                rect.setWidth(value);
            else if (field == u"height")
                rect.setHeight(value);
        } else if (xml.isEndElement() && xml.name() == u"rect") {
            return rect;
        }
    }
    return {};
}

// A process of the test's own, ended by it: SIGTERM, then SIGKILL.
struct OwnProcess : QProcess
{
    ~OwnProcess() override
    {
        if (state() == NotRunning)
            return;
        terminate();
        if (!waitForFinished(PatienceMs)) {
            kill();
            waitForFinished(PatienceMs);
        }
    }
};

// Xvfb on a display number it finds free itself, reachable only through its local socket.
class XServer
{
public:
    XServer()
    {
        process_.start(QStringLiteral("Xvfb"),
                       {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
        if (!process_.waitForStarted(PatienceMs))
            return;
        QByteArray said;
        const QDeadlineTimer deadline(PatienceMs);
        while (!said.contains('\n') && !deadline.hasExpired() &&
               process_.waitForReadyRead(int(deadline.remainingTime())))
            said += process_.readAllStandardOutput();
        if (said.contains('\n'))
            display_ = QStringLiteral(":") + QString::fromLatin1(said.trimmed());
    }

    const QString& Display() const { return display_; }
    std::string Errors() { return process_.readAllStandardError().toStdString(); }

private:
    OwnProcess process_;
    QString display_;
};

class InstalledProgram : public ::testing::Test
{
protected:
    // xdotool on the private display: its output, or nothing when it failed or took too long.
    std::optional<QString> Xdo(const QStringList& arguments)
    {
        OwnProcess xdo;
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", x.Display());
        xdo.setProcessEnvironment(environment);
        xdo.start(QStringLiteral("xdotool"), arguments);
        if (!xdo.waitForFinished(PatienceMs) || xdo.exitStatus() != QProcess::NormalExit ||
            xdo.exitCode() != 0)
            return std::nullopt;
        return QString::fromUtf8(xdo.readAllStandardOutput()).trimmed();
    }

    bool Click(const QString& window, const QString& control)
    {
        const QPoint at = ControlGeometry(control).center();
        return Xdo({"mousemove", "--window", window, QString::number(at.x()),
                    QString::number(at.y()), "click", "1"})
            .has_value();
    }

    // The files named Port.so that the process has mapped.
    static QStringList PortLibrariesMapped(qint64 pid)
    {
        QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
        if (!maps.open(QIODevice::ReadOnly))
            return {};
        QStringList paths;
        for (const QByteArray& line : maps.readAll().split('\n')) {
            const int slash = line.indexOf('/');
            const QString path = slash < 0 ? QString() : QString::fromLocal8Bit(line.mid(slash));
            if (path.endsWith(QStringLiteral("/Port.so")) && !paths.contains(path))
                paths << path;
        }
        return paths;
    }

    XServer x;
};

TEST_F(InstalledProgram, LoadsItsOwnPortLibraryAndDrivesTheInstalledBoard)
{
    for (const char* tool : {"Xvfb", "xdotool"})
        ASSERT_FALSE(QStandardPaths::findExecutable(tool).isEmpty())
            << tool << " is not installed; ./dev installs it (Debian packages xvfb, xdotool)";
    ASSERT_FALSE(x.Display().isEmpty()) << "Xvfb did not start: " << x.Errors();
    const QString program = QStringLiteral(INSTALLED_PROGRAM);
    ASSERT_TRUE(QFileInfo(program).isExecutable()) << program.toStdString();

    QTemporaryDir folder, empty; // the board's link; the program's working directory
    ASSERT_TRUE(folder.isValid() && empty.isValid());
    const QString link = folder.filePath(QStringLiteral("COM1"));
    SimProcess board({"--link", link});
    ASSERT_TRUE(board.WaitStarted()) << board.Errors();

    OwnProcess rs232board;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.remove("LD_LIBRARY_PATH");
    environment.insert("DISPLAY", x.Display());
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.insert("PORT_COM1", link);
    rs232board.setProcessEnvironment(environment);
    rs232board.setWorkingDirectory(empty.path());
    rs232board.start(program, {});
    ASSERT_TRUE(rs232board.waitForStarted(PatienceMs));

    const auto found = Xdo({"search", "--sync", "--onlyvisible", "--name", "^" + Title + "$"});
    ASSERT_TRUE(found && !found->isEmpty()) << "no window titled " << Title.toStdString() << ": "
                                            << rs232board.readAllStandardError().toStdString();
    const QString window = found->section('\n', 0, 0);

    ASSERT_TRUE(Click(window, "B_open"));
    QStringList mapped;
    EXPECT_TRUE(WaitUntil([&] {
        mapped = PortLibrariesMapped(rs232board.processId());
        return !mapped.isEmpty();
    })) << "opening the line loaded no port library";
    const QString installed = QFileInfo(Stage.path()).canonicalFilePath() + '/';
    ASSERT_EQ(mapped.size(), 1) << mapped.join(' ').toStdString();
    EXPECT_TRUE(mapped.front().startsWith(installed))
        << "loaded " << mapped.front().toStdString() << ", not the one installed in "
        << installed.toStdString();

    ASSERT_TRUE(Click(window, "CB_Port0_0"));
    EXPECT_TRUE(board.WaitForLine("AA 55 01  Port 0 = 1"))
        << "the installed board did not get the frame; the program said: "
        << rs232board.readAllStandardError().toStdString();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
