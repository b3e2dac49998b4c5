/*
 * Writes failures to stderr; the two console steps have nothing to do here.
 */
#include "Console.h"

#include <cstdio>

namespace boardsim {

void UseStartingConsole() {}

void KeepConsoleForQuit() {}

void SayFailure(const std::string& text)
{
    std::fprintf(stderr, "rs232board-sim: %s\n", text.c_str());
}

} // namespace boardsim
