// The tool as a process of its own: CreateProcessW with an environment block of its own, in
// UTF-16 throughout, since the board's folder may hold any character.
#include "Tool.h"

#include <stdexcept>
#include <string_view>

#include <windows.h>

namespace boardsim {

namespace {

constexpr std::wstring_view ToolName = L"rs232board.exe";
constexpr std::wstring_view LineVariable = L"PORT_COM1";

// The first call only counts the bytes, the second fills the string. Empty text returns early
// because the API treats a length of 0 as an error.
std::string Utf8(std::wstring_view text)
{
    if (text.empty())
        return {};
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string result(std::size_t(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), result.data(), size, nullptr,
                          nullptr);
    return result;
}

// Works like Utf8 in the other direction, but throws on malformed input instead of replacing
// characters.
std::wstring Wide(std::string_view text)
{
    if (text.empty())
        return {};
    const int size = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                           int(text.size()), nullptr, 0);
    // With MB_ERR_INVALID_CHARS the counting call gives 0 for invalid UTF-8; the filling call can
    // then do without the flag.
    if (size == 0)
        throw std::runtime_error("kein gültiges UTF-8: " + std::string(text));
    std::wstring result(std::size_t(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), result.data(), size);
    return result;
}

std::string SystemMessage(DWORD error)
{
    // The system allocates the buffer and stores its address here, hence the cast below and the
    // LocalFree.
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message(text != nullptr ? text : L"", length);
    ::LocalFree(text);
    // System texts end in a full stop and a line break; cut off, "Access is denied." becomes
    // "Access is denied (Fehler 5)".
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                                message.back() == L' ' || message.back() == L'.'))
        message.pop_back();
    if (message.empty())
        return "Fehler " + std::to_string(error);
    return Utf8(message) + " (Fehler " + std::to_string(error) + ")";
}

// A name of the block, compared as Windows compares them: without regard to case.
int CompareNames(std::wstring_view a, std::wstring_view b)
{
    // The call returns 1, 2 or 3 for less, equal or greater; less CSTR_EQUAL, which is 2, that
    // gives -1, 0 or 1.
    return ::CompareStringOrdinal(a.data(), int(a.size()), b.data(), int(b.size()), TRUE) -
           CSTR_EQUAL;
}

// This process's block with PORT_COM1 in its place among the others, which Windows keeps
// sorted by name; any PORT_COM1 already there gives way.
std::wstring EnvironmentWithLine(const std::wstring& line)
{
    const std::wstring entry = std::wstring(LineVariable) + L"=" + line;
    std::wstring block;
    bool placed = false;
    wchar_t* const strings = ::GetEnvironmentStringsW();
    for (const wchar_t* at = strings; at != nullptr && *at != L'\0';) {
        const std::wstring_view existing(at);
        // Advanced before the comparison, so that the continue below cannot stay on the same entry
        // for ever.
        at += existing.size() + 1;
        // The drives' working directories are named "=C:" and the like: a name may begin with '='.
        const auto equals = existing.find(L'=', 1);
        // Without an equals sign the position is npos and the whole entry serves as the name.
        const auto name = existing.substr(0, equals);
        const int order = CompareNames(name, LineVariable);
        if (order == 0)
            continue;
        // The first name sorting after PORT_COM1 gets the new entry in front of it. With ALPHA,
        // PORT_COM1 and TEMP, ALPHA is copied, the old PORT_COM1 is skipped, and TEMP brings in
        // the new entry before itself.
        if (order > 0 && !placed) {
            block.append(entry).push_back(L'\0');
            placed = true;
        }
        block.append(existing).push_back(L'\0');
    }
    ::FreeEnvironmentStringsW(strings);
    // No name sorted after PORT_COM1, so it goes last.
    if (!placed)
        block.append(entry).push_back(L'\0');
    // One more null after the last entry's own marks the end of the block.
    block.push_back(L'\0');
    return block;
}

struct Owner
{
    DWORD processId;
    bool asked = false;
};

// Called by EnumWindows for each top-level window; parameter carries the Owner that AskToClose
// keeps on its stack during the enumeration.
BOOL CALLBACK AskWindow(HWND window, LPARAM parameter)
{
    auto& owner = *reinterpret_cast<Owner*>(parameter);
    DWORD processId = 0;
    ::GetWindowThreadProcessId(window, &processId);
    if (processId == owner.processId && ::GetWindow(window, GW_OWNER) == nullptr &&
        ::PostMessageW(window, WM_CLOSE, 0, 0))
        owner.asked = true;
    // TRUE continues the enumeration, so every matching window is asked, not just the first.
    return TRUE;
}

} // namespace

struct StartedTool::Process
{
    // hProcess stays open until the destructor: waiting, the exit code and the process ID's
    // validity depend on it.
    PROCESS_INFORMATION information{};
};

StartedTool::StartedTool(const std::string& program, const std::string& line)
    : process_(std::make_unique<Process>())
{
    const std::wstring path = Wide(program);
    std::wstring environment = EnvironmentWithLine(Wide(line));
    // The program's name alone, quoted; a Windows path holds no quotes.
    std::wstring commandLine = L"\"" + path + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // CreateProcessW may write into the command line, so it gets a modifiable buffer. FALSE keeps
    // the board's handles from being inherited, the Unicode flag makes the block read as UTF-16,
    // and the null folder means the current one.
    if (!::CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                          CREATE_UNICODE_ENVIRONMENT, environment.data(), nullptr, &startup,
                          &process_->information))
        throw std::runtime_error("Das Programm " + program +
                                 " lässt sich nicht starten: " + SystemMessage(::GetLastError()));
    ::CloseHandle(process_->information.hThread);
}

StartedTool::~StartedTool()
{
    ::CloseHandle(process_->information.hProcess);
}

bool StartedTool::WaitEnded(std::chrono::milliseconds bound)
{
    // INFINITE itself would be no bound at all.
    const auto count = bound.count();
    // Zero or less asks without waiting, 50 stays 50, and 4294967295 or more becomes 4294967294.
    const DWORD milliseconds = count <= 0 ? 0 : count >= INFINITE ? INFINITE - 1 : DWORD(count);
    return ::WaitForSingleObject(process_->information.hProcess, milliseconds) == WAIT_OBJECT_0;
}

int StartedTool::ExitCode() const
{
    DWORD code = 0;
    // A process still running reports STILL_ACTIVE, which becomes -1 here.
    if (!::GetExitCodeProcess(process_->information.hProcess, &code) || code == STILL_ACTIVE)
        return -1;
    return int(code);
}

bool StartedTool::AskToClose()
{
    if (::WaitForSingleObject(process_->information.hProcess, 0) == WAIT_OBJECT_0)
        return false;
    Owner owner{process_->information.dwProcessId};
    ::EnumWindows(AskWindow, reinterpret_cast<LPARAM>(&owner));
    // Stays false if the tool has no unowned window yet or no message could be posted.
    return owner.asked;
}

std::string ToolBesideThisProgram()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (length == 0)
            throw std::runtime_error("der Pfad des Programms fehlt: " +
                                     SystemMessage(::GetLastError()));
        // A path that fits returns its length without the null, so it is below the buffer size:
        // with 260 places, 259 characters fit, while a longer path returns 260 and the buffer
        // grows to 520.
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2); // cut short: a longer path than MAX_PATH
    }
    // Keeps everything up to and including the last separator: C:\Sim\x.exe becomes C:\Sim\, and
    // the tool's name is appended to that.
    path.resize(path.find_last_of(L"\\/") + 1);
    return Utf8(path + std::wstring(ToolName));
}

} // namespace boardsim
