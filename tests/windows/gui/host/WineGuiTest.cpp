// The window under Wine, clicked through from outside: the shared table of behaviours, and what
// only the native window has (its outer size and place as stored, Wine's frame drawn round it).
#include "WineDriver.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

using behaviours::Behaviour;
using winegui::WineDriver;

class WineWindow : public testing::TestWithParam<Behaviour>
{};

TEST_P(WineWindow, Behaves)
{
    WineDriver driver;
    ASSERT_TRUE(driver.Start(GetParam().setup)) << driver.Error();
    GetParam().run(driver);
    EXPECT_EQ(driver.Error(), "");
}

INSTANTIATE_TEST_SUITE_P(Table, WineWindow, testing::ValuesIn(behaviours::Table()),
                         behaviours::CaseName<testing::TestParamInfo<Behaviour>>);

// The stored Left/Top/Width/Height are the outer rectangle, frame and title bar included: at
// 96 dpi the window stands exactly there.
TEST(NativeWindow, OuterRectangleAsStored)
{
    WineDriver driver;
    ASSERT_TRUE(driver.Start({})) << driver.Error();
    const auto outer = driver.FormOnScreen();
    ASSERT_TRUE(outer) << driver.Error();
    EXPECT_EQ(*outer, winegui::StoredFormRect());
}

} // namespace

namespace behaviours {
// A case by its name in GoogleTest's messages.
void PrintTo(const Behaviour& behaviour, std::ostream* out)
{
    *out << behaviour.name;
}
} // namespace behaviours
