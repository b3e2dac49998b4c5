/*
 * Builds the board's window, turns button states into one port-2 byte and shows line events as log
 * text, LEDs and line state. Input runs outwards: a button or latch signal leads to UpdateInputs,
 * which reads all buttons through Inputs, refreshes the label and emits InputsChanged. Events run
 * inwards through Show, which logs each one and then changes either the line state or the LEDs.
 * The LED, button and latch arrays share one index, the line number, which is also the bit number
 * in the port's byte.
 */
#include "BoardWindow.h"

#include "EventText.h"
#include "LedView.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

namespace boardsim {

namespace {

constexpr int LogLines = 2000;  // a long session must not grow without bound
constexpr int ColumnWidth = 60; // LEDs and buttons of one line number stand one above the other

// A pressed or latched button stands out at a glance, whatever the platform's style.
const char* const ButtonStyle = "QPushButton:checked, QPushButton:pressed { background: #c62828;"
                                " color: white; border: 1px solid #7f1010; border-radius: 3px;"
                                " padding: 3px; }";

// A socket's line while no program is connected.
const QString WaitingText = QStringLiteral("wartet auf ein Programm");

// Only the digits are upper-cased, so the prefix stays 0x: port 2 with value 10 gives "Port 2 =
// 0x0A".
QString PortValue(int port, std::uint8_t value)
{
    return QStringLiteral("Port %1 = 0x%2")
        .arg(port)
        .arg(QString::number(value, 16).rightJustified(2, QLatin1Char('0')).toUpper());
}

} // namespace

BoardWindow::BoardWindow(QWidget* parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Virtuelle Platine"));

    log_ = new QPlainTextEdit;
    log_->setReadOnly(true);
    // Beyond this count the text widget drops its oldest lines by itself, so Show can append
    // without trimming.
    log_->setMaximumBlockCount(LogLines);
    log_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    log_->setMinimumHeight(160);
    auto* logBox = new QGroupBox(QStringLiteral("Was auf der Leitung ankommt"));
    (new QVBoxLayout(logBox))->addWidget(log_);

    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    layout->addWidget(MakeLeds());
    layout->addWidget(MakeButtons());
    layout->addWidget(logBox, 1);
    setCentralWidget(central);

    line_ = new QLabel;
    statusBar()->addWidget(line_, 1);
}

QWidget* BoardWindow::MakeLeds()
{
    // The grid is the box's layout, so the widgets added to it become children of the box and are
    // deleted with it. The arrays hold plain pointers that own nothing.
    auto* box = new QGroupBox(QStringLiteral("LEDs an Port 0"));
    auto* grid = new QGridLayout(box);
    for (int line = 0; line < 8; ++line) {
        leds_[line] = new LedView;
        leds_[line]->setToolTip(QStringLiteral("P0.%1").arg(line));
        grid->setColumnMinimumWidth(line, ColumnWidth);
        grid->addWidget(leds_[line], 0, line, Qt::AlignHCenter);
        grid->addWidget(new QLabel(QStringLiteral("P0.%1").arg(line)), 1, line, Qt::AlignHCenter);
    }
    latchValue_ = new QLabel(PortValue(0, 0));
    grid->addWidget(latchValue_, 0, 8, 2, 1, Qt::AlignRight | Qt::AlignVCenter);
    // The ninth column takes the spare width. The eight line columns then keep their width, and an
    // LED stays above the button of the same number when the window grows.
    grid->setColumnStretch(8, 1);
    return box;
}

QWidget* BoardWindow::MakeButtons()
{
    auto* box = new QGroupBox(QStringLiteral("Taster an Port 2"));
    box->setToolTip(QStringLiteral("Gedrückt halten, oder „rasten“ ankreuzen: dann bleibt der "
                                   "Taster nach einem Klick gedrückt, bis zum nächsten Klick."));
    auto* grid = new QGridLayout(box);
    for (int line = 0; line < 8; ++line) {
        auto* button = new QPushButton(QStringLiteral("P2.%1").arg(line));
        auto* latch = new QCheckBox(QStringLiteral("rasten"));
        buttons_[line] = button;
        latches_[line] = latch;
        button->setFixedWidth(ColumnWidth);
        button->setStyleSheet(QString::fromLatin1(ButtonStyle));
        // Pressed and released report a button that is merely held; toggled reports a latched one,
        // whose state changes with the click. All three lead to the same full recount, so their
        // order does not matter.
        connect(button, &QPushButton::pressed, this, &BoardWindow::UpdateInputs);
        connect(button, &QPushButton::released, this, &BoardWindow::UpdateInputs);
        connect(button, &QPushButton::toggled, this, &BoardWindow::UpdateInputs);
        // The button is captured by value because the local pointer ends with this pass of the
        // loop.
        connect(latch, &QCheckBox::toggled, this, [this, button](bool latched) {
            button->setCheckable(latched);
            if (!latched)
                button->setChecked(false);
            // Changing the mode changes which state Inputs reads, so the byte is worked out anew
            // here and not left to a button signal.
            UpdateInputs();
        });
        grid->addWidget(button, 0, line);
        grid->addWidget(latch, 1, line);
    }
    inputsValue_ = new QLabel(PortValue(2, 0));
    grid->addWidget(inputsValue_, 0, 8, 2, 1, Qt::AlignRight | Qt::AlignVCenter);
    grid->setColumnStretch(8, 1);
    return box;
}

std::uint8_t BoardWindow::Inputs() const
{
    std::uint8_t inputs = 0;
    for (int line = 0; line < 8; ++line) {
        const QPushButton* button = buttons_[line];
        if (button->isCheckable() ? button->isChecked() : button->isDown())
            inputs |= std::uint8_t(1u << line);
    }
    return inputs;
}

void BoardWindow::UpdateInputs()
{
    const std::uint8_t inputs = Inputs();
    inputsValue_->setText(PortValue(2, inputs));
    // Emitted even when the byte is the same as before, as on pressing a latching button whose
    // checked state has not changed yet. Receivers must accept repeats.
    emit InputsChanged(inputs);
}

void BoardWindow::LatchInputs(std::uint8_t inputs)
{
    for (int line = 0; line < 8; ++line) {
        if (!((inputs >> line) & 1))
            continue;
        // The latch comes first: its toggled handler makes the button checkable, and setChecked
        // has no effect on a button that is not. Lines whose bits are clear keep their state. Each
        // step signals on its own, so 0x05 on a fresh window reaches InputsChanged as 0x00, 0x01,
        // 0x01, 0x05.
        latches_[line]->setChecked(true);
        buttons_[line]->setChecked(true);
    }
}

void BoardWindow::ShowLine(const QString& description, bool waitsForClient)
{
    // Kept apart from the label's text, so that each later state replaces the previous one and is
    // not appended to it.
    lineDescription_ = description;
    ShowLineState(waitsForClient ? WaitingText : QString());
}

void BoardWindow::ShowLineState(const QString& state)
{
    line_->setText(state.isEmpty() ? lineDescription_
                                   : lineDescription_ + QStringLiteral(" – ") + state);
}

void BoardWindow::Show(const LineEvent& event)
{
    log_->appendPlainText(QString::fromStdString(LogLine(event)));
    // Events about the line itself set the state and return; only a frame goes on to the port
    // display below.
    switch (event.kind) {
    case LineEvent::Kind::Frame:
        break;
    case LineEvent::Kind::HungUp:
        ShowLineState(QStringLiteral("aufgelegt"));
        return;
    case LineEvent::Kind::LineLost:
        ShowLineState(QStringLiteral("verloren"));
        return;
    case LineEvent::Kind::ClientCame:
        ShowLineState(QStringLiteral("verbunden mit ") + QString::fromStdString(event.client));
        return;
    case LineEvent::Kind::ClientLeft:
        ShowLineState(WaitingText);
        return;
    }
    // Other frames are logged but leave the LEDs alone, so these keep showing the last value set.
    if (event.frame.kind != Frame::Kind::SetPort0)
        return;
    // Bit n drives LED n: value 9 is binary 1001 and lights LEDs 0 and 3.
    for (int line = 0; line < 8; ++line)
        leds_[line]->SetLit((event.frame.value >> line) & 1);
    latchValue_->setText(PortValue(0, event.frame.value));
}

} // namespace boardsim
