// peek_windows - reads what Windows shows of programs someone else started (the Start menu, a
// user), from inside Wine, through the messages any program may send another's windows. It
// starts nothing unless told to, and stays up: one command a line on stdin, its fields separated
// by tabs, one answer a line on stdout, "ok[ ...]", "none" or "error ...". Texts are UTF-8;
// rectangles are on the screen, left top right bottom; windows are found by their exact title.
//
//   window TITLE           the visible top-level window: ok HWND CLASS PID L T R B<tab>IMAGE
//                          (IMAGE: the program file of its process)
//   control TITLE CLASS TEXT [N]
//                          the Nth (from 0, in the order the controls were made) control in
//                          it of that class and text: ok HWND L T R B
//   checks TITLE PREFIX    the check boxes whose text starts with PREFIX, in the order they were
//                          made: ok and one digit each, 1 ticked
//   colours TITLE CLASS    the screen's colour at the middle of each control of that class:
//                          ok TEXT=RRGGBB ...
//   logged TITLE TEXT      the lines of its list box holding TEXT: ok COUNT<tab>LAST LINE
//   box TITLE              the message box the window owns: ok CAPTION<tab>TEXT...
//   alive PID              whether the process still runs: ok 1 or ok 0
//   foreground             the title of the window the keyboard's input goes to: ok TITLE
//   screen                 the screen's size and its work area: ok W H L T R B
//   launch FILE [ARGS]     opens FILE as the shell does (a shortcut, a program): ok; the time
//                          "shown" counts from
//   shown TITLE MS         waits at most MS for the window to be visible: ok MS_SINCE_LAUNCH PID
//   activate TITLE         makes it the window the keyboard's input goes to: ok
//   close TITLE            asks the window to close, as its close box does: ok
//   exited PID MS          waits at most MS for the process to end: ok
//   quit
#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr DWORD PollMs = 2;

std::wstring Wide(const std::string& text)
{
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring result(std::size_t(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), result.data(), size);
    return result;
}

std::string Utf8(const std::wstring& text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string result(std::size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), result.data(), size, nullptr,
                        nullptr);
    return result;
}

// Through WM_GETTEXT, which Windows carries across processes.
std::wstring TextOf(HWND window)
{
    std::wstring text(std::size_t(SendMessageW(window, WM_GETTEXTLENGTH, 0, 0)) + 1, L'\0');
    text.resize(std::size_t(
        SendMessageW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()))));
    return text;
}

std::wstring ClassOf(HWND window)
{
    wchar_t name[256] = {};
    GetClassNameW(window, name, 256);
    return name;
}

HWND TopLevel(const std::wstring& title)
{
    struct Search
    {
        const std::wstring& title;
        HWND found;
    } search{title, nullptr};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto* search = reinterpret_cast<Search*>(data);
            if (!IsWindowVisible(window) || TextOf(window) != search->title)
                return TRUE;
            search->found = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Every window inside it, in the order they were made (the forms number their controls so).
std::vector<HWND> Controls(HWND form)
{
    std::vector<HWND> controls;
    EnumChildWindows(
        form,
        [](HWND window, LPARAM data) -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(data)->push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&controls));
    std::stable_sort(controls.begin(), controls.end(),
                     [](HWND a, HWND b) { return GetDlgCtrlID(a) < GetDlgCtrlID(b); });
    return controls;
}

std::string Rectangle(HWND window)
{
    RECT area{};
    GetWindowRect(window, &area);
    char text[64];
    std::snprintf(text, sizeof text, "%ld %ld %ld %ld", area.left, area.top, area.right,
                  area.bottom);
    return text;
}

std::string Handle(HWND window)
{
    char text[32];
    std::snprintf(text, sizeof text, "%llx",
                  static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(window)));
    return text;
}

std::string ImageOf(DWORD pid)
{
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr)
        return "?";
    wchar_t path[MAX_PATH] = {};
    DWORD size = MAX_PATH;
    const BOOL known = QueryFullProcessImageNameW(process, 0, path, &size);
    CloseHandle(process);
    return known ? Utf8(path) : "?";
}

std::vector<std::wstring> Fields(const std::string& line)
{
    std::vector<std::wstring> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(Wide(line.substr(start, tab - start)));
        if (tab == std::string::npos)
            return fields;
        start = tab + 1;
    }
}

LARGE_INTEGER launchedAt{};

double MsSinceLaunch()
{
    LARGE_INTEGER now{}, frequency{};
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return double(now.QuadPart - launchedAt.QuadPart) * 1000.0 / double(frequency.QuadPart);
}

