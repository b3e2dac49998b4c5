// gui_probe - reads a running program's windows for the window tests under Wine, from inside
// Wine, where the window system's own view of them is. It starts the program itself, so it knows
// its process, and stays up for the whole test: one command a line on stdin, one answer a line
// on stdout, "ok[ ...]" or "error ...". Handles are hexadecimal. Texts are UTF-8 with \, tab,
// line breaks and | escaped as \\, \t, \n, \r and \p; fields are separated by tabs, records by |.
//
//   start PROGRAM       starts the program (a Windows path, the rest of the line) in its own
//                       folder: ok PID
//   shown MS            waits at most MS for its main window to be shown: ok HWND MS_SINCE_START
//   windows             its top-level windows: HWND class title visible owner L T R B, a record
//                       each (the rectangle on the screen)
//   client HWND         where the window's client area is on the screen: ok L T W H
//   controls HWND       every window inside it, in creation order: HWND parent class style
//                       enabled visible L T W H FORM_L FORM_T: the rectangle in the parent's
//                       client area, and its corner in the window's
//   state HWND          a control's check state and text: ok CHECKED TEXT
//   font HWND           the control's font, read inside the program (see ProbeHook.h): ok
//                       face height weight underline codepage missing (the face the system
//                       chose; the LOGFONT's height, negative for a character height; the
//                       program's ANSI code page; the characters of the control's text the font
//                       has no glyph for)
//   focus               the control with the keyboard focus in the program: ok HWND (0: none)
//   dialogs             the message boxes shown: HWND caption text owner L T R B, a record
//                       each
//   foreground          the window the keyboard's input goes to, whosever: ok HWND (0: none)
//   workarea HWND       the work area of the screen the window is on: ok L T R B
//   dpi                 the screen's resolution: ok PIXELS_PER_INCH
//   answer HWND         presses the message box's OK
//   hold PORT_DLL       opens COM1 through that port library, as a second program using it
//                       would (Wine's COM ports take any number of openers; the library
//                       refuses a line another of its users holds)
//   release             closes it again
//   memory              the program's peak working set: ok BYTES
//   exited MS           waits at most MS for the program to end: ok EXIT_CODE
//   end                 ends the program if it still runs; another can be started
//   quit                ends the program if it still runs, and the probe
#include "ProbeHook.h"

#include <windows.h>

#include <psapi.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

namespace {

constexpr DWORD PollMs = 5;

PROCESS_INFORMATION program{};
LARGE_INTEGER startedAt{};
HMODULE heldLibrary = nullptr;
HHOOK fontHook = nullptr;
HANDLE fontMapping = nullptr;
ProbeFontReport* fontReport = nullptr;

std::string Utf8(const std::wstring& text)
{
    if (text.empty())
        return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size,
                        nullptr, nullptr);
    return bytes;
}

std::wstring Wide(const std::string& bytes)
{
    if (bytes.empty())
        return {};
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring text(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(),
                        size);
    return text;
}

std::string Escaped(const std::wstring& text)
{
    std::string out;
    for (const char c : Utf8(text)) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '|':
            out += "\\p";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string Hex(const void* handle)
{
    char text[32];
    std::snprintf(text, sizeof text, "%llx",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(handle)));
    return text;
}

HWND Window(const std::string& hex)
{
    return reinterpret_cast<HWND>(
        static_cast<std::uintptr_t>(std::strtoull(hex.c_str(), nullptr, 16)));
}

std::string Number(long long value)
{
    return std::to_string(value);
}

constexpr UINT SendBoundMs = 5000;

// Asked with WM_GETTEXT: GetWindowTextW gives another process's controls' texts only for
// windows with a caption.
std::wstring TextOf(HWND window)
{
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, SendBoundMs,
                             &length))
        return L"";
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    DWORD_PTR got = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXT, length + 1, reinterpret_cast<LPARAM>(text.data()),
                             SMTO_ABORTIFHUNG, SendBoundMs, &got))
        return L"";
    text.resize(static_cast<std::size_t>(got));
    return text;
}

std::wstring ClassOf(HWND window)
{
    wchar_t name[256] = {};
    GetClassNameW(window, name, 256);
    return name;
}

