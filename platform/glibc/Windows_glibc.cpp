// Windows_glibc.cpp - LoadLibraryA and GetProcAddress over glibc's dynamic loader: its own
// search path (dlinfo) for a bare name, and the file found there checked (ElfCheck) before it is
// mapped.
#include "ElfCheck.h"
#include "Windows.h"

#include <dlfcn.h>
#include <link.h>

#include <memory>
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

// The file the loader would take for a bare name, examined: the first one it would not pass
// over in its search folders (the library path, this program's RUNPATH with $ORIGIN expanded,
// the system folders). Empty when none is there or the one found is refused. Relative folders
// are passed over: they would be read against the working directory.
std::string LoaderChoice(const std::string& name)
{
    void* program = dlopen(nullptr, RTLD_NOW);
    if (program == nullptr)
        return {};
    Dl_serinfo size{};
    std::string chosen;
    if (dlinfo(program, RTLD_DI_SERINFOSIZE, &size) == 0) {
        // Dl_serinfo ends in pointers into the same buffer: it must be aligned for them.
        const auto buffer = std::make_unique<Dl_serpath[]>(size.dls_size / sizeof(Dl_serpath) + 1);
        auto* info = reinterpret_cast<Dl_serinfo*>(buffer.get());
        if (dlinfo(program, RTLD_DI_SERINFOSIZE, info) == 0 &&
            dlinfo(program, RTLD_DI_SERINFO, info) == 0)
            for (unsigned i = 0; i < info->dls_cnt; ++i) {
                const char* folder = info->dls_serpath[i].dls_name;
                if (folder[0] != '/')
                    continue;
                std::string path = std::string(folder) + '/' + name;
                const ModuleFile candidate = ExamineModule(path);
                if (candidate == ModuleFile::PassedOver)
                    continue;
                if (candidate == ModuleFile::Usable)
                    chosen = std::move(path);
                break;
            }
    }
    dlclose(program);
    return chosen;
}

} // namespace

HMODULE LoadLibraryA(const char* fileName)
{
    if (fileName == nullptr)
        return nullptr;
    // A bare name is looked up in the loader's own search, never in the working directory,
    // and the exact file examined there is the one loaded.
    const std::string name = PosixModuleName(fileName);
    std::string path;
    if (name.find('/') == std::string::npos)
        path = LoaderChoice(name);
    else if (ExamineModule(name) == ModuleFile::Usable)
        path = name;
    if (path.empty())
        return nullptr;
    return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

FARPROC GetProcAddress(HMODULE module, const char* procName)
{
    if (module == nullptr || procName == nullptr)
        return nullptr;
    return reinterpret_cast<FARPROC>(dlsym(module, procName));
}
