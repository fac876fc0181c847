// Tests of the terminal front end's colour rule.
#include <gtest/gtest.h>

#include "platform/frontend/terminal_input.h"

namespace platform {
namespace {

// Maps DOS colours 0 to 15 to what a terminal with the given number of colours can show. DOS has
// blue as 1 and red as 4, ANSI the reverse, so 6 (red and green) becomes 3. Colour 14 is 8 + 6:
// with 16 colours it becomes 8 + 3 = 11, with 8 colours it is 3 and bold stands in for the bright
// bit.
TEST(TerminalColor, Table) {
    struct Row {
        int dos, colors;
        TerminalColor expected;
    };
    const Row rows[] = {
        // 256 colours: fixed entries near the VGA palette
        {0, 256, {16, false}},
        {1, 256, {19, false}},
        {4, 256, {124, false}},
        {6, 256, {130, false}},
        {7, 256, {248, false}},
        {8, 256, {240, false}},
        {14, 256, {227, false}},
        {15, 256, {231, false}},
        // 16 colours: ANSI order, DOS blue/red and cyan/brown swapped
        {1, 16, {4, false}},
        {3, 16, {6, false}},
        {4, 16, {1, false}},
        {6, 16, {3, false}},
        {9, 16, {12, false}},
        {12, 16, {9, false}},
        {14, 16, {11, false}},
        {15, 16, {15, false}},
        // 8 colours: bold for the bright half
        {1, 8, {4, false}},
        {9, 8, {4, true}},
        {14, 8, {3, true}},
        {7, 8, {7, false}},
        {8, 8, {0, true}},
    };
    for (const Row& row : rows) {
        const TerminalColor got = terminalColor(row.dos, row.colors);
        // Index and bold are compared separately so that a failure tells which of the two is
        // wrong.
        EXPECT_EQ(got.index, row.expected.index) << row.dos << " on " << row.colors;
        EXPECT_EQ(got.bold, row.expected.bold) << row.dos << " on " << row.colors;
    }
}

}  // namespace
}  // namespace platform
