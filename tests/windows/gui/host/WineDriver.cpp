/*
 * Runs a Windows program under Wine from a Linux test, working its window as an operator would and
 * reading back what is shown. Start connects to the board over loopback, then StartProgram spawns
 * the probe inside Wine on a pair of pipes and keeps the main window's handle, resolution and
 * client origin, which the later calls depend on. Commands and answers are single lines through a
 * LineChannel; Checked strips the "ok" and turns anything else into a recorded failure. Clicks and
 * keys go through xdotool instead. Controls are named by the stored form description, and Snapshot
 * matches those names to native windows by place.
 */
#include "WineDriver.h"

#include "FormDescription.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace winegui {

namespace {

using behaviours::Rect;
using Clock = std::chrono::steady_clock;

// Bounds generous for a shared, busy machine: Wine starts a program in a second or two, far
// longer under load; a click or key is answered in milliseconds.
constexpr int StartBoundMs = 60000;
// Bounds one plain command to the probe or the board; commands that wait for something themselves
// are given longer bounds.
constexpr int AnswerBoundMs = 15000;
constexpr int UntilBoundMs = 10000;
constexpr int ExitBoundMs = 15000;
// Must stay below AnswerBoundMs: the board may wait this long before it answers, and the channel
// must still be listening then.
constexpr int ReceiveBoundMs = 3000;
constexpr auto PollInterval = std::chrono::milliseconds(20);

// An unset variable reads as empty, so the start checks need only test for empty strings.
std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// A Linux path as Wine names it: Wine maps Z: to the root folder.
std::string WinePath(const std::string& path)
{
    std::string wine = "Z:" + path;
    for (char& c : wine)
        if (c == '/')
            c = '\\';
    return wine;
}

// Reads the leading number and ignores what follows, such as the newline after xdotool's values.
// Text without a number gives 0, which is how a missing port is noticed.
int Integer(const std::string& text)
{
    return static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
}

// The first property of that name decides; without one the result is empty, and the callers put 0
// in its place.
std::optional<int> Stored(const FormDescription::Object& object, const char* name)
{
    for (const auto& property : object.properties)
        if (property.name == name)
            return property.value.integer;
    return std::nullopt;
}

// The right and bottom edges are outside: left 10 and width 5 cover 10 to 14, so two controls that
// touch never both hold a point.
bool Contains(const Rect& r, int x, int y)
{
    return x >= r.left && x < r.left + r.width && y >= r.top && y < r.top + r.height;
}

// Which of the description's classes a native control stands for.
std::string DescriptionClass(const NativeControl& control)
{
    if (control.className == "Edit")
        return "TEdit";
    if (control.className == "Static")
        return "TLabel";
    if (control.className != "Button")
        return "";
    // The low four bits of a button's style hold its kind and the rest are flags: 0x50010003 gives
    // 3, a check box. A kind not listed gives an empty name, like an unlisted window class.
    switch (control.style & 0xF) {
    case 0x0: // BS_PUSHBUTTON
    case 0x1: // BS_DEFPUSHBUTTON
        return "TButton";
    case 0x2: // BS_CHECKBOX
    case 0x3: // BS_AUTOCHECKBOX
        return "TCheckBox";
    case 0x7: // BS_GROUPBOX
        return "TGroupBox";
    default:
        return "";
    }
}

// Keeps what precedes the first dot and lowers each capital after the first character, so
// "BoardTest.exe" gives "Boardtest". Only A to Z are changed.
std::string ApplicationTitleOf(const std::string& fileName)
{
    std::string stem = fileName.substr(0, fileName.find('.'));
    for (std::size_t i = 1; i < stem.size(); ++i)
        if (stem[i] >= 'A' && stem[i] <= 'Z')
            stem[i] = static_cast<char>(stem[i] - 'A' + 'a');
    return stem;
}

// Read in binary so that the parser gets the file's bytes unchanged.
FormDescription::Object StoredForm()
{
    std::ifstream file(behaviours::FormDescriptionPath(), std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return FormDescription::Read(text.str());
}

} // namespace

// The place as designed, not scaled to the screen's resolution; a property that is not stored
// counts as 0.
behaviours::Rect StoredFormRect()
{
    const FormDescription::Object form = StoredForm();
    return {Stored(form, "Left").value_or(0), Stored(form, "Top").value_or(0),
            Stored(form, "Width").value_or(0), Stored(form, "Height").value_or(0)};
}

// Returns at least one part, even for empty text, so callers may take front() or at(0) unchecked.
// Empty fields are kept, which keeps the positions of those after them: "a||b" gives "a", "" and
// "b".
std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::size_t at = 0;
    for (;;) {
        const std::size_t end = text.find(separator, at);
        parts.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos)
            return parts;
        at = end + 1;
    }
}

