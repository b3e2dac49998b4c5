// sim_port_client - the tool's side of the virtual board under Wine: the real Port.dll, loaded
// by path, opens COM1 as the tool does (PORT_COM1 names the line), sets port 0 and queries
// port 2, and prints the reply.
//
// Usage: sim_port_client MODULE VALUE
// Prints the reply as two hex digits on a line of its own and exits 0; on a failing step names
// it on stderr and exits 1.
#include "Frames.h"
#include "portlib/Port.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <windows.h>

namespace {

constexpr int QueryTimeoutMs = 5000;
constexpr int Failed = 1;

int Fail(const char* step)
{
    std::fprintf(stderr, "sim_port_client: %s failed (error %lu)\n", step, ::GetLastError());
    return Failed;
}

template <typename Entry> Entry Find(HMODULE module, const char* name)
{
    return reinterpret_cast<Entry>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("usage: sim_port_client MODULE VALUE\n", stderr);
        return Failed;
    }
    const HMODULE module = ::LoadLibraryA(argv[1]);
    if (module == nullptr)
        return Fail("LoadLibrary");
    const auto open = Find<OPENCOM_PROC>(module, "OPENCOM");
    const auto send = Find<SENDBYTE_PROC>(module, "SENDBYTE");
    const auto read = Find<READBYTE_PROC>(module, "READBYTE");
    const auto timeout = Find<TIMEOUT_PROC>(module, "TIMEOUT");
    const auto close = Find<CLOSECOM_PROC>(module, "CLOSECOM");
    if (!open || !send || !read || !timeout || !close)
        return Fail("GetProcAddress");
    if (!open("COM1:9600,N,8,1"))
        return Fail("OPENCOM");
    for (const int byte : SetPort0Frame(std::uint8_t(std::atoi(argv[2]))))
        if (!send(byte))
            return Fail("SENDBYTE (port 0)");
    timeout(QueryTimeoutMs);
    for (const int byte : ReadPort2Frame())
        if (!send(byte))
            return Fail("SENDBYTE (query)");
    const int reply = read();
    if (reply < 0)
        return Fail("READBYTE");
    close();
    std::printf("%02X\n", reply);
    return 0;
}
