// TerminalRequests.h - every tcsetattr this process makes, as the call asked for it (Linux only).
//
// The recorder is a shared library that the test program links, so it comes before the C library
// in the symbol search: a module loaded later at run time calls it for tcsetattr, and it passes
// each call on unchanged. What a device then keeps is the device's affair; this is what was asked.
#pragma once

#include <filesystem>
#include <vector>

#include <termios.h>

struct TerminalRequest
{
    int fd = -1;
    termios settings{};
    std::filesystem::path caller; // the file of the code that made the call
};

// The calls since the last forgetTerminalRequests(), oldest first.
std::vector<TerminalRequest> terminalRequests();
void forgetTerminalRequests();
