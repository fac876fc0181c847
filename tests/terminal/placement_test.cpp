// Tests of the terminal picture's placement rules: where the DOS screen and
// the mouse-keys hint go on terminals of every shape.
#include <gtest/gtest.h>

#include "platform/frontend/terminal_mouse_keys.h"
#include "platform/frontend/terminal_placement.h"

namespace platform {
namespace {

TEST(ScreenPlacement, Table) {
    struct Row {
        int rows, columns;
        ScreenPlacement expected;
    };
    const Row table[] = {
        {25, 80, {true, 0, 0, 25}}, {24, 80, {true, 0, 0, 24}},    {30, 100, {true, 2, 10, 25}},
        {26, 81, {true, 0, 0, 25}}, {50, 200, {true, 12, 60, 25}}, {24, 120, {true, 0, 20, 24}},
        {23, 80, {false, 0, 0, 0}}, {25, 79, {false, 0, 0, 0}},
    };
    for (const Row& row : table) {
        EXPECT_EQ(placeScreen(row.rows, row.columns), row.expected)
            << row.columns << " x " << row.rows;
    }
}

TEST(HintPlacement, Table) {
    struct Row {
        int rows, columns;
        HintPlacement expected;
    };
    const std::size_t length = MouseKeys::hint.size();
    ASSERT_EQ(length, 20u);
    const Row table[] = {
        // exactly the DOS screen: over the right end of the bottom row shown
        {25, 80, {true, true, 24, 60}},
        {24, 80, {true, true, 23, 60}},
        // a row to spare: below the screen, right-aligned with it
        {30, 100, {true, false, 27, 70}},
        {26, 80, {true, false, 25, 60}},
        {24 + 3, 81, {true, false, 26, 60}},
        // columns to spare: right of the bottom row, with a gap when there is room
        {24, 120, {true, false, 23, 100}},
        {25, 121, {true, false, 24, 101}},
        // too few columns to spare for the whole hint: overlay
        {25, 90, {true, true, 24, 65}},
        {24, 118, {true, true, 23, 79}},
        // no screen shown, no hint
        {23, 80, {false, false, 0, 0}},
        {25, 79, {false, false, 0, 0}},
    };
    for (const Row& row : table) {
        EXPECT_EQ(placeHint(placeScreen(row.rows, row.columns), row.rows, row.columns, length),
                  row.expected)
            << row.columns << " x " << row.rows;
    }
}

}  // namespace
}  // namespace platform
