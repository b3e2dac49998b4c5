// Where the board's window opens beside the tool's, toolkit-free: a table of screens and board
// sizes, and the tool's frame as the build took it from the tool's form description.
#include "FormDescription.h"
#include "Placement.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

TEST(BoardPlacement, BesideTheToolWhereTheScreenAllows)
{
    const TBounds tool = {466, 390, 444, 505};
    struct Row
    {
        const char* what;
        int width;
        int height;
        TBounds workArea;
        TBounds expected;
    };
    const Row rows[] = {
        {"left of the tool", 400, 480, {0, 0, 1920, 1080}, {66, 390, 400, 480}},
        {"too wide for the left: right", 600, 480, {0, 0, 1920, 1080}, {910, 390, 600, 480}},
        {"a panel on the left: right", 400, 480, {100, 0, 1820, 1080}, {910, 390, 400, 480}},
        {"left of the tool, level with it raised to fit",
         360,
         400,
         {0, 0, 1280, 800},
         {106, 295, 360, 400}},
        // Neither side: the left edge overlaps the tool by 229 columns, the right by 325; at
        // the top of the screen the two share 218 rows instead of all 505 of the tool's.
        {"no room: the least overlap", 695, 513, {0, 0, 1280, 800}, {0, 0, 695, 513}},
        {"no room beside it, more below: at the bottom",
         695,
         513,
         {0, 0, 1280, 1400},
         {0, 887, 695, 513}},
        {"taller than the screen: at its top", 300, 900, {0, 0, 1024, 768}, {166, 0, 300, 900}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(boardsim::BesideTool(row.width, row.height, tool, row.workArea), row.expected)
            << row.what;
}

const FormDescription::Property* Find(const FormDescription::Object& form, const char* name)
{
    for (const auto& property : form.properties)
        if (property.name == name)
            return &property;
    return nullptr;
}

TEST(BoardPlacement, TheToolsFrameIsItsFormDescriptions)
{
    std::ifstream file(TOOL_FORM_DESCRIPTION, std::ios::binary);
    ASSERT_TRUE(file) << TOOL_FORM_DESCRIPTION;
    std::ostringstream text;
    text << file.rdbuf();
    const auto form = FormDescription::Read(text.str());
    TBounds stored;
    for (const auto& [name, field] : {std::pair{"Left", &TBounds::Left},
                                      {"Top", &TBounds::Top},
                                      {"Width", &TBounds::Width},
                                      {"Height", &TBounds::Height}}) {
        const auto* property = Find(form, name);
        ASSERT_NE(property, nullptr) << name;
        stored.*field = property->value.integer;
    }
    EXPECT_EQ(boardsim::ToolFrame, stored);
}

} // namespace
