// The window as the operator meets it: the program's own form, in process on the offscreen
// platform, talking through the real Port.so to a board on a pseudo-terminal.
//
//   ClickToWire/Window     a click on a port-0 box until the frame's last byte reaches the board
//   ClickToWire/BareQt     the same in a bare Qt window whose handler writes to termios
//   ClickToWire/Raw        floor: the same three bytes written straight to the line
//   QueryClick/Window      a click on the query button until the boxes hold the board's answer
//   QueryClick/BareQt      the same in the bare Qt window
//   QueryClick/Raw         floor: the query loop straight on termios
//
// Between clicks the event loop runs, as it does between a person's clicks, so a click does
// not pay for painting what the one before it changed.
#include "BareWindow.h"
#include "BenchMain.h"
#include "Frames.h"
#include "PtyBoard.h"
#include "QtControls.h"
#include "RawLine.h"
#include "Unit1.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;
using bench::Pool;

constexpr const char* CaptionOpen = "COM schliessen";
constexpr auto Bound = std::chrono::seconds(5);

// The form shown with its line open on a board of its own; closed and gone when it ends.
// A message box would wait for a person: one that shows is dismissed and counted, so a
// fault ends the benchmark instead of hanging it.
class OpenWindow
{
public:
    explicit OpenWindow(std::uint8_t inputs) : board(inputs)
    {
        ::setenv("PORT_COM1", board.DevicePath().c_str(), 1);
        form = std::make_unique<TForm1>(Application);
        form->Show();
        dialogs_.setInterval(20);
        QObject::connect(&dialogs_, &QTimer::timeout, [this] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                ++dialogsShown;
                modal->close();
            }
        });
        dialogs_.start();
        if (!QTest::qWaitForWindowExposed(Widget(form.get())))
            return;
        QTest::mouseClick(Widget(form->B_open), Qt::LeftButton);
    }
    ~OpenWindow()
    {
        if (IsOpen())
            QTest::mouseClick(Widget(form->B_open), Qt::LeftButton);
    }

    bool IsOpen() const { return form->B_open->Caption() == CaptionOpen; }

    std::uint8_t Port2Shown() const
    {
        const TCheckBox* boxes[] = {form->CB_Port2_0, form->CB_Port2_1, form->CB_Port2_2,
                                    form->CB_Port2_3, form->CB_Port2_4, form->CB_Port2_5,
                                    form->CB_Port2_6, form->CB_Port2_7};
        std::uint8_t value = 0;
        for (int line = 0; line < PortLineCount; ++line)
            value |= std::uint8_t(boxes[line]->Checked() << line);
        return value;
    }

    bench::PtyBoard board;
    std::unique_ptr<TForm1> form;
    int dialogsShown = 0;

private:
    QTimer dialogs_;
};

// The bare Qt window shown, with handlers that do the program's work straight on termios:
// compose the port-0 value, show it, send the frame; query, show the answer in the boxes.
class BareQtWindow
{
public:
    explicit BareQtWindow(std::uint8_t inputs) : board(inputs), line(board.DevicePath())
    {
        for (QCheckBox* box : window.port0)
            QObject::connect(box, &QCheckBox::clicked, [this] { SetPort0(); });
        QObject::connect(window.query, &QPushButton::clicked, [this] { Query(); });
        window.show();
        exposed = QTest::qWaitForWindowExposed(&window);
    }

    std::uint8_t Port2Shown() const
    {
        std::uint8_t value = 0;
        for (int bit = 0; bit < PortLineCount; ++bit)
            value |= std::uint8_t(window.port2[bit]->isChecked() << bit);
        return value;
    }

    bench::PtyBoard board;
    bench::RawLine line;
    bench::BareWindow window;
    bool exposed = false;

private:
    void SetPort0()
    {
        PortLines lines{};
        for (int bit = 0; bit < PortLineCount; ++bit)
            lines[bit] = window.port0[bit]->isChecked();
        const std::uint8_t value = PortValue(lines);
        window.value->setText(QString::number(value));
        for (const int byte : SetPort0Frame(value))
            line.Send(std::uint8_t(byte));
    }

