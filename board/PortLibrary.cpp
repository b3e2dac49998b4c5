/*
 * Loads the port DLL and looks up its entry points by name into a local table, which replaces the
 * global one only when all five are found.
 */
#include "PortLibrary.h"

TPortLibrary PortLibrary;

namespace {

template <class Proc> bool Resolve(HMODULE module, const char* name, Proc& entry)
{
    entry = reinterpret_cast<Proc>(GetProcAddress(module, name));
    return entry != nullptr;
}

} // namespace

bool LoadPortLibrary()
{
    PortLibrary.Handle = LoadLibraryA(PortLibraryName);
    if (PortLibrary.Handle == nullptr)
        return false;

    TPortLibrary resolved{PortLibrary.Handle};
    // The chain stops at the first missing name, so resolved may be half filled when it is
    // discarded.
    if (!(Resolve(resolved.Handle, "OPENCOM", resolved.OPENCOM) &&
          Resolve(resolved.Handle, "READBYTE", resolved.READBYTE) &&
          Resolve(resolved.Handle, "SENDBYTE", resolved.SENDBYTE) &&
          Resolve(resolved.Handle, "CLOSECOM", resolved.CLOSECOM) &&
          Resolve(resolved.Handle, "TIMEOUT", resolved.TIMEOUT)))
        return false;
    PortLibrary = resolved;
    return true;
}
