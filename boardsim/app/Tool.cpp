/*
 * Turns the tool's state at the board's end into an exit status.
 */
#include "Tool.h"

namespace boardsim {

int EndWithTool(std::optional<StartedTool>& tool)
{
    if (!tool)
        return 0;
    if (tool->WaitEnded({}))
        return tool->ExitCode();
    tool->AskToClose();
    return 0;
}

} // namespace boardsim
