// Stands in for rs232board.exe in the tests of StartedTool: a GUI program, as the tool is, that
// reports what reached it and ends as told. Everything comes through the environment, since the
// tool is started without arguments:
//   TOOL_REPORT     where to write every PORT_COM1 ("|" between) and TOOL_MARKER as found
//                   ("-" unset), in UTF-8, and its process ID, one a line; the file
//                   appears whole, once the stand-in is ready to be asked to close
//   TOOL_EXIT_CODE  the code to end with (0 without it)
//   TOOL_WAITS      when set, wait in a hidden window until it is closed (WM_CLOSE), then end
//                   with ClosedExitCode
#include <cstdio>
#include <string>
#include <string_view>

#include <windows.h>

namespace {

constexpr int ClosedExitCode = 7; // the test expects it

std::wstring Variable(const wchar_t* name)
{
    wchar_t value[1024];
    const DWORD length = ::GetEnvironmentVariableW(name, value, 1024);
    if (length == 0 && ::GetLastError() == ERROR_ENVVAR_NOT_FOUND)
        return L"-";
    return std::wstring(value, length);
}

// Every PORT_COM1 of the block, named in any case, with '|' between: a second one would be
// found by some.
std::wstring Lines()
{
    constexpr std::wstring_view name = L"PORT_COM1=";
    std::wstring lines;
    wchar_t* const strings = ::GetEnvironmentStringsW();
    for (const wchar_t* at = strings; *at != L'\0'; at += std::wstring_view(at).size() + 1) {
        const std::wstring_view entry(at);
        if (entry.size() >= name.size() &&
            ::CompareStringOrdinal(entry.data(), int(name.size()), name.data(), int(name.size()),
                                   TRUE) == CSTR_EQUAL)
            lines += (lines.empty() ? L"" : L"|") + std::wstring(entry.substr(name.size()));
    }
    ::FreeEnvironmentStringsW(strings);
    return lines.empty() ? L"-" : lines;
}

std::string Utf8(const std::wstring& text)
{
    std::string utf8(text.size() * 3, '\0');
    utf8.resize(
        std::size_t(::WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), utf8.data(),
                                          int(utf8.size()), nullptr, nullptr)));
    return utf8;
}

bool WriteReport(const std::wstring& report)
{
    const std::wstring part = report + L".part";
    const std::string text = Utf8(Lines()) + "\n" + Utf8(Variable(L"TOOL_MARKER")) + "\n" +
                             std::to_string(::GetCurrentProcessId()) + "\n";
    FILE* file = ::_wfopen(part.c_str(), L"wb");
    if (file == nullptr)
        return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && written &&
           ::MoveFileExW(part.c_str(), report.c_str(), MOVEFILE_REPLACE_EXISTING);
}

LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DESTROY) {
        ::PostQuitMessage(ClosedExitCode);
        return 0;
    }
    return ::DefWindowProcW(window, message, wParam, lParam); // WM_CLOSE destroys the window
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int)
{
    const std::wstring report = Variable(L"TOOL_REPORT");
    if (report == L"-")
        return 125;
    if (Variable(L"TOOL_WAITS") == L"-") {
        if (!WriteReport(report))
            return 126;
        return _wtoi(Variable(L"TOOL_EXIT_CODE").c_str());
    }

    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = WindowProcedure;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = L"ToolStandIn";
    if (::RegisterClassW(&windowClass) == 0)
        return 124;
    // Top-level and never shown: the test's screen stays empty.
    if (::CreateWindowW(L"ToolStandIn", L"rs232board", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                        CW_USEDEFAULT, 200, 100, nullptr, nullptr, instance, nullptr) == nullptr)
        return 124;
    if (!WriteReport(report))
        return 126;
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    return int(message.wParam);
}