std::vector<HWND> TopLevels()
{
    std::vector<HWND> found;
    EnumWindows(
        [](HWND window, LPARAM list) -> BOOL {
            DWORD process = 0;
            GetWindowThreadProcessId(window, &process);
            if (process == program.dwProcessId)
                reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

bool IsDialog(HWND window)
{
    return ClassOf(window) == L"#32770";
}

// The program's main window: its shown top-level window that is not a message box.
HWND MainWindow()
{
    for (HWND window : TopLevels())
        if (IsWindowVisible(window) && !IsDialog(window) && GetWindow(window, GW_OWNER) == nullptr)
            return window;
    return nullptr;
}

double MsSinceStart()
{
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return 1000.0 * static_cast<double>(now.QuadPart - startedAt.QuadPart) /
           static_cast<double>(frequency.QuadPart);
}

std::string Start(const std::string& path)
{
    if (program.hProcess != nullptr)
        return "error a program runs already";
    std::wstring commandLine = L"\"" + Wide(path) + L"\"";
    const std::wstring wide = Wide(path);
    const std::wstring directory = wide.substr(0, wide.find_last_of(L'\\'));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    QueryPerformanceCounter(&startedAt);
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        directory.c_str(), &startup, &program))
        return "error CreateProcess " + Number(GetLastError());
    return "ok " + Number(program.dwProcessId);
}

std::string Shown(DWORD boundMs)
{
    for (;;) {
        const double elapsed = MsSinceStart();
        if (HWND form = MainWindow()) {
            char text[64];
            std::snprintf(text, sizeof text, "ok %s %.1f", Hex(form).c_str(), elapsed);
            return text;
        }
        if (WaitForSingleObject(program.hProcess, 0) == WAIT_OBJECT_0)
            return "error the program ended";
        if (elapsed > boundMs)
            return "error no window within " + Number(boundMs) + " ms";
        Sleep(PollMs);
    }
}

std::string Rectangle(const RECT& r)
{
    return Number(r.left) + "\t" + Number(r.top) + "\t" + Number(r.right) + "\t" + Number(r.bottom);
}

std::string Windows()
{
    std::string answer = "ok ";
    bool first = true;
    for (HWND window : TopLevels()) {
        RECT r{};
        GetWindowRect(window, &r);
        answer += (first ? "" : "|") + Hex(window) + "\t" + Escaped(ClassOf(window)) + "\t" +
                  Escaped(TextOf(window)) + "\t" + (IsWindowVisible(window) ? "1" : "0") + "\t" +
                  Hex(GetWindow(window, GW_OWNER)) + "\t" + Rectangle(r);
        first = false;
    }
    return answer;
}

std::string Client(HWND window)
{
    RECT r{};
    if (!GetClientRect(window, &r))
        return "error no such window";
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    return "ok " + Number(origin.x) + " " + Number(origin.y) + " " + Number(r.right) + " " +
           Number(r.bottom);
}

// Only buttons know BM_GETCHECK; an edit would take it for another message.
std::string State(HWND control)
{
    if (!IsWindow(control))
        return "error no such window";
    DWORD_PTR checked = BST_UNCHECKED;
    if (ClassOf(control) == L"Button")
        SendMessageTimeoutW(control, BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, SendBoundMs, &checked);
    return std::string("ok ") + (checked == BST_CHECKED ? "1" : "0") + "\t" +
           Escaped(TextOf(control));
}

// Our hook in the program's window thread, which reads fonts there (ProbeHook.h).
bool HookFonts(HWND form)
{
    if (fontHook != nullptr)
        return true;
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring hookPath = path;
    hookPath = hookPath.substr(0, hookPath.find_last_of(L'\\') + 1) + L"gui_probe_hook.dll";
    HMODULE hook = LoadLibraryW(hookPath.c_str());
    // Through void*: FARPROC has no parameters, and casting it straight warns.
    const auto procedure = hook != nullptr ? reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(
                                                 GetProcAddress(hook, "ProbeCallWndProc")))
                                           : nullptr;
    if (procedure == nullptr)
        return false;
    fontMapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                     sizeof(ProbeFontReport), ProbeFontReportName);
    fontReport = fontMapping != nullptr
                     ? static_cast<ProbeFontReport*>(MapViewOfFile(fontMapping, FILE_MAP_WRITE, 0,
                                                                   0, sizeof(ProbeFontReport)))
                     : nullptr;
    if (fontReport == nullptr)
        return false;
    fontHook =
        SetWindowsHookExW(WH_CALLWNDPROC, procedure, hook, GetWindowThreadProcessId(form, nullptr));
    return fontHook != nullptr;
}

