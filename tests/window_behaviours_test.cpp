// The window's behaviours (tests/behaviours) on Qt Widgets: the real window in this process, a
// virtual board on a pseudo-terminal as COM1, and the port library the run's library path names.
//
// Each case runs on a thread of its own while the window's event loop runs here: a click that
// brings up a message box stays inside the box's loop until someone answers it, as the operator
// does, and the case must be able to read the box meanwhile. Reads wait for the window's thread;
// clicks and keys are posted to it and return at once, as real input does.
#include "GuiTest.h"
#include "PortLibrary.h"
#include "Unit1.h"
#include "VirtualBoard.h"
#include "WindowBehaviours.h"

#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <type_traits>
#include <unistd.h>

extern char** environ;

namespace {

using namespace behaviours;
using namespace std::chrono_literals;

constexpr auto Bound = 10s; // a loaded machine, and a read time-out of a second on the way
constexpr auto PollInterval = 5ms;
constexpr const char* LineDescriptorText = "COM1:9600,N,8,1";

// Runs the read on the window's thread and gives its result; the window's loop serves it even
// while a message box's own loop runs.
template <class Read> auto OnWindowThread(Read read) -> decltype(read())
{
    using Result = decltype(read());
    if constexpr (std::is_void_v<Result>) {
        QMetaObject::invokeMethod(qApp, read, Qt::BlockingQueuedConnection);
    } else {
        Result result{};
        QMetaObject::invokeMethod(
            qApp, [&] { result = read(); }, Qt::BlockingQueuedConnection);
        return result;
    }
}

// Hands the input to the window's thread without waiting for what it brings about.
void Post(std::function<void()> input)
{
    QMetaObject::invokeMethod(qApp, std::move(input), Qt::QueuedConnection);
}

std::string ClassName(const TWinControl* control)
{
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

std::vector<QMessageBox*> ShownBoxes()
{
    std::vector<QMessageBox*> boxes;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(window); box != nullptr && box->isVisible())
            boxes.push_back(box);
    return boxes;
}

// Another program holding the line: hold_line, through its own copy of the port library.
class LineHolder
{
public:
    ~LineHolder() { Release(); }

