// The board's window: the port-0 LEDs, the port-2 push buttons, the log of the line and the
// line's name. Lives on the GUI thread; line events reach it queued from the board's thread.
#pragma once

#include "VirtualBoard.h"

#include <QMainWindow>

#include <array>
#include <cstdint>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace boardsim {

class LedView;

class BoardWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit BoardWindow(QWidget* parent = nullptr);

    // Latches the buttons whose lines are set, as if each had been latched by hand.
    void LatchInputs(std::uint8_t inputs);
    // The line's name in the status bar; a socket's line starts out waiting for a program.
    void ShowLine(const QString& description, bool waitsForClient = false);
    void Show(const LineEvent& event);

    std::uint8_t Inputs() const;

signals:
    void InputsChanged(quint8 inputs);

private:
    QWidget* MakeLeds();
    QWidget* MakeButtons();
    void UpdateInputs();
    void ShowLineState(const QString& state);

    std::array<LedView*, 8> leds_{};
    std::array<QPushButton*, 8> buttons_{};
    std::array<QCheckBox*, 8> latches_{};
    QLabel* latchValue_ = nullptr;
    QLabel* inputsValue_ = nullptr;
    QPlainTextEdit* log_ = nullptr;
    QLabel* line_ = nullptr;
    QString lineDescription_;
};

} // namespace boardsim
