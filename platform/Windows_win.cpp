// Windows_win.cpp - the library search every program here runs with on Windows.
//
// LoadLibraryA and GetProcAddress are the system's own. For a bare name such as "Port.dll" the
// system's default search goes on past the program's folder and the system folders to the
// current directory and PATH, so a Port.dll planted in whatever folder the program was started
// from would be loaded in place of a missing one. SetDefaultDllDirectories takes the search
// down to the program's folder and System32, for every later load in the process, including
// those a loaded library makes itself. (SetDllDirectoryA("") would only take out the current
// directory, and Wine does not even honour that.) Every Windows that Qt 6 runs on has it.
//
// Done by a static initializer, so it is in force before any code of the program runs, in the
// program and its tests alike, and no start-up code has to remember it. The build links this
// file into every program that uses the loader, not through an archive, where nothing would
// pull it in.
#include "Windows.h"

namespace {

[[maybe_unused]] const bool safeLibrarySearch =
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);

} // namespace
