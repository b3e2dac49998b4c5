// Stands in for rs232board in the tests of StartedTool: reports what reached it and ends as told.
// Everything comes through the environment, since the tool is started without arguments:
//   TOOL_REPORT     where to write every PORT_COM1 ("|" between) and TOOL_MARKER as found
//                   ("-" unset) and its process ID, one a line; the file
//                   appears whole, once the stand-in is ready to be asked to close
//   TOOL_EXIT_CODE  the code to end with (0 without it)
//   TOOL_WAITS      when set, wait until asked to close, which on Linux is SIGTERM's default
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include <unistd.h>

extern char** environ;

namespace {

std::string Variable(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "-";
}

// Every PORT_COM1 of the environment, with '|' between: a second one would be found by some.
std::string Lines()
{
    constexpr std::string_view prefix = "PORT_COM1=";
    std::string lines;
    for (char** entry = environ; *entry != nullptr; ++entry)
        if (std::string_view(*entry).starts_with(prefix))
            lines += (lines.empty() ? "" : "|") + std::string(*entry + prefix.size());
    return lines.empty() ? "-" : lines;
}

} // namespace

int main()
{
    const char* report = std::getenv("TOOL_REPORT");
    if (report == nullptr)
        return 125;
    const std::string part = std::string(report) + ".part";
    {
        std::ofstream file(part, std::ios::binary);
        file << Lines() << '\n' << Variable("TOOL_MARKER") << '\n' << ::getpid() << '\n';
        if (!file.flush())
            return 126;
    }
    if (std::rename(part.c_str(), report) != 0)
        return 126;
    if (std::getenv("TOOL_WAITS") != nullptr)
        for (;;)
            ::pause();
    const char* code = std::getenv("TOOL_EXIT_CODE");
    return code != nullptr ? std::atoi(code) : 0;
}
