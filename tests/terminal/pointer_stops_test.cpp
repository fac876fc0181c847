// Tests of the pointer stops: the labels and list lines found on a screen,
// and the stop Tab and Shift-Tab reach from the pointer.
#include <gtest/gtest.h>

#include <vector>

#include "platform/frontend/terminal_pointer_stops.h"
#include "platform/machine/video.h"
#include "tests/terminal/stops_screen.h"

namespace platform {
namespace {

using testscreens::stopsScreen;

TEST(PointerStops, LabelsAndListLinesInReadingOrder) {
    const VideoMemory video = stopsScreen();
    const std::vector<PointerStop> expected = {
        {2, 21, 23, 22},   // [x]
        {3, 11, 14, 12},   // [OK]
        {3, 18, 25, 19},   // [CANCEL]
        {10, 12, 38, 12},  // the FIRST.VPK line; the heading above is no list
        {12, 12, 26, 12},  // the SECOND.VPK line; the empty line before: none
        {13, 12, 30, 13},  // a label in a list is a label, not a line
        {15, 12, 15, 13},  // [Go]
        {15, 18, 20, 19},  // [↑]; "[]" and "[ ]" hold nothing
        {15, 34, 36, 35},  // "[a[b]": the label starts at the last "["
    };
    EXPECT_EQ(findPointerStops(video.page(0), screenRows), expected);
    // Rows not shown have none.
    EXPECT_EQ(findPointerStops(video.page(0), 3).size(), 1u);
}

TEST(PointerStops, TabAndShiftTabFromThePointer) {
    const std::vector<PointerStop> stops = findPointerStops(stopsScreen().page(0), screenRows);
    struct Row {
        const char* name;
        int row, column;
        bool forward;
        int toRow, toColumn;
    };
    const Row rows[] = {
        {"top left, Tab: the first stop", 0, 0, true, 2, 22},
        {"top left, Shift-Tab: wraps to the last", 0, 0, false, 15, 35},
        {"on a label: the next one", 3, 12, true, 3, 19},
        {"on a label's bracket: the next one", 3, 11, true, 3, 19},
        {"on a label: Shift-Tab the one before", 3, 19, false, 3, 12},
        {"between labels: the next after the pointer", 3, 16, true, 3, 19},
        {"between labels: the one before the pointer", 3, 16, false, 3, 12},
        {"label to list line", 3, 22, true, 10, 12},
        {"on a list line anywhere: the next line", 10, 30, true, 12, 12},
        {"list line back to the line before", 12, 20, false, 10, 12},
        {"last stop wraps to the first", 15, 35, true, 2, 22},
        {"below everything: Shift-Tab the last", 24, 79, false, 15, 35},
    };
    for (const Row& row : rows) {
        const auto stop = nextPointerStop(stops, row.row, row.column, row.forward);
        ASSERT_TRUE(stop.has_value()) << row.name;
        EXPECT_EQ(stop->row, row.toRow) << row.name;
        EXPECT_EQ(stop->column, row.toColumn) << row.name;
    }
    EXPECT_FALSE(nextPointerStop({}, 0, 0, true).has_value());
}

}  // namespace
}  // namespace platform
