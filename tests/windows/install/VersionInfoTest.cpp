// What Windows' Details tab and a lab's deployment tools read from a shipped file: its version
// information, read back through the version API. From the environment: FILE (the file, a Linux
// path), and what it must say: PRODUCT, VENDOR, VERSION (major.minor.patch), DESCRIPTION, and
// LICENSE, the licence whose copyright line it carries.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::wstring Wide(const std::string& text)
{
    return {text.begin(), text.end()}; // the expected texts are ASCII
}

// A Linux path as Wine names it: Wine maps Z: to the root folder.
std::wstring WinePath(const std::string& path)
{
    std::wstring wine = L"Z:" + Wide(path);
    for (wchar_t& c : wine)
        if (c == L'/')
            c = L'\\';
    return wine;
}

std::string CopyrightLine(const std::string& licence)
{
    std::ifstream in(licence);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("Copyright ", 0) == 0)
            return line;
    return "";
}

class VersionInfo : public testing::Test
{
protected:
    void SetUp() override
    {
        const std::wstring file = WinePath(Env("FILE"));
        DWORD ignored = 0;
        const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
        ASSERT_NE(size, 0u) << "no version information in " << Env("FILE") << " (error "
                            << GetLastError() << ")";
        block_.resize(size);
        ASSERT_TRUE(GetFileVersionInfoW(file.c_str(), 0, size, block_.data()));
    }

    // A text of the first language the file names.
    std::wstring Text(const wchar_t* name)
    {
        struct Translation
        {
            WORD language;
            WORD codePage;
        };
        Translation* translations = nullptr;
        UINT length = 0;
        if (!VerQueryValueW(block_.data(), L"\\VarFileInfo\\Translation",
                            reinterpret_cast<void**>(&translations), &length) ||
            length < sizeof(Translation))
            return L"(no translation)";
        wchar_t path[64];
        swprintf(path, 64, L"\\StringFileInfo\\%04x%04x\\%ls", translations->language,
                 translations->codePage, name);
        wchar_t* text = nullptr;
        if (!VerQueryValueW(block_.data(), path, reinterpret_cast<void**>(&text), &length) ||
            text == nullptr)
            return std::wstring(L"(no ") + name + L")";
        return text;
    }

    std::vector<char> block_;
};

TEST_F(VersionInfo, NamesTheProductItsVersionAndCopyright)
{
    const std::string copyright = CopyrightLine(Env("LICENSE"));
    ASSERT_FALSE(copyright.empty()) << "no copyright line in " << Env("LICENSE");
    EXPECT_EQ(Text(L"ProductName"), Wide(Env("PRODUCT")));
    EXPECT_EQ(Text(L"CompanyName"), Wide(Env("VENDOR")));
    EXPECT_EQ(Text(L"FileDescription"), Wide(Env("DESCRIPTION")));
    EXPECT_EQ(Text(L"ProductVersion"), Wide(Env("VERSION")));
    EXPECT_EQ(Text(L"FileVersion"), Wide(Env("VERSION")));
    EXPECT_EQ(Text(L"LegalCopyright"), Wide(copyright));

    // The numbers Explorer sorts by: major.minor.patch.0.
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block_.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    const std::wstring numbers = std::to_wstring(HIWORD(fixed->dwFileVersionMS)) + L"." +
                                 std::to_wstring(LOWORD(fixed->dwFileVersionMS)) + L"." +
                                 std::to_wstring(HIWORD(fixed->dwFileVersionLS)) + L"." +
                                 std::to_wstring(LOWORD(fixed->dwFileVersionLS));
    EXPECT_EQ(numbers, Wide(Env("VERSION")) + L".0");
    EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
    EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
}

} // namespace
