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
    const auto overlap = [&](const TBounds& board) {
        return Overlap(board.Left, board.Width, fittedTool.Left, fittedTool.Width) *
               Overlap(board.Top, board.Height, fittedTool.Top, fittedTool.Height);
    };
    // Left, then right, level with the tool; where neither is clear of it, the same sides at
    // the work area's top and bottom, so less of each window hides the other. Fitting pushes a
    // window that does not fit on one side back over the tool; the first with least overlap wins.
    TBounds best{};
    long bestOverlap = -1;
    for (const int top : {fittedTool.Top, workArea.Top, workArea.Top + workArea.Height - height}) {
        for (const int left : {fittedTool.Left - width, fittedTool.Left + fittedTool.Width}) {
            const TBounds board = FittedInWorkArea({left, top, width, height}, workArea);
            const long covered = overlap(board);
            if (bestOverlap < 0 || covered < bestOverlap) {
                best = board;
                bestOverlap = covered;
            }
        }
        if (bestOverlap == 0)
            break;
    }
    return best;
}

} // namespace boardsim
