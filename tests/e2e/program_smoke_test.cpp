// The real rs232board on a private X server, driven by xdotool as a user would drive it,
// against rs232board-sim --headless: from a mouse click to the wire and back to the screen.
#include "SimProcess.h"
#include "XClient.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QRect>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace {

const QString Title = QStringLiteral("RS232 Kommunikation - Mikrocontrollerboard");
constexpr int PatienceMs = 10000; // a cold start of the toolkit on a busy machine
constexpr int PollMs = 20;

bool WaitUntil(const std::function<bool()>& condition, int boundMs = PatienceMs)
{
    const QDeadlineTimer deadline(boundMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(PollMs);
    }
    return true;
}

// Where a control sits in the main window, read from the stored form description: the test
// clicks where the program puts it.
QRect ControlGeometry(const QString& name)
{
    QFile file(QStringLiteral(FORM_DESCRIPTION));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QXmlStreamReader xml(&file);
    bool inControl = false;
    QRect rect;
    QString field;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == u"widget")
            inControl = xml.attributes().value("name") == name;
        if (!inControl)
            continue;
        if (xml.isStartElement())
            field = xml.name().toString();
        else if (xml.isCharacters() && !xml.isWhitespace()) {
            const int value = xml.text().toInt();
            if (field == "x")
                rect.moveLeft(value);
            else if (field == "y")
                rect.moveTop(value);
            else if (field == "width")
                rect.setWidth(value);
            else if (field == "height")
                rect.setHeight(value);
        } else if (xml.isEndElement() && xml.name() == u"rect")
            return rect;
    }
    return {};
}

// Xvfb on a display number it finds free itself, ended by the test.
class XServer
{
public:
    XServer()
    {
        process_.start("Xvfb",
                       {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
        if (!process_.waitForStarted(PatienceMs))
            return;
        QByteArray said;
        const QDeadlineTimer deadline(PatienceMs);
        while (!said.contains('\n') && !deadline.hasExpired() &&
               process_.waitForReadyRead(int(deadline.remainingTime())))
            said += process_.readAllStandardOutput();
        if (said.contains('\n'))
            display_ = ":" + said.trimmed().toStdString();
    }
    ~XServer()
    {
        process_.terminate();
        if (!process_.waitForFinished(PatienceMs))
            process_.kill();
        process_.waitForFinished(PatienceMs);
    }

    const std::string& Display() const { return display_; }
    std::string Errors() { return process_.readAllStandardError().toStdString(); }

private:
    QProcess process_;
    std::string display_;
};

class ProgramUnderXvfb : public ::testing::Test
{
protected:
    // xdotool on the private display; its output, or nothing when it failed or took too long.
    std::optional<QString> Xdo(const QStringList& arguments)
    {
        QProcess xdo;
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", QString::fromStdString(x.Display()));
        xdo.setProcessEnvironment(environment);
        xdo.start("xdotool", arguments);
        if (!xdo.waitForFinished(PatienceMs)) {
            xdo.kill();
            xdo.waitForFinished(PatienceMs);
            return std::nullopt;
        }
        if (xdo.exitStatus() != QProcess::NormalExit || xdo.exitCode() != 0)
            return std::nullopt;
        return QString::fromUtf8(xdo.readAllStandardOutput()).trimmed();
    }

    bool Click(const QString& control)
    {
        const QPoint at = ControlGeometry(control).center();
        return Xdo({"mousemove", "--window", window, QString::number(at.x()),
                    QString::number(at.y()), "click", "1"})
            .has_value();
    }

    std::string Pixels(const QString& control)
    {
        const QRect rect = ControlGeometry(control);
        return screen->Pixels(window.toULong(), rect.x(), rect.y(), rect.width(), rect.height());
    }

    XServer x;
    std::unique_ptr<XClient> screen;
    QString window;
};

TEST_F(ProgramUnderXvfb, OpenSetQueryAndClose)
{
    for (const char* tool : {"Xvfb", "xdotool"})
        ASSERT_FALSE(QStandardPaths::findExecutable(tool).isEmpty())
            << tool << " is not installed; ./dev installs it (Debian packages xvfb, xdotool)";
    ASSERT_FALSE(x.Display().empty()) << "Xvfb did not start: " << x.Errors();
    screen = std::make_unique<XClient>(x.Display());
    ASSERT_TRUE(screen->Connected());
    for (const char* control : {"B_open", "B_ChkTaster", "CB_Port0_0", "CB_Port2_7"})
        ASSERT_FALSE(ControlGeometry(control).isEmpty()) << control << " not in the form";

    QTemporaryDir folder;
    const QString link = folder.path() + "/COM1";
    SimProcess board({"--link", link, "--inputs", "0x05"});
    ASSERT_TRUE(board.WaitStarted()) << board.Errors();

    QProcess program;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", QString::fromStdString(x.Display()));
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.insert("PORT_COM1", link);
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(RS232BOARD_PROGRAM));
    ASSERT_TRUE(program.waitForStarted(PatienceMs));

    const auto found = Xdo({"search", "--sync", "--name", "^" + Title + "$"});
    ASSERT_TRUE(found && !found->isEmpty()) << "no window titled " << Title.toStdString() << ": "
                                            << program.readAllStandardError().toStdString();
    window = found->section('\n', 0, 0);
    EXPECT_EQ(Xdo({"getwindowname", window}), Title);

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

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
