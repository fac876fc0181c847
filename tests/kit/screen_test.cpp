// Tests of the screen drawing kit: retrace counting, framed boxes, the zoom of
// openWindow, the desktop, the clear screen and the closing wipe.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/machine/video.h"
#include "screen/screen.h"
#include "tests/kit/kit_fixture.h"

namespace {

using kit_test::KitRun;
using kit_test::lines;
using kit_test::pictureChars;
using kit_test::pictureColors;
using platform::makeAttribute;

// Attribute the legends map to '.', so a cell with this colour counts as one the drawing left
// alone.
const std::uint8_t untouched = makeAttribute(7, 0);
// Dark grey on light grey. The box tests also expect these two colours to be still active when
// drawing ends.
const std::uint8_t shadow = makeAttribute(8, 7);

TEST(RoundHalfEven, HalvesGoToTheEvenNeighbour) {
    // Only exact halves show the rule: 2.5 goes down to 2 while 3.5 goes up to 4, and -1.5 goes to
    // -2 while -0.5 goes to 0. Rounding halves up would fail on 2.5, and truncation would fail on
    // 2.6. The remaining values check that anything else goes to the nearest integer, on both
    // sides of zero.
    const std::pair<double, int> cases[] = {{2.5, 2},   {3.5, 4},   {4.5, 4},   {-0.5, 0},
                                            {-1.5, -2}, {34.5, 34}, {35.5, 36}, {2.4, 2},
                                            {2.6, 3},   {7.0, 7},   {-2.6, -3}};
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(screen::roundHalfEven(value), expected) << value;
    }
}

// The front end records one frame per retrace, so the frame count measures the wait. The list is
// never reset within a run, which is why the second call brings it to 4, not 1.
TEST(WaitRetraces, CountsOneRetraceEndPerCount) {
    KitRun run;
    screen::waitRetraces(run.screen, 3);
    EXPECT_EQ(run.frontEnd.frames.size(), 3u);
    screen::waitRetraces(run.screen, 1);
    EXPECT_EQ(run.frontEnd.frames.size(), 4u);
}

TEST(WaitRetraces, ZeroOrLessReadsNoPort) {
    // Each count gets its own run so that polls and clock start from zero. A count that is not
    // positive must return without touching the status port or letting time pass; -32768 would
    // show a loop that counts down past zero.
    for (int count : {0, -1, -32768}) {
        KitRun run;
        screen::waitRetraces(run.screen, count);
        EXPECT_EQ(run.frontEnd.statusPolls, 0) << count;
        EXPECT_EQ(run.frontEnd.now(), 0u) << count;
    }
}

// Picture of rows 14 to 22 and columns 9 to 63 around a box with corners (15, 10) and (20, 60), so
// a one-cell margin is checked as well. The shadow lies two columns to the right (61 and 62) and
// one row below (21). It starts one row under the top edge and two columns in from the left edge,
// at column 12.
const std::vector<std::string> wideBoxChars = {
    ".......................................................",
    ".┌─────────────────────────────────────────────────┐...",
    ".│                                                 │▒▒.",
    ".│                                                 │▒▒.",
    ".│                                                 │▒▒.",
    ".│                                                 │▒▒.",
    ".└─────────────────────────────────────────────────┘▒▒.",
    "...▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒.",
    ".......................................................",
};
// d dark border and interior, l light border, s shadow, . untouched.
const std::vector<std::string> wideBoxColors = {
    ".......................................................",
    ".ddddddddddddddddddddddddddddddddddddddddddddddddddl...",
    ".ddddddddddddddddddddddddddddddddddddddddddddddddddlss.",
    ".ddddddddddddddddddddddddddddddddddddddddddddddddddlss.",
    ".ddddddddddddddddddddddddddddddddddddddddddddddddddlss.",
    ".ddddddddddddddddddddddddddddddddddddddddddddddddddlss.",
    ".dllllllllllllllllllllllllllllllllllllllllllllllllllss.",
    "...sssssssssssssssssssssssssssssssssssssssssssssssssss.",
    ".......................................................",
};

