// Video memory: positioned writes with clipping, console output with wrap and
// scroll, clearing and page copies.
#include <gtest/gtest.h>

#include <string>

#include "platform/machine/video.h"

namespace {

using platform::Cell;
using platform::CellChange;
using platform::makeAttribute;
using platform::VideoMemory;

// The characters of a row from `column` on, `count` of them.
std::string rowText(const VideoMemory& video, int row, int column, int count, int page = 0) {
    std::string text;
    for (int c = column; c < column + count; ++c) {
        text += static_cast<char>(video.cell(row, c, page).character);
    }
    return text;
}

TEST(VideoMemory, WriteTextUsesCurrentColoursAndEndsTheLine) {
    VideoMemory video;
    video.setColors(15, 4);
    video.setForeground(14);  // keeps the background
    video.writeText(3, 10, "Hallo");
    EXPECT_EQ(rowText(video, 3, 9, 7), " Hallo ");
    EXPECT_EQ(video.cell(3, 10), (Cell{'H', makeAttribute(14, 4)}));
    EXPECT_EQ(video.cell(3, 15).attribute, 0x07);  // untouched
    EXPECT_EQ(video.cursorRow(), 4);
    EXPECT_EQ(video.cursorColumn(), 1);

    video.writeText(25, 1, "x");  // the bottom row: the cursor stays, nothing scrolls
    EXPECT_EQ(video.cursorRow(), 25);
    EXPECT_EQ(video.cell(3, 10).character, 'H');
}

TEST(VideoMemory, WriteTextClipsAtTheEdges) {
    VideoMemory video;
    video.writeText(1, 78, "ABCDE");
    EXPECT_EQ(rowText(video, 1, 78, 3), "ABC");
    EXPECT_EQ(video.cell(2, 1).character, ' ');  // no wrap onto the next row

    video.writeText(2, -1, "abcd");  // starts left of the screen
    EXPECT_EQ(rowText(video, 2, 1, 3), "cd ");

    const std::uint64_t before = video.version();
    const VideoMemory copy = video;
    video.writeText(0, 1, "gone");
    video.writeText(26, 1, "gone");
    EXPECT_EQ(video.page(0), copy.page(0));
    EXPECT_GT(video.version(), before);  // the cursor moved
}

// The rows a change touched, as a reader that looked at version `since` sees them.
std::string changedRows(const VideoMemory& video, std::uint64_t since) {
    std::string rows;
    for (int row = 1; row <= platform::screenRows; ++row) {
        if (video.rowVersion(row) > since) {
            rows += (rows.empty() ? "" : " ") + std::to_string(row);
        }
    }
    return rows;
}

// Text written over cells that hold it already changes no row: the change
// noted starts at the first cell that differs, and a write that changes
// neither a cell nor the cursor raises no version.
TEST(VideoMemory, TextWrittenOverItselfChangesNothing) {
    VideoMemory video;
    video.setColors(14, 1);
    video.writeText(4, 10, "=== box ===");
    const std::uint64_t drawn = video.version();
    video.writeText(4, 10, "=== box ===");
    EXPECT_EQ(video.version(), drawn);
    EXPECT_EQ(changedRows(video, drawn), "");

    video.setColors(15, 1);
    video.writeText(4, 10, "=== box ===");  // another colour: every cell differs
    EXPECT_EQ(changedRows(video, drawn), "4");
    const std::uint64_t recoloured = video.version();
    video.writeText(4, 10, "=== bOx ===");
    CellChange change;
    ASSERT_TRUE(video.changeAt(video.version(), change));
    EXPECT_EQ(change.first, 15);
    EXPECT_GT(video.version(), recoloured);

    video.locate(1, 1);
    const std::uint64_t moved = video.version();
    video.writeText(4, 10, "=== bOx ===");  // only the cursor moves back below it
    EXPECT_EQ(changedRows(video, moved), "");
    ASSERT_TRUE(video.changeAt(video.version(), change));
    EXPECT_EQ(change.kind, CellChange::Kind::none);
    EXPECT_EQ(video.cursorRow(), 5);
}

TEST(VideoMemory, ConsoleControlsWrapAndScroll) {
    VideoMemory video;
    video.writeConsole("ab\rX\n");
    EXPECT_EQ(rowText(video, 1, 1, 3), "Xb ");
    EXPECT_EQ(video.cursorRow(), 2);
    EXPECT_EQ(video.cursorColumn(), 2);  // LF keeps the column

    video.writeConsole("\r12\b\a3");
    EXPECT_EQ(rowText(video, 2, 1, 3), "13 ");

    video.locate(3, 79);
    video.writeConsole("xyz");
    EXPECT_EQ(rowText(video, 3, 79, 2), "xy");
    EXPECT_EQ(video.cell(4, 1).character, 'z');
    EXPECT_EQ(video.cursorRow(), 4);
    EXPECT_EQ(video.cursorColumn(), 2);

    // Past row 25 the page moves up one row and the new row is blank.
    video.setColors(2, 1);
    video.locate(25, 1);
    video.writeConsole("last\r\n");
    EXPECT_EQ(video.cursorRow(), 25);
    EXPECT_EQ(rowText(video, 24, 1, 4), "last");
    EXPECT_EQ(rowText(video, 1, 1, 2), "13");  // row 2 moved to row 1
    EXPECT_EQ(video.cell(25, 1), (Cell{' ', makeAttribute(2, 1)}));
}

TEST(VideoMemory, ClearAndCopyPage) {
    VideoMemory video;
    video.writeText(5, 5, "keep");
    video.copyPage(0, 1);
    video.setColors(15, 1);
    video.clear();
    EXPECT_EQ(video.cell(5, 5), (Cell{' ', 0x1F}));
    EXPECT_EQ(video.cell(25, 80), (Cell{' ', 0x1F}));
    EXPECT_EQ(video.cursorRow(), 1);
    EXPECT_EQ(video.cursorColumn(), 1);
    EXPECT_EQ(rowText(video, 5, 5, 4, 1), "keep");

    const std::uint64_t before = video.version();
    video.copyPage(1, 0);
    EXPECT_EQ(rowText(video, 5, 5, 4), "keep");
    EXPECT_EQ(video.page(0), video.page(1));
    EXPECT_GT(video.version(), before);
}

TEST(VideoMemory, RowVersionsNameTheRowsEachChangeTouched) {
    VideoMemory video;
    std::uint64_t since = video.version();
    video.writeText(3, 70, "wide text that is clipped");
    EXPECT_EQ(changedRows(video, since), "3");
    since = video.version();
    video.writeText(30, 1, "off the screen");
    video.locate(10, 10);
    EXPECT_EQ(changedRows(video, since), "");
    video.writeConsole("ab\r\ncd");
    EXPECT_EQ(changedRows(video, since), "10 11");
    since = video.version();
    video.locate(25, 1);
    video.writeConsole("\n");  // the page scrolls: every row moved
    std::string everyRow = "1";
    for (int row = 2; row <= platform::screenRows; ++row) {
        everyRow += " " + std::to_string(row);
    }
    EXPECT_EQ(changedRows(video, since), everyRow);
    since = video.version();
    video.copyPage(0, 1);
    EXPECT_EQ(changedRows(video, since), "");
    video.copyPage(1, 0);
    EXPECT_EQ(changedRows(video, since), everyRow);
}

}  // namespace
