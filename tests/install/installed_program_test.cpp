// The staged installation run as a user would run it: the installed rs232board on a private X
// server, clicked by xdotool, against the installed rs232board-sim. The port library it loads
// must be the installed one, found from the program's own place: no library path, and a working
// directory with nothing in it.
#include "SimProcess.h"
#include "XSession.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using xsession::OwnProcess;
using xsession::PatienceMs;
using xsession::WaitUntil;

const QDir Stage(QStringLiteral(INSTALL_STAGE));
const QString Title = QStringLiteral("RS232 Kommunikation - Mikrocontrollerboard");

class InstalledProgram : public ::testing::Test
{
protected:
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

    xsession::XSession x{{.formDescription = QStringLiteral(FORM_DESCRIPTION),
                          .screen = QStringLiteral("1024x768x24")}};
};

TEST_F(InstalledProgram, LoadsItsOwnPortLibraryAndDrivesTheInstalledBoard)
{
    ASSERT_EQ(x.Unusable(), "");
    const QString program = QStringLiteral(INSTALLED_PROGRAM);
    ASSERT_TRUE(QFileInfo(program).isExecutable()) << program.toStdString();

    QTemporaryDir folder, empty; // the board's link; the program's working directory
    ASSERT_TRUE(folder.isValid() && empty.isValid());
    const QString link = folder.filePath(QStringLiteral("COM1"));
    SimProcess board({"--link", link}, QProcessEnvironment::systemEnvironment(),
                     QStringLiteral(INSTALLED_SIM));
    ASSERT_TRUE(board.WaitStarted()) << board.Errors();

    OwnProcess rs232board;
    auto environment = x.ProgramEnvironment();
    environment.remove("LD_LIBRARY_PATH");
    environment.insert("PORT_COM1", link);
    rs232board.setProcessEnvironment(environment);
    rs232board.setWorkingDirectory(empty.path());
    rs232board.start(program, {});
    ASSERT_TRUE(rs232board.waitForStarted(PatienceMs));

    const auto window = x.WaitForWindow(Title);
    ASSERT_TRUE(window) << "no window titled " << Title.toStdString() << ": "
                        << rs232board.readAllStandardError().toStdString();

    ASSERT_TRUE(x.Click(*window, "B_open"));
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

    ASSERT_TRUE(x.Click(*window, "CB_Port0_0"));
    EXPECT_TRUE(board.WaitForLine("AA 55 01  Port 0 = 1"))
        << "the installed board did not get the frame; the program said: "
        << rs232board.readAllStandardError().toStdString();
}

} // namespace
