// What the window tests share: the application, the main window as the operator meets it,
// real modal dialogs answered like a user would, and the recording port library.
#pragma once

#include "ControlTree.h"
#include "QtControls.h"
#include "WindowTexts.h"

#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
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
inline std::vector<ShownDialog> ClickAnswering(const TWinControl* control)
{
    return ClickAnswering(Widget(control));
}

// The name of the control in the tree under root whose widget this is; empty for none.
std::string NameOf(const TWinControl& root, const QWidget* widget);
// The class the form description names for the control: TButton, TCheckBox, ...
std::string ClassName(const TWinControl* control);

class TForm1;
// The value the eight port-2 boxes show, bit n for CB_Port2_n.
std::uint8_t Port2Shown(const TForm1& form);

// A new main window for each test, shown and active; a line the test left open is closed
// after it. A fixture that must prepare something first (the board, the library) does so in
// its own SetUp before calling this one.
class WindowTest : public ::testing::Test
{
protected:
    ~WindowTest() override; // where TForm1 is complete
    void SetUp() override;
    void TearDown() override;

    std::vector<ShownDialog> ClickOpen();
    std::vector<ShownDialog> Query();
    std::uint8_t Port2Shown() const { return ::Port2Shown(*form); }

    std::unique_ptr<TForm1> form;
};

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