// The two tones give a raised look: left side and top edge are dark, right side and bottom edge
// are light. At the shared corners, top right is light and bottom left is dark.
TEST(DrawFramedBox, TwoToneBorderAndShadowPerBackground) {
    struct Case {
        int background;
        int dark;
        int light;
    };
    // The border colours depend on the background: 1 takes 9 and 11, while 3 and 4 both take 0 and
    // 15.
    const Case cases[] = {{1, 9, 11}, {3, 0, 15}, {4, 0, 15}};
    for (const Case& c : cases) {
        KitRun run;
        // The page is filled first so that a cell written by mistake, even with a blank, differs
        // from the expected dot.
        run.fillWithDots();
        screen::drawFramedBox(run.screen, 15, 10, 20, 60, c.background);
        const platform::Page& page = run.machine.video().page(0);
        const kit_test::Legend legend = {{'d', makeAttribute(c.dark, c.background)},
                                         {'l', makeAttribute(c.light, c.background)},
                                         {'s', shadow},
                                         {'.', untouched}};
        EXPECT_EQ(pictureChars(page, 14, 9, 9, 55), lines(wideBoxChars)) << c.background;
        EXPECT_EQ(pictureColors(page, 14, 9, 9, 55, legend), lines(wideBoxColors)) << c.background;
        // The drawing does not restore the colours it found. The shadow's colours stay set, so a
        // caller that prints afterwards has to choose its own.
        EXPECT_EQ(run.machine.video().foreground(), 8);
        EXPECT_EQ(run.machine.video().background(), 7);
        // A box alone never waits for a retrace; pacing belongs to openWindow.
        EXPECT_EQ(run.frontEnd.statusPolls, 0);
    }
}

// Parts outside the 80 by 25 page must be dropped cell by cell, without wrapping to the next row
// and without scrolling.
TEST(DrawFramedBox, ClippedAtTheScreenEdges) {
    KitRun run;
    run.fillWithDots();
    // Reaches past column 80, below row 25 and left of column 1.
    screen::drawFramedBox(run.screen, 23, 76, 26, 80, 4);
    // Left edge -2 puts the left border off the page, so columns 1 to 3 show only the top and
    // bottom lines, the interior and the right side. The shadow row would start at column 0 and
    // therefore fills columns 1 to 5.
    screen::drawFramedBox(run.screen, 2, -2, 4, 3, 1);
    const platform::Page& page = run.machine.video().page(0);
    const std::string leftBox = lines({
        "......",
        "──┐...",
        "  │▒▒.",
        "──┘▒▒.",
        "▒▒▒▒▒.",
    });
    // Bottom edge 26 and the shadow to the right of column 80 are both cut off, leaving the top
    // edge on row 23 and two rows of sides.
    const std::string bottomRightBox = lines({
        "......",
        ".┌───┐",
        ".│   │",
        ".│   │",
    });
    EXPECT_EQ(pictureChars(page, 1, 1, 5, 6), leftBox);
    EXPECT_EQ(pictureChars(page, 22, 75, 4, 6), bottomRightBox);
    // Nothing scrolled: the rows between the two boxes are as they were.
    for (int row = 6; row <= 22; ++row) {
        // pictureChars ends each row with a line break, hence the one added here.
        EXPECT_EQ(pictureChars(page, row, 1, 1, 80), std::string(80, '.') + "\n") << row;
    }
}

// The box each recorded frame shows: the corners ┌ and ┘ present on the page.
struct BoxSpan {
    // Rows and columns count from 1, so a 0 left in place means that the corner was not found.
    int top = 0, left = 0, bottom = 0, right = 0;
    bool operator==(const BoxSpan&) const = default;
};

// Boxes are compared as text so that a failing list shows readable positions instead of raw bytes.
std::string describe(const BoxSpan& box) {
    char text[64];
    std::snprintf(text, sizeof text, "rows %d-%d columns %d-%d", box.top, box.bottom, box.left,
                  box.right);
    return text;
}

