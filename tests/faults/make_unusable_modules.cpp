// Makes files named like the port library that no loader can use, each in a folder of its own
// under OUT: garbage, an empty file, the real module cut short inside its ELF header and inside
// its loaded part, and the real module marked as built for another processor.
// Usage: make_unusable_modules MODULE OUT
#include <elf.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

bool write(const fs::path& folder, const std::vector<char>& bytes)
{
    std::error_code error;
    fs::create_directories(folder, error);
    std::ofstream out(folder / "Port.so", std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return out.good();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s MODULE OUT\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<char> module{std::istreambuf_iterator<char>(in), {}};
    if (module.size() < sizeof(Elf64_Ehdr) || std::memcmp(module.data(), ELFMAG, SELFMAG) != 0) {
        std::fprintf(stderr, "%s is not an ELF file\n", argv[1]);
        return 1;
    }
    const fs::path out = argv[2];

    const std::string text =
        "Port library, version 1\nOPENCOM READBYTE SENDBYTE CLOSECOM TIMEOUT\n";
    // The module was built for this machine, so its header is in this machine's byte order;
    // e_machine sits at the same offset in 32- and 64-bit headers.
    std::vector<char> foreign = module;
    const auto at = offsetof(Elf64_Ehdr, e_machine);
    Elf64_Half machine = 0;
    std::memcpy(&machine, module.data() + at, sizeof machine);
    const Elf64_Half other = machine == EM_AARCH64 ? EM_X86_64 : EM_AARCH64;
    std::memcpy(foreign.data() + at, &other, sizeof other);

    // Cut inside what the loader maps; debug sections past it would be no loss.
    std::size_t mapped = 0;
    if (module[EI_CLASS] == ELFCLASS64) {
        Elf64_Ehdr header{};
        std::memcpy(&header, module.data(), sizeof header);
        for (int i = 0; i < header.e_phnum; ++i) {
            Elf64_Phdr segment{};
            const std::size_t at = header.e_phoff + std::size_t(i) * header.e_phentsize;
            if (at + sizeof segment > module.size())
                break;
            std::memcpy(&segment, module.data() + at, sizeof segment);
            if (segment.p_type == PT_LOAD)
                mapped = std::max<std::size_t>(mapped, segment.p_offset + segment.p_filesz);
        }
    }
    const std::size_t cut = std::min(mapped > 0 ? mapped / 2 : module.size() / 2, module.size());

    const bool ok = write(out / "garbage", {text.begin(), text.end()}) &&
                    write(out / "empty", {}) &&
                    write(out / "truncated-header", {module.begin(), module.begin() + 32}) &&
                    write(out / "truncated-mapped", {module.begin(), module.begin() + long(cut)}) &&
                    write(out / "foreign-machine", foreign);
    return ok ? 0 : 1;
}
