#include "Console.h"

namespace boardsim {

void UseStartingConsole() {}

} // namespace boardsim
