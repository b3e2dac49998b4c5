/*
 * Clicks the main window's controls with simulated mouse events and reads back what the window,
 * its message boxes and the port library show. A modal box blocks the click that raised it, so
 * ClickOpen, Query and every other ClickAnswering call run through AnswerDialogs, whose timer
 * answers boxes meanwhile. WindowTest builds its form from the global Application, which main sets
 * before any test runs. Recording reads and steers the library's shared state through looked-up
 * entry points.
 */
#include "GuiTest.h"

#include "Forms.h"
#include "Unit1.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <sstream>

namespace {

constexpr int DialogPollMs = 5;
constexpr const char* AnsweredProperty = "answeredByTest";

} // namespace

std::vector<ShownDialog> AnswerDialogs(const std::function<void()>& action)
{
    std::vector<ShownDialog> shown;
    QTimer watcher;
    watcher.setInterval(DialogPollMs);
    // Runs from the box's own event loop, while action() below is still waiting for that box to
    // close.
    QObject::connect(&watcher, &QTimer::timeout, [&shown] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // A box can still be active on a later tick, so the mark keeps it from being recorded and
        // clicked twice.
        if (box == nullptr || !box->isVisible() || box->property(AnsweredProperty).toBool())
            return;
        box->setProperty(AnsweredProperty, true);
        ShownDialog dialog{box->windowTitle(), box->text(), {}, box->icon(), box->parentWidget()};
        for (QAbstractButton* button : box->buttons())
            dialog.buttons << button->text();
        shown.push_back(dialog);
        // A box without OK is rejected instead; left open, it would keep action() from returning.
        if (QAbstractButton* ok = box->button(QMessageBox::Ok))
            QTest::mouseClick(ok, Qt::LeftButton);
        else
            box->reject();
    });
    watcher.start();
    action();
    watcher.stop();
    return shown;
}

std::vector<ShownDialog> ClickAnswering(QWidget* control)
{
    return AnswerDialogs([control] { QTest::mouseClick(control, Qt::LeftButton); });
}

std::string NameOf(const TWinControl& root, const QWidget* widget)
{
    if (Widget(&root) == widget)
        return root.Name;
    for (const auto& control : root.Controls())
        if (std::string name = NameOf(*control, widget); !name.empty())
            return name;
    return {};
}

std::string ClassName(const TWinControl* control)
{
    // A null control fails every cast and so gives the empty name, as does a class not listed
    // here.
    if (dynamic_cast<const TButton*>(control) != nullptr)
        return "TButton";
    if (dynamic_cast<const TCheckBox*>(control) != nullptr)
        return "TCheckBox";
    if (dynamic_cast<const TEdit*>(control) != nullptr)
        return "TEdit";
    if (dynamic_cast<const TLabel*>(control) != nullptr)
        return "TLabel";
    if (dynamic_cast<const TGroupBox*>(control) != nullptr)
        return "TGroupBox";
    return {};
}

std::uint8_t Port2Shown(const TForm1& form)
{
    const TCheckBox* boxes[] = {form.CB_Port2_0, form.CB_Port2_1, form.CB_Port2_2, form.CB_Port2_3,
                                form.CB_Port2_4, form.CB_Port2_5, form.CB_Port2_6, form.CB_Port2_7};
    std::uint8_t value = 0;
    // Boxes 0 and 3 checked give 0x01 | 0x08 = 0x09.
    for (int line = 0; line < 8; ++line)
        value |= std::uint8_t(boxes[line]->Checked() << line);
    return value;
}

WindowTest::~WindowTest() = default;

void WindowTest::SetUp()
{
    form = std::make_unique<TForm1>(Application);
    form->Show();
    Widget(form.get())->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Widget(form.get())));
}

void WindowTest::TearDown()
{
    // form is still null when a derived SetUp fails before calling this one.
    if (form && form->B_open->Caption() == says::Open)
        ClickOpen();
}

std::vector<ShownDialog> WindowTest::ClickOpen()
{
    return ClickAnswering(form->B_open);
}

std::vector<ShownDialog> WindowTest::Query()
{
    return ClickAnswering(form->B_ChkTaster);
}

Recording::Recording()
{
    HMODULE module = LoadLibraryA("Port.dll");
    if (module == nullptr)
        throw std::runtime_error("the recording port library is not on the library path");
    calls_ = reinterpret_cast<const char* (*)()>(GetProcAddress(module, "RECORDED_CALLS"));
    reset_ = reinterpret_cast<void (*)(int, int)>(GetProcAddress(module, "RECORDING_RESET"));
    queueReply_ = reinterpret_cast<void (*)(int)>(GetProcAddress(module, "RECORDING_QUEUE_REPLY"));
    // Another library named Port may load, but lacks these test-only exports.
    if (!calls_ || !reset_ || !queueReply_)
        throw std::runtime_error("the library on the library path is not the recording one");
}

void Recording::Reset(int openResult, bool openThrows) const
{
    // This also empties the reply queue, so queue replies after the reset.
    reset_(openResult, openThrows ? 1 : 0);
}

void Recording::QueueReply(int reply) const
{
    queueReply_(reply);
}

std::vector<std::string> Recording::Calls() const
{
    std::vector<std::string> lines;
    // The stream copies the library's buffer, which later recorded calls may reallocate. Each call
    // ends in a newline, so no empty last line appears.
    std::istringstream text(calls_());
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    return lines;
}

// The tests run inside the application, as the handlers do in the program.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    TApplication application(argc, argv);
    Application = &application;
    application.Initialize();
    return RUN_ALL_TESTS();
}