// Turns each recorded page into the span of its box, giving the zoom as a list of steps. The whole
// page is scanned and a later corner replaces an earlier one, so a ┌ left over inside a larger box
// would be reported as a wrong top left corner.
std::vector<std::string> framesAsBoxes(const std::vector<platform::Page>& frames) {
    std::vector<std::string> boxes;
    for (const platform::Page& page : frames) {
        BoxSpan box;
        for (int row = 1; row <= platform::screenRows; ++row) {
            for (int column = 1; column <= platform::screenColumns; ++column) {
                const std::uint8_t character = kit_test::cellAt(page, row, column).character;
                // 0xDA and 0xD9 are ┌ and ┘ in the PC character set; these two opposite corners
                // are enough to fix the box.
                if (character == 0xDA) {
                    box.top = row;
                    box.left = column;
                } else if (character == 0xD9) {
                    box.bottom = row;
                    box.right = column;
                }
            }
        }
        boxes.push_back(describe(box));
    }
    return boxes;
}

// The width gives the number of steps: hw starts at (60 - 10) / 2 - 1 = 24 and runs down to 0,
// which makes 25 frames. The columns open by one on each side per step, from 34-36 to 10-60, while
// the rows follow in proportion.
TEST(OpenWindow, GrowsFromTheCentreOneStepPerRetrace) {
    KitRun run;
    run.fillWithDots();
    screen::openWindow(run.screen, 5, 10, 17, 60, 3);
    // Rows per step, from hw = 24 down to 0 (ratio 0.24).
    const int tops[] = {10, 10, 10, 10, 9, 9, 9, 9, 8, 8, 8, 8, 7,
                        7,  7,  7,  6,  6, 6, 6, 5, 5, 5, 5, 5};
    const int bottoms[] = {11, 11, 11, 11, 12, 12, 12, 12, 13, 13, 13, 13, 14,
                           14, 14, 14, 15, 15, 15, 15, 16, 16, 16, 16, 17};
    std::vector<std::string> expected;
    for (int step = 0; step < 25; ++step) {
        expected.push_back(describe({tops[step], 34 - step, bottoms[step], 36 + step}));
    }
    // Comparing whole lists also checks the number of frames, so a step without its retrace or an
    // extra wait fails here.
    EXPECT_EQ(framesAsBoxes(run.frontEnd.frames), expected);

    // No trace of a smaller step remains: the page is that of the final box alone.
    KitRun single;
    single.fillWithDots();
    screen::drawFramedBox(single.screen, 5, 10, 17, 60, 3);
    // pageDifference gives an empty text when both pages agree. Shadows of the smaller steps would
    // show up here, which the corner search cannot see.
    EXPECT_EQ(kit_test::pageDifference(run.machine.video().page(0), single.machine.video().page(0)),
              "");
    EXPECT_EQ(run.machine.video().foreground(), 8);
    EXPECT_EQ(run.machine.video().background(), 7);
}

// With a ratio of 2 / 58 the row offset stays below 1 for every hw from 28 down to 1. The top
// therefore stays at 5, and the bottom, between 6 and 7, is cut to 6 until hw reaches 0.
TEST(OpenWindow, FlatWindowKeepsItsTopRowAndGrowsOnlyAtTheEnd) {
    KitRun run;
    run.fillWithDots();
    screen::openWindow(run.screen, 5, 10, 7, 68, 3);
    std::vector<std::string> expected;
    for (int i = 28; i >= 1; --i) {
        expected.push_back(describe({5, 10 + i, 6, 68 - i}));
    }
    expected.push_back(describe({5, 10, 7, 68}));
    EXPECT_EQ(framesAsBoxes(run.frontEnd.frames), expected);
}

