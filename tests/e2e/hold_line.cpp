// Another program on the line: opens it through the real port library, says "open" (or
// "refused"), and holds it until its standard input closes.
// Usage: hold_line MODULE DESCRIPTOR
#include "portlib/Port.h"

#include <cstdio>
#include <dlfcn.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s MODULE DESCRIPTOR\n", argv[0]);
        return 2;
    }
    void* module = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    const auto open = module ? reinterpret_cast<OPENCOM_PROC>(::dlsym(module, "OPENCOM")) : nullptr;
    const auto close =
        module ? reinterpret_cast<CLOSECOM_PROC>(::dlsym(module, "CLOSECOM")) : nullptr;
    if (open == nullptr || close == nullptr) {
        std::fprintf(stderr, "%s: no usable port library\n", argv[1]);
        return 2;
    }
    if (open(argv[2]) == 0) {
        std::puts("refused");
        return 1;
    }
    std::puts("open");
    std::fflush(stdout);
    char buffer[64];
    while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    close();
    return 0;
}