    bool Hold(std::string& error)
    {
        int input[2];
        int output[2];
        if (::pipe(input) != 0 || ::pipe(output) != 0) {
            error = "no pipe for hold_line";
            return false;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, input[1]);
        posix_spawn_file_actions_addclose(&actions, output[0]);
        const char* argv[] = {HOLD_LINE_PATH, PORT_MODULE_PATH, LineDescriptorText, nullptr};
        const int spawned = posix_spawn(&pid_, HOLD_LINE_PATH, &actions, nullptr,
                                        const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(input[0]);
        ::close(output[1]);
        input_ = input[1];
        if (spawned != 0) {
            pid_ = -1;
            ::close(output[0]);
            error = "hold_line did not start";
            return false;
        }
        // Its first line says whether it has the line.
        char said[16] = {};
        const ssize_t got = ::read(output[0], said, sizeof said - 1);
        ::close(output[0]);
        if (got <= 0 || std::string(said).rfind("open", 0) != 0) {
            error = "hold_line could not take the line: " + std::string(said);
            return false;
        }
        return true;
    }

    void Release()
    {
        if (input_ >= 0)
            ::close(input_); // its cue to let go
        input_ = -1;
        if (pid_ > 0) {
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int input_ = -1;
};

class QtDriver : public WindowDriver
{
public:
    ~QtDriver() override
    {
        holder_.Release();
        if (form_ && form_->B_open->Caption() == says::Open)
            PortLibrary.CLOSECOM(); // the next case starts with the line free
        Application->MainForm = nullptr;
        form_.reset();
        board_.reset();
    }

    bool Start(const Setup& setup) override
    {
        try {
            board_ = std::make_unique<boardsim::VirtualBoard>();
        } catch (const std::exception& failure) {
            return Fail(std::string("no virtual board: ") + failure.what());
        }
        return OnWindowThread([&] {
            ::setenv("PORT_COM1", board_->DevicePath().c_str(), 1);
            if (setup.library == Library::Throwing)
                Recording().Reset(1, true);
            form_ = std::make_unique<TForm1>(Application);
            Application->MainForm = form_.get(); // as in the program, whose only window it is
            form_->Show();
            Widget(form_.get())->activateWindow();
            return QTest::qWaitForWindowActive(Widget(form_.get())) ||
                   Fail("the window did not become active");
        });
    }

    std::string Error() const override
    {
        std::lock_guard lock(errorMutex_);
        return error_;
    }

    bool Until(const std::function<bool()>& condition) override
    {
        const auto deadline = std::chrono::steady_clock::now() + Bound;
        while (!condition()) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(PollInterval);
        }
        return true;
    }

    void Click(const std::string& control) override
    {
        if (QWidget* widget = OnWindowThread([&] { return WidgetNamed(control); }))
            Post([widget] { QTest::mouseClick(widget, Qt::LeftButton); });
    }

    void Press(Key key) override
    {
        const Qt::Key qtKey = key == Key::Tab     ? Qt::Key_Tab
                              : key == Key::Space ? Qt::Key_Space
                                                  : Qt::Key_Return;
        Post([qtKey] {
            QWidget* focused = QApplication::focusWidget();
            if (focused != nullptr)
                QTest::keyClick(focused, qtKey);
        });
    }

    bool CloseWindow() override
    {
        OnWindowThread([&] { Widget(form_.get())->close(); });
        return Until(
            [&] { return OnWindowThread([&] { return !Widget(form_.get())->isVisible(); }); });
    }

    std::string Title() override
    {
        return OnWindowThread([&] { return form_->Caption(); });
    }

    std::string ApplicationTitle() override
    {
        return OnWindowThread([] { return Application->Title(); });
    }

    Placed Place(const std::string& name) override
    {
        return OnWindowThread([&] {
            Placed placed;
            const TWinControl* control = Named(name);
            QWidget* widget = Widget(control);
            if (widget == nullptr)
                return placed;
            placed.found = true;
            placed.className = ClassName(control);
            placed.parent = control->Parent() != nullptr ? control->Parent()->Name : "";
            const QRect shown = widget->geometry();
            placed.rect = {shown.x(), shown.y(), shown.width(), shown.height()};
            placed.fontFace = widget->font().family().toStdString();
            placed.fontPixels = widget->font().pixelSize();
            placed.bold = widget->font().bold();
            placed.underline = widget->font().underline();
            placed.visible = widget->isVisible();
            placed.enabled = widget->isEnabled();
            return placed;
        });
    }

    std::string Text(const std::string& name) override
    {
        return OnWindowThread([&] {
            const TWinControl* control = Named(name);
            return control != nullptr ? control->Text() : std::string();
        });
    }

    bool Checked(const std::string& name) override
    {
        return OnWindowThread([&] {
            const auto* box = dynamic_cast<const TCheckBox*>(Named(name));
            return box != nullptr && box->Checked();
        });
    }

    std::string Focused() override
    {
        return OnWindowThread([&] { return NameOf(*form_, QApplication::focusWidget()); });
    }

    std::vector<Dialog> Dialogs() override
    {
        return OnWindowThread([&] {
            std::vector<Dialog> shown;
            for (QMessageBox* box : ShownBoxes()) {
                const QWidget* owner = box->parentWidget();
                shown.push_back({box->windowTitle().toStdString(), box->text().toStdString(),
                                 owner == nullptr               ? ""
                                 : owner == Widget(form_.get()) ? form_->Name
                                                                : "another window"});
            }
            return shown;
        });
    }

    void Answer() override
    {
        QAbstractButton* ok = OnWindowThread([] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            return box != nullptr ? box->button(QMessageBox::Ok) : nullptr;
        });
        if (ok == nullptr) {
            Fail("no message box to answer");
            return;
        }
        // The offscreen platform has no window manager to hand the activation back to the
        // window beneath, as every desktop does when a message box closes.
        Post([this, ok] {
            QTest::mouseClick(ok, Qt::LeftButton);
            if (form_ && ShownBoxes().empty())
                Widget(form_.get())->activateWindow();
        });
    }

    Bytes Received(std::size_t count) override
    {
        board_->WaitForReceived(count,
                                std::chrono::duration_cast<std::chrono::milliseconds>(Bound));
        return board_->Received();
    }

    void SetInputs(std::uint8_t inputs) override { board_->SetInputs(inputs); }

    void SetAnswering(bool answering) override
    {
        boardsim::Faults faults;
        faults.noReply = !answering;
        board_->SetFaults(faults);
    }

    void HoldLine(bool hold) override
    {
        if (!hold) {
            holder_.Release();
            return;
        }
        std::string error;
        if (!holder_.Hold(error))
            Fail(error);
    }

    // Closes whatever message box a case left open, so that the window's loop can end.
    void DismissDialogs()
    {
        OnWindowThread([] {
            for (QMessageBox* box : ShownBoxes())
                box->done(QMessageBox::Ok);
        });
    }

private:
    bool Fail(const std::string& why)
    {
        std::lock_guard lock(errorMutex_);
        error_ = why;
        return false;
    }

    // On the window's thread only.
    const TWinControl* Named(const std::string& name)
    {
        const TWinControl* control = FindControl(*form_, name);
        if (control == nullptr)
            Fail("no control " + name);
        return control;
    }
    QWidget* WidgetNamed(const std::string& name) { return Widget(Named(name)); }

    std::unique_ptr<boardsim::VirtualBoard> board_;
    std::unique_ptr<TForm1> form_;
    LineHolder holder_;
    mutable std::mutex errorMutex_;
    std::string error_;
};

// The library this run has on its library path, as its set-up names it; a run holds the cases of
// one set-up, since a program loads its port library once.
Setup RunSetup()
{
    const char* named = std::getenv("BEHAVIOUR_LIBRARY");
    const std::string library = named != nullptr ? named : "complete";
    if (library == "missing")
        return {Library::Missing, ""};
    if (library == "throwing")
        return {Library::Throwing, ""};
    if (library.rfind("without-", 0) == 0)
        return {Library::LackingEntry, library.substr(8)};
    return {Library::Complete, ""};
}

std::vector<Behaviour> CasesOfThisRun()
{
    const Setup setup = RunSetup();
    std::vector<Behaviour> cases;
    for (const Behaviour& behaviour : Table())
        if (behaviour.setup.library == setup.library && behaviour.setup.lacking == setup.lacking)
            cases.push_back(behaviour);
    return cases;
}

} // namespace

namespace behaviours {
// A case by its name in GoogleTest's messages.
void PrintTo(const Behaviour& behaviour, std::ostream* out)
{
    *out << behaviour.name;
}
} // namespace behaviours

namespace {

class QtWindow : public testing::TestWithParam<Behaviour>
{};

TEST_P(QtWindow, Behaves)
{
    QtDriver driver;
    QEventLoop loop;
    std::thread operatorThread([&] {
        if (driver.Start(GetParam().setup))
            GetParam().run(driver);
        else
            ADD_FAILURE() << "the window did not start: " << driver.Error();
        driver.DismissDialogs();
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    operatorThread.join();
}

INSTANTIATE_TEST_SUITE_P(Window, QtWindow, testing::ValuesIn(CasesOfThisRun()),
                         CaseName<testing::TestParamInfo<Behaviour>>);

} // namespace
