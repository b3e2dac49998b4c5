// The few Windows calls the program makes, under their Windows names.
//
// On Windows these are the system's own. Elsewhere LoadLibraryA and GetProcAddress are a
// shim over the dynamic loader: a name ending in ".dll" is loaded as the same name ending in
// ".so", through the loader's own search (the program's run-time search path, which names
// the program's folder). The current working directory is never searched, so a module
// planted there is not loaded.
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
using HINSTANCE = void*;
using HMODULE = void*;
using LPSTR = char*;
using FARPROC = void (*)();
#define WINAPI

// Returns the module's handle, or nullptr when it cannot be loaded.
HMODULE LoadLibraryA(const char* fileName);
// Returns the address of the named entry point, or nullptr when the module has none.
FARPROC GetProcAddress(HMODULE module, const char* procName);
#endif

// The program's entry, as on Windows; on POSIX the platform's main() calls it.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine, int show);
