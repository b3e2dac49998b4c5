// LoadPortLibrary as the program calls it: "Port.dll" by name, through the platform layer's
// library search. Each case runs from a folder laid out for it (see CMakeLists.txt): the
// program's own folder decides what there is to load.
#include "PortLibrary.h"

#include "Frames.h"
#include "RemoteBoardClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The folder of the module, or of the program for nullptr.
fs::path folderOf(HMODULE module)
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(module, path, MAX_PATH);
    return fs::path(path).parent_path();
}

bool fileExists(const fs::path& path)
{
    return GetFileAttributesA(path.string().c_str()) != INVALID_FILE_ATTRIBUTES;
}

void* entryOf(HMODULE module, const char* name)
{
    return reinterpret_cast<void*>(GetProcAddress(module, name));
}

const char* const kEntryPoints[] = {"OPENCOM", "READBYTE", "SENDBYTE", "CLOSECOM", "TIMEOUT"};

void expectNoEntryPoints()
{
    EXPECT_EQ(PortLibrary.OPENCOM, nullptr);
    EXPECT_EQ(PortLibrary.READBYTE, nullptr);
    EXPECT_EQ(PortLibrary.SENDBYTE, nullptr);
    EXPECT_EQ(PortLibrary.CLOSECOM, nullptr);
    EXPECT_EQ(PortLibrary.TIMEOUT, nullptr);
}

TEST(LoadPortLibrary, LoadsTheLibraryBesideTheProgramAndDrivesTheBoard)
{
    ASSERT_TRUE(LoadPortLibrary());
    ASSERT_NE(PortLibrary.Handle, nullptr);
    EXPECT_EQ(folderOf(PortLibrary.Handle), folderOf(nullptr));
    EXPECT_EQ(reinterpret_cast<void*>(PortLibrary.OPENCOM), entryOf(PortLibrary.Handle, "OPENCOM"));
    EXPECT_EQ(reinterpret_cast<void*>(PortLibrary.READBYTE),
              entryOf(PortLibrary.Handle, "READBYTE"));
    EXPECT_EQ(reinterpret_cast<void*>(PortLibrary.SENDBYTE),
              entryOf(PortLibrary.Handle, "SENDBYTE"));
    EXPECT_EQ(reinterpret_cast<void*>(PortLibrary.CLOSECOM),
              entryOf(PortLibrary.Handle, "CLOSECOM"));
    EXPECT_EQ(reinterpret_cast<void*>(PortLibrary.TIMEOUT), entryOf(PortLibrary.Handle, "TIMEOUT"));

    // The program's conversation with the board, through the library just loaded.
    ASSERT_TRUE(board().reset()) << board().error();
    ASSERT_NE(PortLibrary.OPENCOM(LineDescriptor), 0);
    ASSERT_EQ(PortLibrary.TIMEOUT(ReadTimeoutMs), 1);

    for (const int byte : SetPort0Frame(0xA5))
        EXPECT_EQ(PortLibrary.SENDBYTE(byte), 1);
    EXPECT_EQ(board().received(3), (Bytes{FrameStart, SetPort0Command, 0xA5}));

    ASSERT_TRUE(board().setInputs(0x3C)) << board().error();
    for (const int byte : ReadPort2Frame())
        EXPECT_EQ(PortLibrary.SENDBYTE(byte), 1);
    EXPECT_EQ(PortLibrary.READBYTE(), 0x3C);

    ASSERT_TRUE(board().answerQueries(false)) << board().error();
    for (const int byte : ReadPort2Frame())
        EXPECT_EQ(PortLibrary.SENDBYTE(byte), 1);
    EXPECT_EQ(PortLibrary.READBYTE(), NoReply);

    EXPECT_EQ(PortLibrary.CLOSECOM(), 1);
}

TEST(LoadPortLibrary, FailsWithoutTheLibrary)
{
    ASSERT_FALSE(fileExists(folderOf(nullptr) / PortLibraryName));

    EXPECT_FALSE(LoadPortLibrary());
    EXPECT_EQ(PortLibrary.Handle, nullptr);
    expectNoEntryPoints();
}

TEST(LoadPortLibrary, IgnoresALibraryInTheCurrentDirectory)
{
    const fs::path planted = fs::current_path() / PortLibraryName;
    ASSERT_TRUE(fileExists(planted));
    ASSERT_FALSE(fileExists(folderOf(nullptr) / PortLibraryName));

    EXPECT_FALSE(LoadPortLibrary());
    EXPECT_EQ(PortLibrary.Handle, nullptr);
    expectNoEntryPoints();
    EXPECT_EQ(GetModuleHandleA(PortLibraryName), nullptr);

    // It was passed over for where it lies, not for what it is: named by its path, it loads.
    EXPECT_NE(LoadLibraryA(planted.string().c_str()), nullptr);
}

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// A case's folder, spelled in CMakeLists.txt: "{loader}" is the folder above the cases' folders,
// "{system32}" and "{windows}" the system folders.
std::wstring folderNamed(const std::string& spelled)
{
    wchar_t system32[MAX_PATH] = {};
    GetSystemDirectoryW(system32, MAX_PATH);
    wchar_t windows[MAX_PATH] = {};
    GetWindowsDirectoryW(windows, MAX_PATH);
    const std::pair<std::string, std::wstring> tokens[] = {
        {"{loader}", folderOf(nullptr).parent_path().wstring()},
        {"{system32}", system32},
        {"{windows}", windows},
    };
    for (const auto& [token, folder] : tokens)
        if (spelled.rfind(token, 0) == 0)
            return folder + fs::path(spelled.substr(token.size())).wstring();
    return fs::path(spelled).wstring();
}