    void Query()
    {
        for (const int byte : ReadPort2Frame())
            line.Send(std::uint8_t(byte));
        const int reply = line.Read(ReadTimeoutMs);
        if (reply < 0)
            return;
        const PortLines lines = LinesOf(reply);
        for (int bit = 0; bit < PortLineCount; ++bit)
            window.port2[bit]->setChecked(lines[bit]);
    }
};

// A click on the first port-0 box until the frame it causes is at the board.
template <class Window>
void TimeClicksToWire(benchmark::State& state, Window& window, QAbstractButton* box,
                      const char* pool, const char* handledPool)
{
    bench::Samples& toWire = Pool(pool);
    bench::Samples& handled = Pool(handledPool);
    // On the box itself: a bare check box takes clicks only on its box and text.
    const QPoint onIndicator(6, box->height() / 2);
    for (auto _ : state) {
        // Between a person's clicks the window is idle: what the last one changed is painted.
        QApplication::processEvents();
        const std::uint64_t expected = window.board.SetFrames() + 1;
        const auto start = Clock::now();
        QTest::mouseClick(box, Qt::LeftButton, {}, onIndicator);
        const auto returned = Clock::now();
        if (!window.board.WaitForSetFrames(expected, Bound))
            return bench::Fail(state, "the click's frame did not reach the board");
        toWire.Add(window.board.LastFrameAt() - start);
        handled.Add(returned - start);
        if (window.board.Latch() != (box->isChecked() ? 1 : 0))
            return bench::Fail(state, "the board's latch does not match the box");
    }
}

// A click on the query button until the port-2 boxes hold the board's inputs, and until
// they are painted.
template <class Window>
void TimeQueryClicks(benchmark::State& state, Window& window, QAbstractButton* button,
                     const char* pool, const char* paintedPool)
{
    bench::Samples& shown = Pool(pool);
    bench::Samples& painted = Pool(paintedPool);
    std::uint8_t inputs = 0;
    for (auto _ : state) {
        QApplication::processEvents();
        inputs = std::uint8_t(inputs * 5 + 1); // every value, so every box changes often
        window.board.SetInputs(inputs);
        const auto start = Clock::now();
        QTest::mouseClick(button, Qt::LeftButton);
        const auto answered = Clock::now();
        QApplication::processEvents(); // the changed boxes repaint
        const auto repainted = Clock::now();
        shown.Add(answered - start);
        painted.Add(repainted - start);
        if (window.Port2Shown() != inputs)
            return bench::Fail(state, "the boxes do not show the board's inputs");
    }
}

void ClickToWireWindow(benchmark::State& state)
{
    OpenWindow window(0);
    if (!window.IsOpen())
        return bench::Fail(state, "the window did not open the line");
    TimeClicksToWire(state, window, qobject_cast<QAbstractButton*>(Widget(window.form->CB_Port0_0)),
                     "ClickToWire/Window", "ClickHandled/Window");
    if (window.dialogsShown != 0)
        bench::Fail(state, "a message box was shown");
}

void ClickToWireBareQt(benchmark::State& state)
{
    BareQtWindow window(0);
    if (!window.exposed)
        return bench::Fail(state, "the bare window was not shown");
    TimeClicksToWire(state, window, window.window.port0[0], "ClickToWire/BareQt",
                     "ClickHandled/BareQt");
}

void ClickToWireRaw(benchmark::State& state)
{
    bench::PtyBoard board;
    bench::RawLine line(board.DevicePath());
    bench::Samples& toWire = Pool("ClickToWire/Raw");
    std::uint8_t value = 0;
    for (auto _ : state) {
        const std::uint64_t expected = board.SetFrames() + 1;
        const auto start = Clock::now();
        for (const int byte : SetPort0Frame(value ^= 1))
            line.Send(std::uint8_t(byte));
        if (!board.WaitForSetFrames(expected, Bound))
            return bench::Fail(state, "the frame did not reach the board");
        toWire.Add(board.LastFrameAt() - start);
    }
}

