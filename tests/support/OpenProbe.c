/* Loads the port library afresh in a process of its own and tries to open a line, so a test can
 * play a second program competing for the line. Written in C, so it also proves Port.h is C.
 * Usage: port_open_probe MODULE DESCRIPTOR. Exit status: 1 opened, 0 refused, 2 unusable. */
#include "portlib/Port.h"

#include <stdio.h>

enum
{
    kRefused = 0,
    kOpened = 1,
    kUnusable = 2
};

/* The loader calls as the program makes them; C cannot use the platform layer's C++ shim, so
 * on POSIX they are the dynamic loader's own. */
#ifdef _WIN32
#include <windows.h>

typedef void (*Entry)(void);

static void* load(const char* path)
{
    return LoadLibraryA(path);
}

static Entry find(void* module, const char* name)
{
    /* GetProcAddress's generic result, cast to the entry point's own type as it must be. */
    return (Entry)GetProcAddress((HMODULE)module, name);
}

static void reportLoadFailure(const char* path)
{
    fprintf(stderr, "cannot load %s: error %lu\n", path, GetLastError());
}
#else
#include <dlfcn.h>

typedef void (*Entry)(void);

static void* load(const char* path)
{
    return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}

static Entry find(void* module, const char* name)
{
    return (Entry)dlsym(module, name);
}

static void reportLoadFailure(const char* path)
{
    fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
}
#endif

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: %s MODULE DESCRIPTOR\n", argv[0]);
        return kUnusable;
    }
    void* module = load(argv[1]);
    if (module == NULL) {
        reportLoadFailure(argv[1]);
        return kUnusable;
    }
    OPENCOM_PROC open = (OPENCOM_PROC)find(module, "OPENCOM");
    CLOSECOM_PROC close = (CLOSECOM_PROC)find(module, "CLOSECOM");
    if (open == NULL || close == NULL) {
        fprintf(stderr, "entry points missing\n");
        return kUnusable;
    }
    if (!open(argv[2]))
        return kRefused;
    close();
    return kOpened;
}