// The case's folders, spelled as in CMakeLists.txt with '|' between.
std::vector<std::wstring> foldersNamed(const std::string& spelled)
{
    std::vector<std::wstring> folders;
    for (std::size_t start = 0; !spelled.empty() && start <= spelled.size();) {
        const std::size_t end = std::min(spelled.find('|', start), spelled.size());
        folders.push_back(folderNamed(spelled.substr(start, end - start)));
        start = end + 1;
    }
    return folders;
}

// A Port.dll in a system folder of the prefix for the length of the case, taken away after it
// (and, should the case die first, by the test windows.loader.search.cleanup).
class LibraryInSystemFolder
{
public:
    explicit LibraryInSystemFolder(const std::wstring& folder)
        : copy_(fs::path(folder) / PortLibraryName)
    {
        const fs::path original =
            fs::path(folderNamed("{loader}")) / "with-library" / PortLibraryName;
        copied_ = CopyFileW(original.c_str(), copy_.c_str(), TRUE);
    }
    ~LibraryInSystemFolder()
    {
        if (!copied_)
            return;
        // Unloaded first: Windows keeps a loaded library's file from being deleted.
        for (int load = 0; load < 100; ++load) {
            HMODULE module = GetModuleHandleW(copy_.c_str());
            if (module == nullptr)
                break;
            FreeLibrary(module);
        }
        EXPECT_TRUE(DeleteFileW(copy_.c_str())) << "left behind: " << copy_.string();
    }
    LibraryInSystemFolder(const LibraryInSystemFolder&) = delete;
    LibraryInSystemFolder& operator=(const LibraryInSystemFolder&) = delete;

    bool copied() const { return copied_; }
    const fs::path& path() const { return copy_; }

private:
    fs::path copy_;
    bool copied_ = false;
};

// Where a bare "Port.dll" is found: beside the program, in System32, in the Windows folder, in
// PATH's folders in order, and never in the working directory, directly or through an empty or
// relative PATH entry. The case (see CMakeLists.txt) gives the folders put before PATH
// (SEARCH_PATH), the system folders given a Port.dll (IN_SYSTEM_FOLDERS) and the folder the
// library must come from (LOADED_FROM; empty: nothing loads).
TEST(LoadPortLibrary, SearchesWhereWindowsDoesButNeverTheWorkingDirectory)
{
    std::vector<std::unique_ptr<LibraryInSystemFolder>> inSystemFolders;
    for (const std::wstring& folder : foldersNamed(environment("IN_SYSTEM_FOLDERS"))) {
        inSystemFolders.push_back(std::make_unique<LibraryInSystemFolder>(folder));
        ASSERT_TRUE(inSystemFolders.back()->copied())
            << "no Port.dll put at " << inSystemFolders.back()->path().string();
    }

    std::wstring path;
    for (const std::wstring& folder : foldersNamed(environment("SEARCH_PATH")))
        path += folder + L";";
    static wchar_t givenPath[32767]; // the longest an environment variable can be
    GetEnvironmentVariableW(L"PATH", givenPath, 32767);
    ASSERT_TRUE(SetEnvironmentVariableW(L"PATH", (path + givenPath).c_str()));

    const std::string loadedFrom = environment("LOADED_FROM");
    if (loadedFrom.empty()) {
        EXPECT_FALSE(LoadPortLibrary());
        EXPECT_EQ(PortLibrary.Handle, nullptr);
        expectNoEntryPoints();
        EXPECT_EQ(GetModuleHandleA(PortLibraryName), nullptr);
        return;
    }
    ASSERT_TRUE(LoadPortLibrary());
    ASSERT_NE(PortLibrary.Handle, nullptr);
    EXPECT_TRUE(fs::equivalent(folderOf(PortLibrary.Handle), folderNamed(loadedFrom)))
        << "loaded from " << folderOf(PortLibrary.Handle).string();
    EXPECT_EQ(reinterpret_cast<void*>(PortLibrary.OPENCOM), entryOf(PortLibrary.Handle, "OPENCOM"));

    // The next open attempt finds the same library again.
    const HMODULE first = PortLibrary.Handle;
    ASSERT_TRUE(LoadPortLibrary());
    EXPECT_EQ(PortLibrary.Handle, first);
}

TEST(LoadPortLibrary, RefusesALibraryLackingAnEntryPoint)
{
    const char* missing = std::getenv("MISSING_ENTRY");
    ASSERT_NE(missing, nullptr) << "MISSING_ENTRY names the entry point the library lacks";

    EXPECT_FALSE(LoadPortLibrary());
    ASSERT_NE(PortLibrary.Handle, nullptr) << "the library beside the program did not load";
    EXPECT_EQ(folderOf(PortLibrary.Handle), folderOf(nullptr));
    // The library is the one the case is about: it lacks that entry point and no other.
    for (const char* entry : kEntryPoints) {
        SCOPED_TRACE(entry);
        EXPECT_EQ(entryOf(PortLibrary.Handle, entry) == nullptr, std::string(entry) == missing);
    }
    expectNoEntryPoints();
}

} // namespace
