// What the window tests share: the application, real modal dialogs answered like a user
// would, and the recording port library.
#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct ShownDialog
{
    QString caption;
    QString text;
    QStringList buttons;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QWidget* owner = nullptr;
};

// Runs the action and answers every modal message box it shows by clicking its OK button,
// returning what each one showed, in order.
std::vector<ShownDialog> AnswerDialogs(const std::function<void()>& action);

// A user's mouse click on the control, answering the messages it brings up.
std::vector<ShownDialog> ClickAnswering(QWidget* control);

class TForm1;
// The value the eight port-2 boxes show, bit n for CB_Port2_n.
std::uint8_t Port2Shown(const TForm1& form);

// The recording port library, reached by the same name the program loads.
class Recording
{
public:
    Recording();
    // Clears the record; the next OPENCOM returns openResult, or throws.
    void Reset(int openResult = 1, bool openThrows = false) const;
    void QueueReply(int reply) const;
    std::vector<std::string> Calls() const;

private:
    const char* (*calls_)() = nullptr;
    void (*reset_)(int, int) = nullptr;
    void (*queueReply_)(int) = nullptr;
};
