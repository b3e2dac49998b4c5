#include "Placement.h"

#include "Forms.h"

#include <algorithm>

namespace boardsim {

const TBounds ToolFrame = {RS232BOARD_TOOL_FRAME};

namespace {

int Overlap(int start, int size, int otherStart, int otherSize)
{
    return std::max(0,
                    std::min(start + size, otherStart + otherSize) - std::max(start, otherStart));
}

} // namespace

TBounds BesideTool(int width, int height, const TBounds& tool, const TBounds& workArea)
{
    const TBounds fittedTool = FittedInWorkArea(tool, workArea);
    const auto at = [&](int left) {
        return FittedInWorkArea({left, fittedTool.Top, width, height}, workArea);
    };
    const TBounds left = at(fittedTool.Left - width);
    const TBounds right = at(fittedTool.Left + fittedTool.Width);
    const auto overlap = [&](const TBounds& board) {
        return Overlap(board.Left, board.Width, fittedTool.Left, fittedTool.Width) *
               Overlap(board.Top, board.Height, fittedTool.Top, fittedTool.Height);
    };
    // Fitting pushes a window that does not fit on one side back over the tool: the side
    // with less overlap wins, the left one when both have none.
    return overlap(right) < overlap(left) ? right : left;
}

} // namespace boardsim
