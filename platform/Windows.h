// The few Windows calls the program makes, under their Windows names.
//
// On Windows these are the system's own, but for LoadLibraryA given a bare name: it looks
// where Windows looks (the program's folder, System32, the Windows folder, the folders on
// PATH), never in the current working directory. Elsewhere LoadLibraryA and GetProcAddress
// are a shim over the dynamic loader: a name ending in ".dll" is loaded as the same name
// ending in ".so", through the loader's own search (the program's run-time search path, which
// names the program's folder). Neither searches the current working directory, so a module
// planted there is not loaded.
#pragma once

#ifdef _WIN32
#include <windows.h>

// Returns the module's handle, or nullptr when it cannot be loaded (see win32/Windows_win.cpp).
HMODULE PlatformLoadLibraryA(const char* fileName);
#define LoadLibraryA PlatformLoadLibraryA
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

// The program's entry, as on Windows; elsewhere the window backend's main() calls it.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine, int show);
