// The window through the real port library against rs232board-sim in a process of its own:
// what needs more than one process on the line, and the line reached over the network through
// ser2net in front of the board's pseudo-terminal.
#include "Frames.h"
#include "GuiTest.h"
#include "Loopback.h"
#include "SimProcess.h"
#include "Unit1.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <memory>

namespace {

using says::Closed;
using says::MessageCaption;
using says::NoReply;
using says::Open;
constexpr int PatienceMs = 5000;

// The board runs in its own process, on a link in a folder of the test's.
class WindowAndBoardProcess : public WindowTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        ::setenv("PORT_COM1", link.c_str(), 1);
        WindowTest::SetUp();
    }

    void TearDown() override
    {
        WindowTest::TearDown();
        if (board) {
            EXPECT_EQ(board->Stop(), 0);
        }
    }

    void StartBoard(const QStringList& arguments)
    {
        board = std::make_unique<SimProcess>(QStringList{"--link", QString::fromStdString(link)} +
                                             arguments);
        ASSERT_TRUE(board->WaitStarted()) << board->Errors();
    }

    QTemporaryDir folder;
    const std::string link = folder.path().toStdString() + "/COM1";
    std::unique_ptr<SimProcess> board;
};

TEST_F(WindowAndBoardProcess, SecondProgramIsRefusedWhileAnotherHoldsTheLine)
{
    StartBoard({"--inputs", "0x21"});
    QProcess first;
    first.start(QStringLiteral(HOLD_LINE_PATH),
                {QStringLiteral(PORT_MODULE_PATH), "COM1:9600,N,8,1"});
    ASSERT_TRUE(first.waitForReadyRead(PatienceMs)) << first.readAllStandardError().toStdString();
    ASSERT_EQ(first.readLine().trimmed().toStdString(), "open");

    const auto shown = ClickOpen();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, says::OpenFailed);
    EXPECT_EQ(form->B_open->Caption(), Closed);

    // Once the first lets go, the line is the window's, and the board answers it.
    first.closeWriteChannel();
    ASSERT_TRUE(first.waitForFinished(PatienceMs));
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_TRUE(ClickOpen().empty());
    EXPECT_EQ(form->B_open->Caption(), Open);
    EXPECT_TRUE(Query().empty());
    EXPECT_EQ(Port2Shown(), 0x21);
}

TEST_F(WindowAndBoardProcess, BoardHangingUpLeavesTheWindowWorking)
{
    // Long enough for the open below even on a busy machine; the board keeps to it alone.
    StartBoard({"--inputs", "0x21", "--hang-up-after", "2000"});
    ASSERT_TRUE(ClickOpen().empty()) << "the board hung up before the window opened the line";
    ASSERT_TRUE(board->WaitForLine("Leitung aufgelegt"));

    // A line that has gone ends the wait at once. Queries that each waited out the read time-out
    // would together take several seconds at the least, however fast the machine.
    constexpr int Queries = 40;
    QElapsedTimer waited;
    waited.start();
    for (int query = 0; query < Queries; ++query) {
        const auto shown = Query();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, NoReply);
    }
    EXPECT_LT(waited.elapsed(), Queries * ReadTimeoutMs)
        << "the queries waited for the board that had hung up";

    // Still answering the operator: a port-0 box updates the value shown, without a message.
    EXPECT_TRUE(ClickAnswering(form->CB_Port0_2).empty());
    EXPECT_EQ(form->E_port0->Text(), "4");

    EXPECT_TRUE(ClickOpen().empty());
    EXPECT_EQ(form->B_open->Caption(), Closed);
}

// ser2net in raw mode serves the board's pseudo-terminal on a port of 127.0.0.1, and the window
// reaches it as socket://127.0.0.1:N. ser2net is started and stopped by the test, by its PID.
class WindowThroughSer2net : public WindowAndBoardProcess
{
protected:
    void SetUp() override
    {
        WindowAndBoardProcess::SetUp();
        // A free port, let go for ser2net to take.
        const LoopbackPort free = refusingPort();
        ASSERT_GE(free.fd, 0);
        ::close(free.fd);
        port = free.port;
        ::setenv("PORT_COM1", free.name().c_str(), 1);
    }

    void TearDown() override
    {
        WindowAndBoardProcess::TearDown();
        if (ser2net.state() != QProcess::NotRunning) {
            EXPECT_TRUE(StopSer2net());
        }
    }

    // The board with these arguments, then ser2net in front of it, listening.
    void StartBoardAndSer2net(const QStringList& boardArguments)
    {
        StartBoard(boardArguments);
        const QString config = folder.filePath("ser2net.yaml");
        QFile file(config);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("%YAML 1.1\n"
                                  "---\n"
                                  "connection: &board\n"
                                  "  accepter: tcp,127.0.0.1,%1\n"
                                  "  connector: serialdev,%2,9600n81,local\n"
                                  "  options:\n"
                                  "    kickolduser: false\n")
                       .arg(port)
                       .arg(QString::fromStdString(board->Device()))
                       .toUtf8());
        file.close();
        // In the foreground (-n), its own PID file, no UUCP lock folder of the system's.
        ser2net.setProcessChannelMode(QProcess::MergedChannels);
        ser2net.start(QStringLiteral(SER2NET_PROGRAM),
                      {"-n", "-u", "-P", folder.filePath("ser2net.pid"), "-c", config});
        ASSERT_TRUE(ser2net.waitForStarted(PatienceMs))
            << "cannot start " SER2NET_PROGRAM ": " << ser2net.errorString().toStdString();
        ASSERT_TRUE(WaitListening()) << "ser2net does not listen on port " << port << ": "
                                     << ser2net.readAll().toStdString();
    }

    // SIGTERM to the PID the test started, and its end within the bound.
    bool StopSer2net()
    {
        ::kill(pid_t(ser2net.processId()), SIGTERM);
        if (ser2net.waitForFinished(PatienceMs))
            return true;
        ser2net.kill();
        ser2net.waitForFinished(PatienceMs);
        return false;
    }

    std::uint16_t port = 0;
    QProcess ser2net;