// The face and height of the font the control draws with, read inside the program: the face
// the system realized, the height, weight and underline the font was made with.
std::string FontOf(HWND control)
{
    if (!IsWindow(control))
        return "error no such window";
    if (!HookFonts(GetAncestor(control, GA_ROOT)))
        return "error the hook is not set";
    ZeroMemory(fontReport, sizeof *fontReport);
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(control, ProbeFontMessage(), 0, 0, SMTO_ABORTIFHUNG, SendBoundMs,
                             &result) ||
        fontReport->valid != 1)
        return "error the hook did not answer";
    if (fontReport->face[0] == L'\0')
        return "error no font";
    return "ok " + Escaped(fontReport->realized) + "\t" + Number(fontReport->height) + "\t" +
           Number(fontReport->weight) + "\t" + (fontReport->underline ? "1" : "0") + "\t" +
           Number(fontReport->codePage) + "\t" + Escaped(fontReport->missing);
}

std::string Controls(HWND form)
{
    if (!IsWindow(form))
        return "error no such window";
    std::vector<HWND> children;
    EnumChildWindows(
        form,
        [](HWND window, LPARAM list) -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&children));
    std::string answer = "ok ";
    bool first = true;
    for (HWND child : children) {
        HWND parent = GetParent(child);
        RECT onScreen{};
        GetWindowRect(child, &onScreen);
        RECT r = onScreen, inForm = onScreen;
        MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
        MapWindowPoints(nullptr, form, reinterpret_cast<POINT*>(&inForm), 2);
        answer += (first ? "" : "|") + Hex(child) + "\t" + Hex(parent) + "\t" +
                  Escaped(ClassOf(child)) + "\t" +
                  Number(static_cast<long long>(GetWindowLongPtrW(child, GWL_STYLE) & 0xFFFFFFFF)) +
                  "\t" + (IsWindowEnabled(child) ? "1" : "0") + "\t" +
                  (IsWindowVisible(child) ? "1" : "0") + "\t" + Number(r.left) + "\t" +
                  Number(r.top) + "\t" + Number(r.right - r.left) + "\t" +
                  Number(r.bottom - r.top) + "\t" + Number(inForm.left) + "\t" + Number(inForm.top);
        first = false;
    }
    return answer;
}

std::string Focus()
{
    HWND form = MainWindow();
    DWORD thread = form != nullptr ? GetWindowThreadProcessId(form, nullptr) : 0;
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (thread == 0 || !GetGUIThreadInfo(thread, &info))
        return "ok 0";
    return "ok " + Hex(info.hwndFocus);
}

// A message box's text is its one static control with text (the other shows the icon).
std::wstring DialogText(HWND dialog)
{
    std::wstring text;
    for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT))
        if (ClassOf(child) == L"Static")
            text += TextOf(child);
    return text;
}

std::string Dialogs()
{
    std::string answer = "ok ";
    bool first = true;
    for (HWND window : TopLevels()) {
        if (!IsDialog(window) || !IsWindowVisible(window))
            continue;
        RECT r{};
        GetWindowRect(window, &r);
        answer += (first ? "" : "|") + Hex(window) + "\t" + Escaped(TextOf(window)) + "\t" +
                  Escaped(DialogText(window)) + "\t" + Hex(GetWindow(window, GW_OWNER)) + "\t" +
                  Rectangle(r);
        first = false;
    }
    return answer;
}

std::string WorkArea(HWND window)
{
    MONITORINFO screen{};
    screen.cbSize = sizeof screen;
    if (!IsWindow(window) ||
        !GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &screen))
        return "error no such window";
    const RECT& r = screen.rcWork;
    return "ok " + Number(r.left) + " " + Number(r.top) + " " + Number(r.right) + " " +
           Number(r.bottom);
}

std::string PixelsPerInch()
{
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return "ok " + Number(dpi);
}

std::string Answer(HWND dialog)
{
    if (!IsWindow(dialog))
        return "error no such window";
    HWND ok = GetDlgItem(dialog, IDOK);
    if (!PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                      reinterpret_cast<LPARAM>(ok)))
        return "error PostMessage " + Number(GetLastError());
    return "ok";
}

