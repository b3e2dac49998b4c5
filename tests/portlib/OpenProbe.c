/* Loads the port library afresh in a process of its own and tries to open a line, so a test can
 * play a second program competing for the line.
 * Usage: port_open_probe MODULE DESCRIPTOR. Exit status: 1 opened, 0 refused, 2 unusable. */
#include "portlib/Port.h"

#include <dlfcn.h>
#include <stdio.h>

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
    void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (module == NULL) {
        fprintf(stderr, "%s\n", dlerror());
        return kUnusable;
    }
    OPENCOM_PROC open = (OPENCOM_PROC)dlsym(module, "OPENCOM");
    CLOSECOM_PROC close = (CLOSECOM_PROC)dlsym(module, "CLOSECOM");
    if (open == NULL || close == NULL) {
        fprintf(stderr, "entry points missing\n");
        return kUnusable;
    }
    if (!open(argv[2]))
        return kRefused;
    close();
    return kOpened;
}