std::string Answer(const std::vector<std::wstring>& f)
{
    const std::wstring& verb = f[0];
    const auto argument = [&](std::size_t i) { return i < f.size() ? f[i] : std::wstring(); };

    if (verb == L"screen") {
        RECT work{};
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
        char text[96];
        std::snprintf(text, sizeof text, "ok %d %d %ld %ld %ld %ld",
                      GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), work.left,
                      work.top, work.right, work.bottom);
        return text;
    }
    if (verb == L"foreground")
        return "ok " + Utf8(TextOf(GetForegroundWindow()));
    if (verb == L"alive") {
        HANDLE process =
            OpenProcess(SYNCHRONIZE, FALSE, std::wcstoul(argument(1).c_str(), nullptr, 10));
        const bool alive = process != nullptr && WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
        if (process != nullptr)
            CloseHandle(process);
        return alive ? "ok 1" : "ok 0";
    }
    if (verb == L"launch") {
        SHELLEXECUTEINFOW shell{};
        shell.cbSize = sizeof shell;
        shell.fMask = SEE_MASK_NOASYNC;
        const std::wstring file = argument(1), parameters = argument(2);
        shell.lpFile = file.c_str();
        shell.lpParameters = parameters.empty() ? nullptr : parameters.c_str();
        shell.nShow = SW_SHOWNORMAL;
        QueryPerformanceCounter(&launchedAt);
        if (!ShellExecuteExW(&shell))
            return "error cannot open " + Utf8(file);
        return "ok";
    }
    if (verb == L"shown") {
        const DWORD limit = std::wcstoul(argument(2).c_str(), nullptr, 10);
        const DWORD started = GetTickCount();
        HWND shown = nullptr;
        while ((shown = TopLevel(argument(1))) == nullptr) {
            if (GetTickCount() - started > limit)
                return "none";
            Sleep(PollMs);
        }
        const double ms = MsSinceLaunch();
        DWORD pid = 0;
        GetWindowThreadProcessId(shown, &pid);
        char text[48];
        std::snprintf(text, sizeof text, "ok %.1f %lu", ms, pid);
        return text;
    }
    if (verb == L"exited") {
        HANDLE process =
            OpenProcess(SYNCHRONIZE, FALSE, std::wcstoul(argument(1).c_str(), nullptr, 10));
        if (process == nullptr)
            return "ok";
        const DWORD waited =
            WaitForSingleObject(process, std::wcstoul(argument(2).c_str(), nullptr, 10));
        CloseHandle(process);
        return waited == WAIT_OBJECT_0 ? "ok" : "none";
    }

    HWND form = TopLevel(argument(1));
    if (form == nullptr)
        return "none";
    if (verb == L"activate")
        return SetForegroundWindow(form) ? "ok" : "error cannot activate " + Utf8(argument(1));
    if (verb == L"close") {
        PostMessageW(form, WM_CLOSE, 0, 0);
        return "ok";
    }
    if (verb == L"window") {
        DWORD pid = 0;
        GetWindowThreadProcessId(form, &pid);
        return "ok " + Handle(form) + " " + Utf8(ClassOf(form)) + " " + std::to_string(pid) + " " +
               Rectangle(form) + "\t" + ImageOf(pid);
    }
    if (verb == L"control") {
        int skip = std::wcstol(argument(4).c_str(), nullptr, 10);
        for (HWND control : Controls(form)) {
            if (ClassOf(control) == argument(2) && TextOf(control) == argument(3) && skip-- == 0)
                return "ok " + Handle(control) + " " + Rectangle(control);
        }
        return "none";
    }
    if (verb == L"checks") {
        std::string bits;
        for (HWND control : Controls(form)) {
            if (ClassOf(control) == L"Button" && TextOf(control).rfind(argument(2), 0) == 0)
                bits += SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED ? '1' : '0';
        }
        return "ok " + bits;
    }
    if (verb == L"colours") {
        std::string colours = "ok";
        HDC screen = GetDC(nullptr);
        for (HWND control : Controls(form)) {
            if (ClassOf(control) != argument(2))
                continue;
            RECT area{};
            GetWindowRect(control, &area);
            const COLORREF colour =
                GetPixel(screen, (area.left + area.right) / 2, (area.top + area.bottom) / 2);
            char text[16];
            std::snprintf(text, sizeof text, "=%02X%02X%02X", GetRValue(colour), GetGValue(colour),
                          GetBValue(colour));
            colours += " " + Utf8(TextOf(control)) + text;
        }
        ReleaseDC(nullptr, screen);
        return colours;
    }
    if (verb == L"logged") {
        for (HWND control : Controls(form)) {
            if (ClassOf(control) != L"ListBox")
                continue;
            const std::wstring& part = argument(2);
            const int count = int(SendMessageW(control, LB_GETCOUNT, 0, 0));
            int matching = 0;
            std::wstring line;
            for (int i = 0; i < count; ++i) {
                line.assign(std::size_t(SendMessageW(control, LB_GETTEXTLEN, i, 0)) + 1, L'\0');
                line.resize(std::size_t(
                    SendMessageW(control, LB_GETTEXT, i, reinterpret_cast<LPARAM>(line.data()))));
                if (line.find(part) != std::wstring::npos)
                    ++matching;
            }
            return "ok " + std::to_string(matching) + "\t" + Utf8(line);
        }
        return "error no list box in " + Utf8(argument(1));
    }
    if (verb == L"box") {
        struct Search
        {
            HWND owner;
            HWND box;
        } search{form, nullptr};
        EnumWindows(
            [](HWND window, LPARAM data) -> BOOL {
                auto* search = reinterpret_cast<Search*>(data);
                if (!IsWindowVisible(window) || GetWindow(window, GW_OWNER) != search->owner ||
                    ClassOf(window) != L"#32770")
                    return TRUE;
                search->box = window;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&search));
        if (search.box == nullptr)
            return "none";
        std::string answer = "ok " + Utf8(TextOf(search.box));
        for (HWND control : Controls(search.box)) {
            if (ClassOf(control) == L"Static" && !TextOf(control).empty())
                answer += "\t" + Utf8(TextOf(control));
        }
        return answer;
    }
    return "error unknown command " + Utf8(verb);
}

} // namespace

int main()
{
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, stdin) != nullptr) {
        std::string line(buffer);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        if (line == "quit")
            break;
        const std::vector<std::wstring> fields = Fields(line);
        std::printf("%s\n", Answer(fields).c_str());
        std::fflush(stdout);
    }
    return 0;
}
