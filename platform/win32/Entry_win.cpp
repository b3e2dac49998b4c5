// The program's entry on Windows is its own WinMain, called by the system. The application
// object exists before it, as the platform's own does; the command line reaches only the
// window toolkit.
#include "Forms.h"

#include <cstdlib>

namespace {

TApplication application(__argc, __argv);

const bool installed = [] {
    Application = &application;
    return true;
}();

} // namespace
