// EndOfReadableMemory.h - bytes that end where readable memory ends (POSIX only): the page after
// them is inaccessible, so a read one byte too far faults at once instead of going unnoticed.
#pragma once

#include <cstddef>

#include <sys/mman.h>
#include <unistd.h>

class EndOfReadableMemory
{
public:
    EndOfReadableMemory() : page_(static_cast<std::size_t>(sysconf(_SC_PAGESIZE)))
    {
        void* mapping =
            mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapping == MAP_FAILED)
            return;
        mapping_ = static_cast<char*>(mapping);
        if (mprotect(mapping_ + page_, page_, PROT_NONE) != 0) {
            munmap(mapping_, 2 * page_);
            mapping_ = nullptr;
        }
    }
    EndOfReadableMemory(const EndOfReadableMemory&) = delete;
    EndOfReadableMemory& operator=(const EndOfReadableMemory&) = delete;
    ~EndOfReadableMemory()
    {
        if (mapping_ != nullptr)
            munmap(mapping_, 2 * page_);
    }

    bool usable() const { return mapping_ != nullptr; }
    // The last `count` readable bytes (at most a page), writable.
    char* last(std::size_t count) const { return mapping_ + page_ - count; }

private:
    std::size_t page_;
    char* mapping_ = nullptr;
};
