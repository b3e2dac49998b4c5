// FailedCall.h - one call into the module as a failure table sees it: what it returned, what it
// left in errno, and what it wrote to standard error (the PORT_DEBUG line).
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>

#include <unistd.h>

// One call into the module, with what it returned, left in errno and wrote to standard error.
struct Observed
{
    int result = 0;
    int error = 0;
    std::string written;
};

inline Observed observe(const std::function<int()>& call)
{
    Observed seen;
    std::fflush(stderr);
    std::FILE* capture = std::tmpfile();
    const int saved = dup(STDERR_FILENO);
    if (capture == nullptr || saved < 0 || dup2(fileno(capture), STDERR_FILENO) < 0) {
        ADD_FAILURE() << "cannot capture standard error";
        return seen;
    }
    errno = 0;
    seen.result = call();
    seen.error = errno;
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);

    std::rewind(capture);
    char buffer[256];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, capture)) > 0)
        seen.written.append(buffer, got);
    std::fclose(capture);
    return seen;
}