TEST(OpenWindow, NarrowWindowsAppearAtOnceWithOneRetrace) {
    // right - left of 3 and 2 (hw = 0), and below 2, where a zoom is undefined.
    struct Case {
        int top, left, bottom, right;
    };
    // The first five give hw values of 0, 0, -1, -1 and -3. The last has its top below its bottom
    // but is wide enough to zoom, with hw = 4.
    const Case cases[] = {{5, 10, 12, 13}, {5, 10, 12, 12}, {5, 10, 12, 11},
                          {5, 10, 12, 10}, {5, 10, 12, 5},  {12, 10, 5, 20}};
    for (const Case& c : cases) {
        KitRun run;
        run.fillWithDots();
        screen::openWindow(run.screen, c.top, c.left, c.bottom, c.right, 3);
        KitRun single;
        single.fillWithDots();
        screen::drawFramedBox(single.screen, c.top, c.left, c.bottom, c.right, 3);
        // Same hw as in the zoom. Where it is positive the frame count is not checked, only the
        // final page.
        const bool zooms = (c.right - c.left) / 2 - 1 > 0;
        if (!zooms) {
            EXPECT_EQ(run.frontEnd.frames.size(), 1u) << c.left << "-" << c.right;
        }
        EXPECT_EQ(
            kit_test::pageDifference(run.machine.video().page(0), single.machine.video().page(0)),
            "")
            << c.left << "-" << c.right;
    }
}

const std::string titleRowChars = "▀▀▀▀ VELOR v3.00 Setup ▀▀▀▀\n";
// Four bar cells, 19 cells of title including the blank on each side, and four bar cells: 27 in
// all, which fills columns 54 to 80.
const std::string titleRowColors = std::string(4, 'b') + std::string(19, 't') + "bbbb\n";

// Row 1 belongs to the title bar whatever range is given, so the background can cover rows 2 to 25
// at most. Rows outside the range must keep their dots.
TEST(PaintDesktop, PaintsOnlyTheGivenRowsAndAlwaysTheTitleBar) {
    struct Case {
        int firstRow, lastRow;
        int paintedFrom, paintedTo;  // rows that get the background
    };
    // A painted range whose start exceeds its end means no row at all: 1-1 covers only the title
    // row, and 20-10 is reversed. The range -5 to 40 is cut to 2 to 25.
    const Case cases[] = {{1, 1, 2, 1},     {16, 18, 16, 18}, {1, 25, 2, 25},  {2, 2, 2, 2},
                          {20, 10, 20, 10}, {-5, 40, 2, 25},  {25, 25, 25, 25}};
    const kit_test::Legend legend = {{'b', makeAttribute(1, 0)},
                                     {'t', makeAttribute(15, 4)},
                                     {'#', makeAttribute(0, 0)},
                                     {'.', untouched}};
    for (const Case& c : cases) {
        KitRun run;
        run.fillWithDots();
        screen::paintDesktop(run.screen, c.firstRow, c.lastRow);
        const platform::Page& page = run.machine.video().page(0);
        const std::string label = std::to_string(c.firstRow) + "-" + std::to_string(c.lastRow);
        EXPECT_EQ(pictureChars(page, 1, 54, 1, 27), titleRowChars) << label;
        EXPECT_EQ(pictureColors(page, 1, 54, 1, 27, legend), titleRowColors) << label;
        EXPECT_EQ(pictureChars(page, 1, 1, 1, 4), "▀▀▀▀\n") << label;
        for (int row = 2; row <= 25; ++row) {
            const bool painted = row >= c.paintedFrom && row <= c.paintedTo;
            const std::string expected = painted ? std::string(80, '#') : std::string(80, '.');
            EXPECT_EQ(pictureColors(page, row, 1, 1, 80, legend), expected + "\n")
                << label << " row " << row;
        }
        // The title's colours remain active after the call, even when no background row was
        // painted.
        EXPECT_EQ(run.machine.video().foreground(), 15);
        EXPECT_EQ(run.machine.video().background(), 4);
    }
}

// The background is black on black, so the colour check cannot tell a block from a blank; the
// characters are checked here.
TEST(PaintDesktop, BackgroundIsFullBlocks) {
    KitRun run;
    screen::paintDesktop(run.screen, 1, 25);
    EXPECT_EQ(pictureChars(run.machine.video().page(0), 24, 1, 2, 3), "███\n███\n");
}