void QueryClickWindow(benchmark::State& state)
{
    OpenWindow window(0);
    if (!window.IsOpen())
        return bench::Fail(state, "the window did not open the line");
    TimeQueryClicks(state, window, qobject_cast<QAbstractButton*>(Widget(window.form->B_ChkTaster)),
                    "QueryClick/Window", "QueryClickPainted/Window");
    if (window.dialogsShown != 0)
        bench::Fail(state, "a message box was shown");
}

void QueryClickBareQt(benchmark::State& state)
{
    BareQtWindow window(0);
    if (!window.exposed)
        return bench::Fail(state, "the bare window was not shown");
    TimeQueryClicks(state, window, window.window.query, "QueryClick/BareQt",
                    "QueryClickPainted/BareQt");
}

void QueryClickRaw(benchmark::State& state)
{
    bench::PtyBoard board;
    bench::RawLine line(board.DevicePath());
    bench::Samples& answered = Pool("QueryClick/Raw");
    std::uint8_t inputs = 0;
    for (auto _ : state) {
        inputs = std::uint8_t(inputs * 5 + 1);
        board.SetInputs(inputs);
        const auto start = Clock::now();
        for (const int byte : ReadPort2Frame())
            line.Send(std::uint8_t(byte));
        const int reply = line.Read(ReadTimeoutMs);
        answered.Add(Clock::now() - start);
        if (reply != inputs)
            return bench::Fail(state, "wrong or missing reply");
    }
}

void Summarize()
{
    using Bound = bench::Summary::Bound;
    bench::Summary window(
        "The window (offscreen, real Port.so) against a bare Qt window on termios");
    window.Absolute("click on a port-0 box to frame at the board, p50", "µs", "ClickToWire/Window",
                    "ClickToWire/BareQt", bench::P50, Bound::AtMost, 100);
    window.Info("click on a port-0 box to frame at the board, p99", "µs", "ClickToWire/Window",
                "ClickToWire/BareQt", bench::P99);
    window.Info("click on a port-0 box until the handler returns, p50", "µs", "ClickHandled/Window",
                "ClickHandled/BareQt", bench::P50);
    window.Info("query click to boxes holding the answer, p50", "µs", "QueryClick/Window",
                "QueryClick/BareQt", bench::P50);
    window.Info("query click to boxes holding the answer, p99", "µs", "QueryClick/Window",
                "QueryClick/BareQt", bench::P99);
    window.Info("query click to boxes repainted, p50", "µs", "QueryClickPainted/Window",
                "QueryClickPainted/BareQt", bench::P50);
    window.Print();

    bench::Summary floor("The same work without a window (frame, query straight on termios)");
    floor.Info("frame written to frame at the board, p50", "µs", "ClickToWire/Raw", "", bench::P50);
    floor.Info("query sent to answer read, p50", "µs", "QueryClick/Raw", "", bench::P50);
    floor.Print();
}

} // namespace

// Wall-clock time everywhere: what is measured is mostly waiting, which costs no CPU time.
BENCHMARK(ClickToWireWindow)->Name("ClickToWire/Window")->UseRealTime();
BENCHMARK(ClickToWireBareQt)->Name("ClickToWire/BareQt")->UseRealTime();
BENCHMARK(ClickToWireRaw)->Name("ClickToWire/Raw")->UseRealTime();
BENCHMARK(QueryClickWindow)->Name("QueryClick/Window")->UseRealTime();
BENCHMARK(QueryClickBareQt)->Name("QueryClick/BareQt")->UseRealTime();
BENCHMARK(QueryClickRaw)->Name("QueryClick/Raw")->UseRealTime();

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TApplication application(argc, argv);
    Application = &application;
    application.Initialize();
    return bench::RunBenchmarks(argc, argv, Summarize);
}