template <typename Entry> Entry EntryPoint(const char* name)
{
    // Through void*: FARPROC has no parameters, and casting it straight warns.
    return heldLibrary != nullptr
               ? reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(heldLibrary, name)))
               : nullptr;
}

std::string Hold(const std::string& library)
{
    if (heldLibrary != nullptr)
        return "error holding already";
    heldLibrary = LoadLibraryW(Wide(library).c_str());
    const auto open = EntryPoint<int (*)(const char*)>("OPENCOM");
    if (open == nullptr)
        return "error cannot load " + library;
    char descriptor[] = "COM1:9600,N,8,1";
    return open(descriptor) != 0 ? "ok" : "error OPENCOM refused";
}

std::string Release()
{
    if (const auto close = EntryPoint<int (*)()>("CLOSECOM"))
        close();
    if (heldLibrary != nullptr)
        FreeLibrary(heldLibrary);
    heldLibrary = nullptr;
    return "ok";
}

std::string Memory()
{
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(program.hProcess, &counters, sizeof counters))
        return "error GetProcessMemoryInfo " + Number(GetLastError());
    return "ok " + Number(static_cast<long long>(counters.PeakWorkingSetSize));
}

std::string Exited(DWORD boundMs)
{
    if (WaitForSingleObject(program.hProcess, boundMs) != WAIT_OBJECT_0)
        return "error still running";
    DWORD code = 0;
    GetExitCodeProcess(program.hProcess, &code);
    return "ok " + Number(code);
}

void EndProgram()
{
    if (fontHook != nullptr)
        UnhookWindowsHookEx(fontHook);
    fontHook = nullptr;
    if (program.hProcess == nullptr)
        return;
    if (WaitForSingleObject(program.hProcess, 0) != WAIT_OBJECT_0) {
        TerminateProcess(program.hProcess, 1);
        WaitForSingleObject(program.hProcess, 5000);
    }
    CloseHandle(program.hThread);
    CloseHandle(program.hProcess);
    program = {};
}

std::vector<std::string> Words(const std::string& line)
{
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < line.size()) {
        const std::size_t end = line.find(' ', at);
        words.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return words;
}

std::string Answer(const std::string& line)
{
    const std::vector<std::string> words = Words(line);
    if (words.empty())
        return "error empty command";
    const std::string& verb = words[0];
    const auto argument = [&](std::size_t i) { return i < words.size() ? words[i] : ""; };
    if (verb == "start")
        return Start(line.size() > 6 ? line.substr(6) : "");
    if (program.hProcess == nullptr && verb != "hold" && verb != "release")
        return "error no program started";
    if (verb == "shown")
        return Shown(static_cast<DWORD>(std::strtoul(argument(1).c_str(), nullptr, 10)));
    if (verb == "windows")
        return Windows();
    if (verb == "client")
        return Client(Window(argument(1)));
    if (verb == "controls")
        return Controls(Window(argument(1)));
    if (verb == "state")
        return State(Window(argument(1)));
    if (verb == "font")
        return FontOf(Window(argument(1)));
    if (verb == "focus")
        return Focus();
    if (verb == "dialogs")
        return Dialogs();
    if (verb == "foreground")
        return "ok " + Hex(GetForegroundWindow());
    if (verb == "workarea")
        return WorkArea(Window(argument(1)));
    if (verb == "dpi")
        return PixelsPerInch();
    if (verb == "answer")
        return Answer(Window(argument(1)));
    if (verb == "hold")
        return Hold(line.size() > 5 ? line.substr(5) : "");
    if (verb == "release")
        return Release();
    if (verb == "memory")
        return Memory();
    if (verb == "end") {
        EndProgram();
        return "ok";
    }
    if (verb == "exited")
        return Exited(static_cast<DWORD>(std::strtoul(argument(1).c_str(), nullptr, 10)));
    return "error unknown command " + verb;
}

} // namespace

int main()
{
    // The program is DPI-aware: its windows' places and the screen's resolution as it sees them.
    SetProcessDPIAware();
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, stdin) != nullptr) {
        std::string line(buffer);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        if (line == "quit")
            break;
        const std::string answer = Answer(line);
        std::fputs((answer + "\n").c_str(), stdout);
        std::fflush(stdout);
    }
    EndProgram();
    Release();
    return 0;
}