TEST(ClearScreen, WhiteOnBlueBlanksAndCursorHome) {
    KitRun run;
    run.fillWithDots();
    screen::clearScreen(run.screen);
    for (const platform::Cell& cell : run.machine.video().page(0)) {
        // ASSERT stops at the first wrong cell, which avoids a message for each of the page's
        // cells.
        ASSERT_EQ(cell, (platform::Cell{0x20, makeAttribute(15, 1)}));
    }
    EXPECT_EQ(run.machine.video().cursorRow(), 1);
    EXPECT_EQ(run.machine.video().cursorColumn(), 1);
    EXPECT_EQ(run.machine.video().foreground(), 15);
    EXPECT_EQ(run.machine.video().background(), 1);
}

// Checked in the ending process: every recorded step and the final clear.
std::string checkWipe(const KitRun& run) {
    const std::uint8_t blank = makeAttribute(7, 0);
    const auto& frames = run.frontEnd.frames;
    // The count is checked first because the loop below indexes frames up to 39.
    if (frames.size() != 40) {
        return "frames: " + std::to_string(frames.size());
    }
    for (int c = 1; c <= 40; ++c) {
        const platform::Page& page = frames[static_cast<std::size_t>(c - 1)];
        // Two bands of blank rows close in, each growing by one row every second step: step 1 has
        // rows 1 and 24, step 10 has 1 to 6 and 19 to 24. From step 22 on they meet at 12 and 13,
        // so rows 1 to 24 are blank.
        const int upper = 1 + c / 2;
        const int lower = 24 - c / 2;
        for (int row = 1; row <= 25; ++row) {
            const bool rowWiped =
                row <= upper || (row >= lower && row <= 24) || (c == 40 && row <= 24);
            // The test works both ways: a row outside the bands must still show something, which
            // also holds for row 25 in every recorded step.
            if (kit_test::rowIsBlank(page, row, blank) != rowWiped) {
                return "step " + std::to_string(c) + " row " + std::to_string(row);
            }
        }
        // At the same time one column from each side is blanked, c and 81 - c, from 1 and 80 to 40
        // and 41 in the middle.
        for (int row = 1; row <= 23; ++row) {
            if (kit_test::cellAt(page, row, c) != platform::Cell{0x20, blank} ||
                kit_test::cellAt(page, row, 81 - c) != platform::Cell{0x20, blank}) {
                return "step " + std::to_string(c) + " columns on row " + std::to_string(row);
            }
        }
    }
    const platform::VideoMemory& video = run.machine.video();
    // Row 25 is included now, since the clear after the last step has to remove it too.
    for (int row = 1; row <= 25; ++row) {
        if (!kit_test::rowIsBlank(video.page(0), row, blank)) {
            return "final row " + std::to_string(row);
        }
    }
    if (video.cursorRow() != 1 || video.cursorColumn() != 1) {
        return "cursor";
    }
    if (video.foreground() != 7 || video.background() != 0) {
        return "colours";
    }
    // A visibility of -1 means a hidden pointer; the test shows the pointer before the wipe
    // starts.
    if (run.machine.mouse().visibility() != -1) {
        return "pointer " + std::to_string(run.machine.mouse().visibility());
    }
    // The death test looks for exactly this text; any other result names the first check that
    // failed.
    return "wipe ok";
}

// The desktop is painted first because an already blank page would fail the check that rows
// outside the bands still show something.
TEST(ExitWipeDeathTest, ClosesRowsAndColumnsThenClearsAndExitsWithZero) {
    // The wipe ends the process, so the body runs in a child process whose failed expectations
    // would not reach this one. The result is therefore written to stderr by the onEnd hook and
    // matched here together with exit code 0.
    EXPECT_EXIT(
        {
            KitRun run;
            screen::paintDesktop(run.screen, 1, 25);
            mouse::mouseShow(run.mouse);
            run.frontEnd.onEnd = [&run] { std::fprintf(stderr, "%s\n", checkWipe(run).c_str()); };
            screen::exitWipe(run.screen);
        },
        ::testing::ExitedWithCode(0), "wipe ok");
}

}  // namespace
