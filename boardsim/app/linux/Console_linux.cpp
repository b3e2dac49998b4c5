#include "Console.h"

namespace boardsim {

void UseStartingConsole() {}

void KeepConsoleForQuit() {}

} // namespace boardsim
