#include "Windowed.h"

#include "BoardOnLine.h"
#include "BoardWindow.h"
#include "Placement.h"
#include "QtStart.h"

#include <QApplication>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <sys/signalfd.h>
#include <unistd.h>

namespace boardsim {

namespace {

// The display named does not answer: said as any failure at start is, before the board is on
// its line; the half-made toolkit cannot be taken down.
[[noreturn]] void EndWithoutDisplay(const std::string& reason)
{
    std::fprintf(stderr, "rs232board-sim: %s\n", reason.c_str());
    std::_Exit(EXIT_FAILURE);
}

// A window manager's frame is unknown until the window is shown: as much as a usual one, so
// the board's frame, whatever the manager draws, stays clear of the tool's.
constexpr int FrameWidth = 8;   // both borders
constexpr int FrameHeight = 27; // title bar and both borders

void PlaceBesideTool(QWidget& window)
{
    const QPoint toolCorner(ToolFrame.Left, ToolFrame.Top);
    const QScreen* screen = QGuiApplication::screenAt(toolCorner);
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    const QRect area = screen->availableGeometry();
    const QSize size = window.sizeHint().expandedTo(window.minimumSizeHint());
    window.resize(size);
    const TBounds place = BesideTool(size.width() + FrameWidth, size.height() + FrameHeight,
                                     ToolFrame, {area.x(), area.y(), area.width(), area.height()});
    window.move(place.Left, place.Top); // the frame's corner
}

} // namespace

int RunWindowed(const Options& options, const QuitSignals& quit, const char* program)
{
    // The toolkit gets no arguments: every argument here is the board's.
    int argc = 1;
    char* argv[] = {const_cast<char*>(program), nullptr};
    if (const std::string missing = qtstart::MissingDisplay(); !missing.empty())
        throw std::runtime_error(missing);
    const auto application = qtstart::StartApplication(argc, argv, EndWithoutDisplay);

    BoardWindow window;
    // Declared after the window, so the board's thread has ended before the window goes.
    BoardOnLine line(options, [&window](const LineEvent& event) {
        QMetaObject::invokeMethod(
            &window, [&window, event] { window.Show(event); }, Qt::QueuedConnection);
    });
    const std::string description = line.Description();
    std::printf("%s\n", description.c_str());
    std::fflush(stdout);

    window.ShowLine(QString::fromStdString(description), options.listen.has_value());
    window.LatchInputs(options.inputs);
    QObject::connect(&window, &BoardWindow::InputsChanged,
                     [&line](quint8 inputs) { line.Board().SetInputs(inputs); });

    QSocketNotifier quitNotifier(quit.Descriptor(), QSocketNotifier::Read);
    QObject::connect(&quitNotifier, &QSocketNotifier::activated, [&quit] {
        signalfd_siginfo signal{};
        (void)!::read(quit.Descriptor(), &signal, sizeof signal);
        QApplication::quit();
    });
    if (options.hangUpAfter)
        QTimer::singleShot(*options.hangUpAfter, &window, [&line] { line.Board().HangUp(); });

    PlaceBesideTool(window);
    window.show();
    return QApplication::exec();
}

} // namespace boardsim