// Undoes the escapes that keep tabs, line ends and bars in a text from being taken for separators.
// It must therefore run on a single field, after Split: "a\pb" becomes "a|b" only then. A
// backslash before another character yields that character, so a doubled one gives one; a lone
// backslash at the end stays.
std::string Unescaped(const std::string& field)
{
    std::string text;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\' || i + 1 == field.size()) {
            text += field[i];
            continue;
        }
        switch (field[++i]) {
        case 't':
            text += '\t';
            break;
        case 'n':
            text += '\n';
            break;
        case 'r':
            text += '\r';
            break;
        case 'p':
            text += '|';
            break;
        default:
            text += field[i];
        }
    }
    return text;
}

// --- LineChannel ---

LineChannel::~LineChannel()
{
    Reset(-1, -1);
}

// The channel owns its descriptors and closes the old ones here; -1 leaves it closed. Bytes still
// buffered belong to the old peer and are dropped, or they would be read as the new one's answer.
void LineChannel::Reset(int in, int out)
{
    if (in_ >= 0)
        ::close(in_);
    // The board's socket serves both directions, so it must be closed once only: a second close
    // could hit an unrelated descriptor that has since been given the same number.
    if (out_ >= 0 && out_ != in_)
        ::close(out_);
    in_ = in;
    out_ = out;
    buffer_.clear();
}

