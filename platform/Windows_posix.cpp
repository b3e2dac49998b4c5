#include "Windows.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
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

bool ReadAt(int file, void* into, std::size_t length, off_t at)
{
    return pread(file, into, length, at) == ssize_t(length);
}

// This program's own ELF header, as mapped: the class and machine a module must have.
const ElfW(Ehdr) & OwnHeader()
{
    static const ElfW(Ehdr) header = [] {
        ElfW(Ehdr) own{};
        Dl_info info{};
        if (dladdr(reinterpret_cast<void*>(&LoadLibraryA), &info) != 0 && info.dli_fbase)
            std::memcpy(&own, info.dli_fbase, sizeof own);
        return own;
    }();
    return header;
}

// Whether the program headers and every segment the loader maps lie inside the file.
bool SegmentsInside(int file, const ElfW(Ehdr) & header, std::uint64_t fileSize)
{
    const std::uint64_t tableSize = std::uint64_t(header.e_phnum) * sizeof(ElfW(Phdr));
    if (header.e_phnum == 0 || header.e_phoff > fileSize || tableSize > fileSize - header.e_phoff)
        return false;
    const auto segments = std::make_unique<ElfW(Phdr)[]>(header.e_phnum);
    if (!ReadAt(file, segments.get(), tableSize, off_t(header.e_phoff)))
        return false;
    for (int i = 0; i < header.e_phnum; ++i) {
        const ElfW(Phdr)& segment = segments[i];
        if (segment.p_type == PT_LOAD &&
            (segment.p_offset > fileSize || segment.p_filesz > fileSize - segment.p_offset))
            return false;
    }
    return true;
}

enum class Candidate
{
    PassedOver, // the loader goes on to the next folder
    Refused,
    Usable,
};

// What the loader would make of the file. It maps a file cut short inside its loaded part
// without checking its length, and the process dies of SIGBUS on the first page past the end:
// such a file is refused here. The rest of what can be wrong the loader reports itself.
Candidate Examine(const std::string& path)
{
    const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return Candidate::PassedOver;
    struct stat status
    {};
    ElfW(Ehdr) header{};
    Candidate verdict = Candidate::Refused;
    if (fstat(file, &status) == 0 && ReadAt(file, &header, sizeof header, 0) &&
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0) {
        const ElfW(Ehdr)& own = OwnHeader();
        if (header.e_ident[EI_CLASS] != own.e_ident[EI_CLASS] || header.e_machine != own.e_machine)
            verdict = Candidate::PassedOver; // as a 32-bit module is, beside a 64-bit program
        else if (header.e_phentsize == sizeof(ElfW(Phdr)) &&
                 SegmentsInside(file, header, std::uint64_t(status.st_size)))
            verdict = Candidate::Usable;
    }
    close(file);
    return verdict;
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
                const Candidate candidate = Examine(path);
                if (candidate == Candidate::PassedOver)
                    continue;
                if (candidate == Candidate::Usable)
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
    else if (Examine(name) == Candidate::Usable)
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
