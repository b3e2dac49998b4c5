// LoadPortLibrary as the program calls it: "Port.dll" by name, under the library search the
// platform layer sets at start-up. Each case runs from a folder laid out for it (see
// CMakeLists.txt): the program's own folder decides what there is to load.
#include "PortLibrary.h"

#include "Frames.h"
#include "RemoteBoardClient.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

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
