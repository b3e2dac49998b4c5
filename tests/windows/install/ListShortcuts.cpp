// list_shortcuts - the shortcuts in a folder as the shell reads them, for the installer's round
// trip: each .lnk loaded through IShellLinkW, as Explorer and the Start menu load it.
//
// Usage: list_shortcuts FOLDER
// Prints one line per shortcut, in UTF-8 (the names need not be ASCII), its fields separated by
// tabs: file name, target, arguments, working folder, description. Exits 0; on a failing step
// names it on stderr and exits 1.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <objbase.h>
#include <shlobj.h>

#include <cstdio>
#include <string>

namespace {

constexpr int Failed = 1;

int Fail(const char* step, HRESULT result)
{
    std::fprintf(stderr, "list_shortcuts: %s failed (0x%08lx)\n", step,
                 static_cast<unsigned long>(result));
    return Failed;
}

std::string Utf8(const wchar_t* text)
{
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1)
        return "";
    std::string utf8(static_cast<size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), size, nullptr, nullptr);
    utf8.pop_back(); // the terminating zero
    return utf8;
}

// A shortcut's fields as stored: the target not resolved, so that a target that is not there
// shows as it is instead of as whatever the shell would find in its place.
HRESULT Read(IShellLinkW* link, const std::wstring& file, std::string& line)
{
    IPersistFile* persist = nullptr;
    HRESULT result = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist));
    if (FAILED(result))
        return result;
    result = persist->Load(file.c_str(), STGM_READ);
    persist->Release();
    if (FAILED(result))
        return result;

    wchar_t target[MAX_PATH] = L"";
    wchar_t arguments[INFOTIPSIZE] = L"";
    wchar_t folder[MAX_PATH] = L"";
    wchar_t description[INFOTIPSIZE] = L"";
    if (FAILED(result = link->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH)) ||
        FAILED(result = link->GetArguments(arguments, INFOTIPSIZE)) ||
        FAILED(result = link->GetWorkingDirectory(folder, MAX_PATH)) ||
        FAILED(result = link->GetDescription(description, INFOTIPSIZE)))
        return result;
    line = Utf8(target) + '\t' + Utf8(arguments) + '\t' + Utf8(folder) + '\t' + Utf8(description);
    return S_OK;
}

// A fresh shell link for each file, so that no field of one shortcut can show as another's.
HRESULT Describe(const std::wstring& file, std::string& line)
{
    IShellLinkW* link = nullptr;
    HRESULT result = ::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                        IID_IShellLinkW, reinterpret_cast<void**>(&link));
    if (FAILED(result))
        return result;
    result = Read(link, file, line);
    link->Release();
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: list_shortcuts FOLDER\n", stderr);
        return Failed;
    }
    // The bytes as written: no translation of line ends or of characters.
    _setmode(_fileno(stdout), _O_BINARY);

    // The folder is the tests' own, in ASCII.
    const int size = ::MultiByteToWideChar(CP_ACP, 0, argv[1], -1, nullptr, 0);
    std::wstring folder(static_cast<size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, argv[1], -1, folder.data(), size);
    folder.pop_back();

    HRESULT result = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(result))
        return Fail("CoInitializeEx", result);
    int status = 0;
    WIN32_FIND_DATAW found;
    const HANDLE search = ::FindFirstFileW((folder + L"\\*.lnk").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::string line;
            result = Describe(folder + L"\\" + found.cFileName, line);
            if (FAILED(result)) {
                status = Fail(("reading " + Utf8(found.cFileName)).c_str(), result);
                continue;
            }
            std::printf("%s\t%s\n", Utf8(found.cFileName).c_str(), line.c_str());
        } while (::FindNextFileW(search, &found));
        ::FindClose(search);
    }
    ::CoUninitialize();
    return status;
}
