#include "Windows.h"

#include <dlfcn.h>

#include <string>
#include <strings.h>

namespace {

constexpr std::string_view WindowsSuffix = ".dll";
constexpr std::string_view PosixSuffix = ".so";

std::string PosixModuleName(std::string_view name)
{
    std::string mapped(name);
    if (name.size() >= WindowsSuffix.size() &&
        strncasecmp(name.data() + name.size() - WindowsSuffix.size(), WindowsSuffix.data(),
                    WindowsSuffix.size()) == 0) {
        mapped.resize(name.size() - WindowsSuffix.size());
        mapped += PosixSuffix;
    }
    return mapped;
}

} // namespace

HMODULE LoadLibraryA(const char* fileName)
{
    if (fileName == nullptr)
        return nullptr;
    // A bare name goes through the loader's search (LD_LIBRARY_PATH, then this program's
    // RUNPATH, then the system folders); none of these is the working directory.
    return dlopen(PosixModuleName(fileName).c_str(), RTLD_NOW | RTLD_LOCAL);
}

FARPROC GetProcAddress(HMODULE module, const char* procName)
{
    if (module == nullptr || procName == nullptr)
        return nullptr;
    return reinterpret_cast<FARPROC>(dlsym(module, procName));
}