// Sends one line and returns the next line received, without its line end. The result is empty
// when the channel is closed, sending fails, the peer ends the stream or the bound passes. The
// bound covers only the wait for the answer, not the sending.
std::optional<std::string> LineChannel::Ask(const std::string& line, int boundMs)
{
    if (in_ < 0)
        return std::nullopt;
    const std::string text = line + "\n";
    std::size_t done = 0;
    while (done < text.size()) {
        // The channel may hold a socket or a pipe, and send works only on a socket. On a pipe it
        // fails with ENOTSOCK and write takes over. MSG_NOSIGNAL covers the socket; write has no
        // such flag and relies on SIGPIPE being ignored by the constructor.
        const ssize_t sent = ::send(out_, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (sent < 0 && errno == ENOTSOCK) {
            const ssize_t written = ::write(out_, text.data() + done, text.size() - done);
            if (written <= 0)
                return std::nullopt;
            done += static_cast<std::size_t>(written);
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return std::nullopt;
        done += static_cast<std::size_t>(sent);
    }
    // Fixed once, so that answers arriving in pieces or interrupted waits do not extend the bound.
    const auto deadline = Clock::now() + std::chrono::milliseconds(boundMs);
    for (;;) {
        // The buffer is searched before waiting, since an earlier read may already have brought a
        // whole line. Only that line is taken out; what follows it stays for the next call.
        const auto end = buffer_.find('\n');
        if (end != std::string::npos) {
            std::string answer = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            if (!answer.empty() && answer.back() == '\r')
                answer.pop_back();
            return answer;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // With a bound of 0 the call ends here unless a line is already buffered, which lets the
        // destructor send "quit" without waiting.
        if (left <= 0)
            return std::nullopt;
        pollfd watch{in_, POLLIN, 0};
        const int ready = ::poll(&watch, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return std::nullopt;
        char chunk[4096];
        const ssize_t got = ::read(in_, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        // Zero bytes after a successful poll mean that the peer has closed its end.
        if (got <= 0)
            return std::nullopt;
        buffer_.append(chunk, static_cast<std::size_t>(got));
    }
}

// --- WineDriver ---

WineDriver::WineDriver()
    : wine_(Env("WINE")), display_(Env("DISPLAY")), cases_(Env("GUI_CASES")),
      program_(Env("GUI_PROGRAM")), probePath_(Env("GUI_PROBE"))
{
    // A probe that has died shows as a command without answer, not as the end of this process.
    std::signal(SIGPIPE, SIG_IGN);
    // The stored form is walked once, each holder before what it holds. Snapshot relies on that
    // order in storedOrder_ to know a parent's handle before it looks for the children. The
    // function is a named std::function because it calls itself.
    const FormDescription::Object form = StoredForm();
    const std::function<void(const FormDescription::Object&, int, int)> collect =
        [&](const FormDescription::Object& holder, int left, int top) {
            for (const auto& child : holder.children) {
                StoredControl control;
                control.className = child.className;
                control.parent = holder.name;
                control.rect = {Stored(child, "Left").value_or(0), Stored(child, "Top").value_or(0),
                                Stored(child, "Width").value_or(0),
                                Stored(child, "Height").value_or(0)};
                // rect stays relative to the holder, as Snapshot compares it, while formRect adds
                // up the holders' offsets for Click. A control at Left 10 in a group box at Left
                // 100 has 10 in the first and 110 in the second.
                control.formRect = control.rect;
                control.formRect.left += left;
                control.formRect.top += top;
                stored_[child.name] = control;
                storedOrder_.push_back(child.name);
                collect(child, control.formRect.left, control.formRect.top);
            }
        };
    collect(form, 0, 0);
}

WineDriver::~WineDriver()
{
    // Positive only when a probe was spawned; without one there is nothing to end or to wait for.
    if (probePid_ > 0) {
        probe_.Ask("quit", 0);
        probe_.Reset(-1, -1);
        // The probe ends the program and itself once its input closes.
        const auto deadline = Clock::now() + std::chrono::milliseconds(ExitBoundMs);
        // waitpid returns 0 while the probe still runs; once it has ended, the same call collects
        // it, so no zombie is left. Past the deadline it is killed and then collected.
        while (::waitpid(probePid_, nullptr, WNOHANG) == 0) {
            if (Clock::now() > deadline) {
                ::kill(probePid_, SIGKILL);
                ::waitpid(probePid_, nullptr, 0);
                break;
            }
            std::this_thread::sleep_for(PollInterval);
        }
    }
}

// The first failure is kept, since those that follow are mostly its consequences.
void WineDriver::Fail(const std::string& what)
{
    if (error_.empty())
        error_ = what;
}

// Each kind of port library has its own folder with a copy of the program beside it. A setup
// lacking OPENCOM, for example, runs from "without-OPENCOM" under the cases folder.
std::string WineDriver::ProgramPath(const behaviours::Setup& setup) const
{
    std::string folder;
    switch (setup.library) {
    case behaviours::Library::Complete:
        folder = "complete";
        break;
    case behaviours::Library::Missing:
        folder = "no-library";
        break;
    case behaviours::Library::LackingEntry:
        folder = "without-" + setup.lacking;
        break;
    case behaviours::Library::Throwing:
        folder = "throwing";
        break;
    }
    return cases_ + "/" + folder + "/" + program_;
}

bool WineDriver::Start(const behaviours::Setup& setup)
{
    // Fail keeps the first message, so one left from an earlier start would hide this one's.
    error_.clear();
    if (wine_.empty() || display_.empty() || cases_.empty() || program_.empty() ||
        probePath_.empty()) {
        Fail("run under `wine-tests gui` with GUI_CASES, GUI_PROGRAM and GUI_PROBE set");
        return false;
    }
    const std::string program = ProgramPath(setup);
    if (::access(program.c_str(), R_OK) != 0) {
        Fail("no program at " + program);
        return false;
    }

    // The board, steered over loopback.
    const int port = Integer(Env("REMOTE_BOARD_PORT"));
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    // A port variable that is unset or not a number arrives as 0 and is refused before any
    // connection is tried.
    if (port <= 0 ||
        ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(socket);
        Fail("cannot reach the board on port " + std::to_string(port));
        return false;
    }
    // From here the channel owns the socket and closes it, also when a later step fails.
    board_.Reset(socket, socket);
    if (!Checked(Board("reset"), "reset the board"))
        return false;
    return StartProgram(setup);
}

// Starts the probe, then the program through it, and reads what later calls need. Called by itself
// it neither clears an earlier error nor connects to the board; Start does both first.
bool WineDriver::StartProgram(const behaviours::Setup& setup)
{
    if (wine_.empty() || cases_.empty() || program_.empty() || probePath_.empty()) {
        Fail("run under `wine-tests gui` with GUI_CASES, GUI_PROGRAM and GUI_PROBE set");
        return false;
    }
    const std::string program = ProgramPath(setup);
    // The probe, inside Wine, for the whole test.
    int toProbe[2], fromProbe[2];
    // Close-on-exec keeps these ends out of the child programs. Were the probe or an xdotool run
    // to inherit the writing end of toProbe, closing it here would not end the probe's input, and
    // the destructor counts on that.
    if (::pipe2(toProbe, O_CLOEXEC) != 0 || ::pipe2(fromProbe, O_CLOEXEC) != 0) {
        Fail("pipe");
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copies made as descriptors 0 and 1 do not carry close-on-exec, so they alone survive
    // into Wine as its input and output.
    posix_spawn_file_actions_adddup2(&actions, toProbe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromProbe[1], 1);
    const std::string probe = probePath_;
    char* argv[] = {const_cast<char*>(wine_.c_str()), const_cast<char*>(probe.c_str()), nullptr};
    const int spawned = posix_spawn(&probePid_, wine_.c_str(), &actions, nullptr, argv, environ);
    // The child has its own copies by now, so its two ends are closed here. With the writing end
    // of fromProbe still open in this process, a probe that died would never show as the end of
    // the stream.
    posix_spawn_file_actions_destroy(&actions);
    ::close(toProbe[0]);
    ::close(fromProbe[1]);
    if (spawned != 0) {
        ::close(toProbe[1]);
        ::close(fromProbe[0]);
        // The pid is not defined after a failed spawn; -1 keeps the destructor from waiting for or
        // killing some other process.
        probePid_ = -1;
        Fail("cannot start " + wine_);
        return false;
    }
    probe_.Reset(fromProbe[0], toProbe[1]);

    if (!Checked(probe_.Ask("start " + WinePath(program), StartBoundMs), "start the program"))
        return false;
    // The probe gets the bound itself, and the channel waits five seconds longer, so that an
    // answer sent at the very end of the bound still arrives.
    const auto shown =
        Checked(probe_.Ask("shown " + std::to_string(StartBoundMs), StartBoundMs + 5000),
                "wait for the window");
    if (!shown)
        return false;
    // The handle is kept as the probe's text, since it is only compared with other handles or sent
    // back in commands.
    form_ = Split(*shown, ' ').at(0);
    const auto dpi = Checked(Probe("dpi"), "read the screen's resolution");
    if (!dpi)
        return false;
    dpi_ = Integer(*dpi);
    // The client area's origin on the screen, to which Click adds a control's place. It is read
    // once, so clicks land right only while the window stays where it was shown.
    const auto client = Checked(Probe("client " + form_), "find the client area");
    if (!client)
        return false;
    const auto origin = Split(*client, ' ');
    clientLeft_ = Integer(origin.at(0));
    clientTop_ = Integer(origin.at(1));
    pointer_ = PointerNow();
    return true;
}

// Turns an answer into its content: "ok 96" gives "96", and a bare "ok" gives an empty string,
// which is still a success. No answer, or one not starting with "ok", is recorded with the purpose
// in what and gives an empty optional.
std::optional<std::string> WineDriver::Checked(const std::optional<std::string>& answer,
                                               const std::string& what)
{
    if (!answer) {
        Fail(what + ": no answer");
        return std::nullopt;
    }
    if (answer->rfind("ok", 0) != 0) {
        Fail(what + ": " + *answer);
        return std::nullopt;
    }
    return answer->size() > 3 ? answer->substr(3) : "";
}

// For commands the probe answers at once; those that wait, such as "shown" and "exited", go to the
// channel directly with their own bounds.
std::optional<std::string> WineDriver::Probe(const std::string& command)
{
    return probe_.Ask(command, AnswerBoundMs);
}

std::optional<std::string> WineDriver::Board(const std::string& command)
{
    return board_.Ask(command, AnswerBoundMs);
}

// The condition is tested before the clock, so it is tried at least once, and a result that comes
// true during a slow last test still counts.
bool WineDriver::Until(const std::function<bool()>& condition)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(UntilBoundMs);
    for (;;) {
        if (condition())
            return true;
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(PollInterval);
    }
}

// Runs xdotool without a shell, so the arguments need no quoting. The timeout command ends a run
// that hangs after ten seconds and then exits with a non-zero status, which is reported like any
// other failure.
bool WineDriver::Xdo(const std::vector<std::string>& arguments)
{
    std::vector<std::string> command = {"timeout", "10", "xdotool"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    // Holds pointers into the words of command, so it is filled only after the last word is
    // inserted; inserting more could move the strings.
    std::vector<char*> argv;
    for (auto& word : command)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, "timeout", nullptr, nullptr, argv.data(), environ) != 0) {
        Fail("cannot run xdotool");
        return false;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        Fail("xdotool failed");
        return false;
    }
    return true;
}

// Picks the lines "X=512" and "Y=300" out of xdotool's output and ignores the others. A coordinate
// that could not be read stays -1.
std::pair<int, int> WineDriver::PointerNow()
{
    std::pair<int, int> at{-1, -1};
    FILE* xdo = ::popen("timeout 10 xdotool getmouselocation --shell", "r");
    if (xdo == nullptr)
        return at;
    char line[128];
    while (std::fgets(line, sizeof line, xdo) != nullptr) {
        if (std::strncmp(line, "X=", 2) == 0)
            at.first = Integer(line + 2);
        if (std::strncmp(line, "Y=", 2) == 0)
            at.second = Integer(line + 2);
    }
    ::pclose(xdo);
    return at;
}

// Clicks the middle of the control's designed place, scaled to the screen, without asking where
// the native control is. pointer_ changes only after a successful move, because it decides whether
// the next click moves at all.
void WineDriver::Click(const std::string& control)
{
    const auto found = stored_.find(control);
    if (found == stored_.end()) {
        Fail("no stored control " + control);
        return;
    }
    const Rect& r = found->second.formRect;
    const int x = clientLeft_ + Scaled(r.left + r.width / 2);
    const int y = clientTop_ + Scaled(r.top + r.height / 2);
    // A synchronous move waits for the pointer to move, forever when it is already there.
    if (pointer_ == std::pair{x, y})
        Xdo({"click", "1"});
    else if (Xdo({"mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1"}))
        pointer_ = {x, y};
}

void WineDriver::Press(behaviours::Key key)
{
    // Keys other than Tab and Space are sent as Return.
    const char* name = key == behaviours::Key::Tab     ? "Tab"
                       : key == behaviours::Key::Space ? "space"
                                                       : "Return";
    Xdo({"key", name});
}

bool WineDriver::CloseWindow()
{
    Xdo({"key", "alt+F4"});
    return Checked(probe_.Ask("exited " + std::to_string(ExitBoundMs), ExitBoundMs + 5000),
                   "the program's end")
        .has_value();
}

// The probe gives a window's edges, turned here into a size: left 100 and right 500 make a width
// of 400. The main window missing from the list is a failure.
std::optional<Rect> WineDriver::FormOnScreen()
{
    const auto windows = Checked(Probe("windows"), "list the windows");
    if (!windows)
        return std::nullopt;
    for (const std::string& record : Split(*windows, '|')) {
        const auto fields = Split(record, '\t');
        if (fields.size() >= 9 && fields[0] == form_) {
            const int left = Integer(fields[5]), top = Integer(fields[6]);
            return Rect{left, top, Integer(fields[7]) - left, Integer(fields[8]) - top};
        }
    }
    Fail("the main window is gone");
    return std::nullopt;
}

// Converts from the 96 dpi of the design to the screen's, with 48 added to round to the nearest
// pixel: 75 at 120 dpi is 9048 / 96, so 94. The product is formed in long long so that it cannot
// overflow.
int WineDriver::Scaled(int designed) const
{
    return static_cast<int>((static_cast<long long>(designed) * dpi_ + 48) / 96);
}

std::optional<Rect> WineDriver::WorkArea()
{
    const auto area = Checked(Probe("workarea " + form_), "read the work area");
    if (!area)
        return std::nullopt;
    const auto f = Split(*area, ' ');
    if (f.size() < 4) {
        Fail("a work area the probe could not describe: " + *area);
        return std::nullopt;
    }
    const int left = Integer(f[0]), top = Integer(f[1]);
    return Rect{left, top, Integer(f[2]) - left, Integer(f[3]) - top};
}

// Describes the first box listed. No box gives an empty result without a failure, so a test may
// ask whether one is shown. The owner is "Form1" for the main window and empty for handle 0.
std::optional<WineDriver::ShownBox> WineDriver::Box()
{
    const auto dialogs = Checked(Probe("dialogs"), "read the message boxes");
    if (!dialogs || dialogs->empty())
        return std::nullopt;
    const auto f = Split(Split(*dialogs, '|').front(), '\t');
    if (f.size() < 8) {
        Fail("a message box the probe could not describe: " + *dialogs);
        return std::nullopt;
    }
    const int left = Integer(f[4]), top = Integer(f[5]);
    return ShownBox{{left, top, Integer(f[6]) - left, Integer(f[7]) - top},
                    f[3] == form_ ? "Form1"
                    : f[3] == "0" ? ""
                                  : "window " + f[3]};
}

// Gives the handle of the first box listed. Here a missing box is a failure, since the caller is
// about to act on it.
std::optional<std::string> WineDriver::FirstBox(const std::string& purpose)
{
    const auto dialogs = Checked(Probe("dialogs"), "read the message boxes");
    if (!dialogs || dialogs->empty()) {
        Fail("no message box to " + purpose);
        return std::nullopt;
    }
    return Split(Split(*dialogs, '|').front(), '\t').front();
}

void WineDriver::ClickBoxButton()
{
    const auto firstBox = FirstBox("click");
    if (!firstBox)
        return;
    const std::string& box = *firstBox;
    const auto client = Checked(Probe("client " + box), "find the box's client area");
    const auto controls = Checked(Probe("controls " + box), "read the box's controls");
    if (!client || !controls)
        return;
    const auto origin = Split(*client, ' ');
    // Takes the first control of class Button. Its place is already in screen pixels within the
    // box's client area, so it is not scaled: origin 400, offset 60 and width 80 give x = 500.
    for (const std::string& record : Split(*controls, '|')) {
        const auto f = Split(record, '\t');
        if (f.size() >= 12 && Unescaped(f[2]) == "Button") {
            const int x = Integer(origin.at(0)) + Integer(f[10]) + Integer(f[8]) / 2;
            const int y = Integer(origin.at(1)) + Integer(f[11]) + Integer(f[9]) / 2;
            if (Xdo({"mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1"}))
                pointer_ = {x, y};
            return;
        }
    }
    Fail("the message box has no button");
}

void WineDriver::Key(const std::string& name)
{
    Xdo({"key", name});
}

// Gives "Form1" for the main window, "box" for a listed message box, "window" and the handle for
// another window, and an empty string when there is none.
std::string WineDriver::Foreground()
{
    const auto foreground = Checked(Probe("foreground"), "read the foreground window");
    if (!foreground || *foreground == "0")
        return "";
    if (*foreground == form_)
        return "Form1";
    const auto dialogs = Checked(Probe("dialogs"), "read the message boxes");
    if (dialogs)
        for (const std::string& record : Split(*dialogs, '|'))
            if (Split(record, '\t').front() == *foreground)
                return "box";
    return "window " + *foreground;
}

// A main window missing from the list gives an empty title and, unlike in FormOnScreen, no
// failure.
std::string WineDriver::Title()
{
    const auto windows = Checked(Probe("windows"), "list the windows");
    if (windows)
        for (const std::string& record : Split(*windows, '|')) {
            const auto fields = Split(record, '\t');
            if (fields.size() >= 3 && fields[0] == form_)
                return Unescaped(fields[2]);
        }
    return "";
}

std::string WineDriver::ApplicationTitle()
{
    return ApplicationTitleOf(program_);
}

// Maps stored names to the native controls found now. The list is asked for anew on each call, so
// the result follows changes in the window; a stored control without a match is left out, and
// callers must check for that.
std::map<std::string, NativeControl> WineDriver::Snapshot()
{
    std::map<std::string, NativeControl> named;
    const auto controls = Checked(Probe("controls " + form_), "read the controls");
    if (!controls || controls->empty())
        return named;
    std::vector<NativeControl> natives;
    for (const std::string& record : Split(*controls, '|')) {
        const auto f = Split(record, '\t');
        if (f.size() < 10) {
            Fail("a control the probe could not describe: " + record);
            continue;
        }
        NativeControl c;
        c.handle = f[0];
        c.parent = f[1];
        c.className = Unescaped(f[2]);
        c.style = std::strtoul(f[3].c_str(), nullptr, 10);
        c.enabled = f[4] == "1";
        c.visible = f[5] == "1";
        c.rect = {Integer(f[6]), Integer(f[7]), Integer(f[8]), Integer(f[9])};
        natives.push_back(c);
    }
    // Each stored control is the native one of its kind, in the right parent, that covers the
    // middle of its stored place: the control the operator finds there.
    for (const std::string& name : storedOrder_) {
        const StoredControl& stored = stored_[name];
        // The form itself is not in the map, so its handle comes from form_. Other holders were
        // matched earlier in this loop, as storedOrder_ puts them first.
        const std::string parentHandle =
            stored.parent == "Form1"
                ? form_
                : (named.count(stored.parent) ? named[stored.parent].handle : std::string());
        // The unscaled place relative to the parent is used, because the native rectangles tested
        // against it are relative to the parent too.
        const int x = Scaled(stored.rect.left + stored.rect.width / 2);
        const int y = Scaled(stored.rect.top + stored.rect.height / 2);
        for (const NativeControl& c : natives)
            if (c.parent == parentHandle && DescriptionClass(c) == stored.className &&
                Contains(c.rect, x, y)) {
                // The first match in the probe's order wins.
                named[name] = c;
                break;
            }
    }
    return named;
}

// Gives the control's place and look as shown, in pixels relative to its parent. A font that
// cannot be read is recorded as a failure, but the rest is still filled in and found stays true.
behaviours::Placed WineDriver::Place(const std::string& control)
{
    behaviours::Placed placed;
    auto snapshot = Snapshot();
    const auto found = snapshot.find(control);
    if (found == snapshot.end()) {
        Fail("no control at " + control + "'s place");
        return placed;
    }
    const NativeControl& c = found->second;
    placed.found = true;
    placed.className = DescriptionClass(c);
    placed.parent = stored_[control].parent;
    placed.rect = c.rect;
    if (const auto font = Checked(Probe("font " + c.handle), "read " + control + "'s font")) {
        const auto f = Split(*font, '\t');
        if (f.size() >= 4) {
            placed.fontFace = Unescaped(f[0]);
            // A LOGFONT height is negative when it measures characters and positive when it
            // measures cells; only the size is kept, so -16 gives 16.
            const int height = Integer(f[1]);
            placed.fontPixels = height < 0 ? -height : height;
            placed.bold = Integer(f[2]) >= 700; // FW_BOLD
            placed.underline = f[3] == "1";
        }
    }
    placed.visible = c.visible;
    placed.enabled = c.enabled;
    return placed;
}

// The answer is the check mark, a tab and the escaped text: "1", a tab and "COM1" give true and
// "COM1". Text and the one-argument Checked each return one half, and both fall back to empty or
// false on failure.
std::optional<std::pair<bool, std::string>> WineDriver::State(const std::string& control)
{
    auto snapshot = Snapshot();
    const auto found = snapshot.find(control);
    if (found == snapshot.end()) {
        Fail("no control at " + control + "'s place");
        return std::nullopt;
    }
    const auto state = Checked(Probe("state " + found->second.handle), "read " + control);
    if (!state)
        return std::nullopt;
    const auto tab = state->find('\t');
    if (tab == std::string::npos)
        return std::nullopt;
    return std::pair{state->substr(0, tab) == "1", Unescaped(state->substr(tab + 1))};
}

std::string WineDriver::Text(const std::string& control)
{
    const auto state = State(control);
    return state ? state->second : "";
}

// Tells whether a control is checked; the overload with two arguments is the one that unpacks
// answers.
bool WineDriver::Checked(const std::string& control)
{
    const auto state = State(control);
    return state && state->first;
}

// The probe gives a handle, which is looked up among the controls matched now. Focus on a window
// that stands for no stored control gives an empty string.
std::string WineDriver::Focused()
{
    const auto focus = Checked(Probe("focus"), "read the focus");
    if (!focus || *focus == "0")
        return "";
    for (const auto& [name, c] : Snapshot())
        if (c.handle == *focus)
            return name;
    return "";
}

// Lists the boxes with their first two texts unescaped and the owner named as in Box. No box gives
// an empty list, not a failure.
std::vector<behaviours::Dialog> WineDriver::Dialogs()
{
    std::vector<behaviours::Dialog> shown;
    const auto dialogs = Checked(Probe("dialogs"), "read the message boxes");
    if (!dialogs || dialogs->empty())
        return shown;
    for (const std::string& record : Split(*dialogs, '|')) {
        const auto f = Split(record, '\t');
        if (f.size() < 4)
            continue;
        const std::string owner = f[3] == form_ ? "Form1" : f[3] == "0" ? "" : "window " + f[3];
        shown.push_back({Unescaped(f[1]), Unescaped(f[2]), owner});
    }
    return shown;
}

// Has the probe answer the box, where ClickBoxButton uses the pointer.
void WineDriver::Answer()
{
    if (const auto box = FirstBox("answer"))
        Checked(Probe("answer " + *box), "answer the message box");
}

behaviours::Bytes WineDriver::Received(std::size_t count)
{
    behaviours::Bytes bytes;
    // The wait goes to the board within the command; with a count of 0 it is 0, as there is
    // nothing to wait for.
    const auto answer = Checked(Board("received " + std::to_string(count) + " " +
                                      std::to_string(count > 0 ? ReceiveBoundMs : 0)),
                                "read what the board received");
    if (!answer)
        return bytes;
    std::istringstream words(*answer);
    // The bytes come as hexadecimal words: "0A FF" gives 10 and 255.
    for (std::string word; words >> word;)
        bytes.push_back(static_cast<std::uint8_t>(std::strtoul(word.c_str(), nullptr, 16)));
    return bytes;
}

void WineDriver::SetInputs(std::uint8_t inputs)
{
    // Two digits and the terminating null; a byte never needs more, and 5 is sent as "05".
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", inputs);
    Checked(Board(std::string("inputs ") + hex), "set the board's inputs");
}

void WineDriver::SetAnswering(bool answering)
{
    Checked(Board(answering ? "answer on" : "answer off"), "set whether the board answers");
}

// Names the library in the "complete" folder whichever library the program under test was given,
// so the line can be held in each setup.
void WineDriver::HoldLine(bool hold)
{
    const std::string library = WinePath(cases_ + "/complete/Port.dll");
    Checked(Probe(hold ? "hold " + library : "release"), hold ? "hold COM1" : "release COM1");
}

} // namespace winegui
