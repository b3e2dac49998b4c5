// The binding of the port library: loaded by name at each open attempt, never unloaded.
#pragma once

#include "Windows.h"
#include "portlib/Port.h"

// The line the program speaks on: COM1, 9600 baud, no parity, 8 data bits, 1 stop bit.
inline constexpr char LineDescriptor[] = "COM1:9600,N,8,1";

inline constexpr char PortLibraryName[] = "Port.dll";

struct TPortLibrary
{
    // Of the last load attempt: empty when the library could not be loaded; the library's own
    // when it loaded but lacks an entry point (it stays loaded, as every library here does).
    HMODULE Handle = nullptr;
    OPENCOM_PROC OPENCOM = nullptr;
    READBYTE_PROC READBYTE = nullptr;
    SENDBYTE_PROC SENDBYTE = nullptr;
    CLOSECOM_PROC CLOSECOM = nullptr;
    TIMEOUT_PROC TIMEOUT = nullptr;
};

extern TPortLibrary PortLibrary;

// Loads the port library and resolves its five entry points. Returns false, keeping the
// entry points of an earlier load, when the library cannot be loaded or lacks any of them:
// nothing is ever called through an empty entry point.
bool LoadPortLibrary();