private:
    // Whether 127.0.0.1:port is listening, by the kernel's table: a connection made to find out
    // would open the board's line.
    bool Listening() const
    {
        QFile table(QStringLiteral("/proc/net/tcp"));
        if (!table.open(QIODevice::ReadOnly))
            return false;
        const QByteArray local =
            QStringLiteral("0100007F:%1").arg(port, 4, 16, QChar('0')).toUpper().toLatin1();
        constexpr const char* ListenState = "0A";
        for (const QByteArray& row : table.readAll().split('\n')) {
            const QList<QByteArray> fields = row.simplified().split(' ');
            if (fields.size() > 3 && fields[1] == local && fields[3] == ListenState)
                return true;
        }
        return false;
    }

    bool WaitListening()
    {
        const QDeadlineTimer deadline(PatienceMs);
        while (!Listening()) {
            if (deadline.hasExpired() || ser2net.state() == QProcess::NotRunning)
                return false;
            ser2net.waitForReadyRead(10); // a bounded pause that also ends on its output
        }
        return true;
    }
};

TEST_F(WindowThroughSer2net, OpensSetsPort0AndReadsPort2)
{
    StartBoardAndSer2net({"--inputs", "0x21"});
    EXPECT_TRUE(ClickOpen().empty());
    ASSERT_EQ(form->B_open->Caption(), Open);

    EXPECT_TRUE(ClickAnswering(form->CB_Port0_0).empty());
    EXPECT_TRUE(board->WaitForLine("AA 55 01  Port 0 = 1")) << board->Errors();

    EXPECT_TRUE(Query().empty());
    EXPECT_EQ(Port2Shown(), 0x21);
    EXPECT_TRUE(board->WaitForLine("AA 58 → 21")) << board->Errors();
}

// ser2net serves one connection at a time, and turns a second away in words: the second
// program's "COM öffnen" says "Fehler" rather than taking those words for the board's answer.
// Once the first lets go, and ser2net has let the line go too, the window has it.
TEST_F(WindowThroughSer2net, SecondProgramIsTurnedAwayWhileAnotherHoldsTheLine)
{
    StartBoardAndSer2net({"--inputs", "0x21"});
    QProcess first;
    first.start(QStringLiteral(HOLD_LINE_PATH),
                {QStringLiteral(PORT_MODULE_PATH), "COM1:9600,N,8,1"});
    ASSERT_TRUE(first.waitForReadyRead(PatienceMs)) << first.readAllStandardError().toStdString();
    ASSERT_EQ(first.readLine().trimmed().toStdString(), "open");

    const auto shown = ClickOpen();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, says::OpenFailed);
    EXPECT_EQ(form->B_open->Caption(), Closed);

    first.closeWriteChannel();
    ASSERT_TRUE(first.waitForFinished(PatienceMs));
    QElapsedTimer since;
    since.start();
    while (!ClickOpen().empty() && since.elapsed() < PatienceMs) {
    }
    ASSERT_EQ(form->B_open->Caption(), Open);
    EXPECT_TRUE(Query().empty());
    EXPECT_EQ(Port2Shown(), 0x21);
}

TEST_F(WindowThroughSer2net, SilentBoardIsNoReply)
{
    StartBoardAndSer2net({"--no-reply"});
    ASSERT_TRUE(ClickOpen().empty());

    const auto shown = Query();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, NoReply);
    EXPECT_EQ(shown[0].caption, MessageCaption);
    EXPECT_TRUE(board->WaitForLine("AA 58 → keine Antwort")) << board->Errors();
    EXPECT_EQ(form->B_open->Caption(), Open);
}

TEST_F(WindowThroughSer2net, Ser2netStoppedIsAHangUp)
{
    StartBoardAndSer2net({"--inputs", "0x21"});
    ASSERT_TRUE(ClickOpen().empty());
    ASSERT_TRUE(Query().empty());
    ASSERT_EQ(Port2Shown(), 0x21);

    ASSERT_TRUE(StopSer2net());
    // A line that has gone ends the wait at once; queries that each sat out the read time-out
    // would together take several seconds at the least.
    constexpr int Queries = 40;
    QElapsedTimer waited;
    waited.start();
    for (int query = 0; query < Queries; ++query) {
        const auto shown = Query();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, NoReply);
    }
    EXPECT_LT(waited.elapsed(), Queries * ReadTimeoutMs)
        << "the queries waited for the server that had stopped";
    EXPECT_EQ(Port2Shown(), 0x21);

    EXPECT_TRUE(ClickOpen().empty());
    EXPECT_EQ(form->B_open->Caption(), Closed);
}

} // namespace
