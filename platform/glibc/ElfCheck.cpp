// ElfCheck.cpp - an ELF file's headers read and checked against this program's own, without
// mapping it.
#include "ElfCheck.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>

namespace {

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
        if (dladdr(reinterpret_cast<void*>(&ExamineModule), &info) != 0 && info.dli_fbase)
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

} // namespace

ModuleFile ExamineModule(const std::string& path)
{
    const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return ModuleFile::PassedOver;
    struct stat status
    {};
    ElfW(Ehdr) header{};
    ModuleFile verdict = ModuleFile::Refused;
    if (fstat(file, &status) == 0 && ReadAt(file, &header, sizeof header, 0) &&
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0) {
        const ElfW(Ehdr)& own = OwnHeader();
        if (header.e_ident[EI_CLASS] != own.e_ident[EI_CLASS] || header.e_machine != own.e_machine)
            verdict = ModuleFile::PassedOver; // as a 32-bit module is, beside a 64-bit program
        else if (header.e_phentsize == sizeof(ElfW(Phdr)) &&
                 SegmentsInside(file, header, std::uint64_t(status.st_size)))
            verdict = ModuleFile::Usable;
    }
    close(file);
    return verdict;
}
