/* Loads the port library afresh in a process of its own and tries to open a line, so a test can
 * play a second program competing for the line.
 * Usage: port_open_probe MODULE DESCRIPTOR. Exit status: 1 opened, 0 refused, 2 unusable. */
#include "portlib/Port.h"

#include <stdio.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

enum
{
    kRefused = 0,
    kOpened = 1,
    kUnusable = 2
};

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: %s MODULE DESCRIPTOR\n", argv[0]);
        return kUnusable;
    }
    HMODULE module = LoadLibraryA(argv[1]);
    if (module == NULL) {
        fprintf(stderr, "cannot load %s: error %lu\n", argv[1], GetLastError());
        return kUnusable;
    }
    /* GetProcAddress's generic result, cast to the entry point's own type as it must be. */
    OPENCOM_PROC open = (OPENCOM_PROC)(void (*)(void))GetProcAddress(module, "OPENCOM");
    CLOSECOM_PROC close = (CLOSECOM_PROC)(void (*)(void))GetProcAddress(module, "CLOSECOM");
    if (open == NULL || close == NULL) {
        fprintf(stderr, "entry points missing\n");
        return kUnusable;
    }
    if (!open(argv[2]))
        return kRefused;
    close();
    return kOpened;
}
