// Windows_win.cpp - the library search every program here runs with on Windows.
//
// For a bare name such as "Port.dll" the system's default search goes on past the program's
// folder and the system folders to the current directory and PATH, so a Port.dll planted in
// whatever folder the program was started from would be loaded in place of a missing one.
// SetDefaultDllDirectories takes the search down to the program's folder and System32, for
// every later load in the process, including those a loaded library makes itself.
// (SetDllDirectoryA("") would only take out the current directory, and Wine does not even
// honour that.) Every Windows that Qt 6 runs on has it.
//
// Done by a static initializer, so it is in force before any code of the program runs, in the
// program and its tests alike, and no start-up code has to remember it. The build links this
// file into every program that uses the loader, not through an archive, where nothing would
// pull it in.
//
// That search misses a Port.dll installed where lab PCs often have it: in the Windows folder or
// in a folder on PATH. The program's LoadLibraryA (PlatformLoadLibraryA, under the system's name
// by Windows.h) goes on to look there itself for a bare name, in Windows' order, taking only
// absolute PATH entries: an empty or relative one names the current directory, or a folder
// reached from it.
#include "Windows.h"

#include <string>
#include <vector>

#undef LoadLibraryA // the system's, in this file

namespace {

[[maybe_unused]] const bool safeLibrarySearch =
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);

bool IsBareName(const char* fileName)
{
    for (const char* c = fileName; *c; ++c)
        if (*c == '\\' || *c == '/' || *c == ':')
            return false;
    return true;
}

// "C:\..." or "\\server\share\...": neither depends on the current directory or drive.
bool IsAbsolute(const std::wstring& folder)
{
    const auto separator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
    if (folder.size() >= 3 && folder[1] == L':' && separator(folder[2]))
        return true;
    return folder.size() >= 2 && separator(folder[0]) && separator(folder[1]);
}

std::wstring Widened(const char* text)
{
    const int length = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (length <= 0)
        return {};
    std::wstring wide(std::size_t(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), length);
    wide.resize(std::size_t(length) - 1);
    return wide;
}

std::wstring WindowsFolder()
{
    wchar_t folder[MAX_PATH];
    const UINT length = GetWindowsDirectoryW(folder, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::wstring(folder, length) : std::wstring();
}

std::wstring PathVariable()
{
    const DWORD size = GetEnvironmentVariableW(L"PATH", nullptr, 0);
    if (size == 0)
        return {};
    std::wstring value(size, L'\0');
    const DWORD length = GetEnvironmentVariableW(L"PATH", value.data(), size);
    value.resize(length < size ? length : 0);
    return value;
}

// Where Windows looks after System32: the Windows folder, then PATH's absolute folders in order.
std::vector<std::wstring> FurtherFolders()
{
    std::vector<std::wstring> folders{WindowsFolder()};
    const std::wstring path = PathVariable();
    for (std::size_t start = 0; start <= path.size();) {
        std::size_t end = path.find(L';', start);
        if (end == std::wstring::npos)
            end = path.size();
        folders.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return folders;
}

bool IsFile(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace

HMODULE PlatformLoadLibraryA(const char* fileName)
{
    HMODULE module = LoadLibraryA(fileName);
    if (module != nullptr || fileName == nullptr || !IsBareName(fileName) ||
        GetLastError() != ERROR_MOD_NOT_FOUND)
        return module;

    const std::wstring name = Widened(fileName);
    for (std::wstring folder : FurtherFolders()) {
        if (name.empty() || !IsAbsolute(folder))
            continue;
        if (folder.back() != L'\\' && folder.back() != L'/')
            folder += L'\\';
        const std::wstring path = folder + name;
        if (!IsFile(path))
            continue;
        // Its own imports are looked for beside it and in the safe folders, not along PATH.
        module =
            LoadLibraryExW(path.c_str(), nullptr,
                           LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
        // Windows passes over a library built for another machine and goes on searching.
        if (module != nullptr || GetLastError() != ERROR_BAD_EXE_FORMAT)
            return module;
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}
