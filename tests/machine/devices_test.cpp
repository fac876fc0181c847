// The emulated devices: keyboard buffer, mouse driver and retrace timing.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "platform/machine/devices.h"
#include "platform/machine/video.h"

namespace {

using platform::FrameTiming;
using platform::Key;
using platform::KeyboardBuffer;
using platform::MouseDriver;
using platform::Registers;
using platform::screenColumns;
using platform::screenRows;

// Loads AX with the function number and BX with 0, and returns the registers as the driver left
// them, so a test reads its answer from the returned copy.
Registers call(MouseDriver& mouse, std::uint16_t ax, std::uint16_t cx = 0, std::uint16_t dx = 0) {
    Registers registers{ax, 0, cx, dx};
    mouse.interrupt(registers);
    return registers;
}

TEST(KeyboardBuffer, HoldsFifteenKeysInOrder) {
    KeyboardBuffer buffer;
    for (int i = 0; i < 15; ++i) {
        EXPECT_TRUE(buffer.push(Key{static_cast<std::uint8_t>('a' + i), 0}));
    }
    EXPECT_TRUE(buffer.full());
    EXPECT_FALSE(buffer.push(Key{'z', 0}));
    Key key;
    ASSERT_TRUE(buffer.take(key));
    EXPECT_EQ(key.text(), "a");
    // The take that finds the buffer empty must leave key as it was, since the next check reads
    // the last key taken. That is 'o', the fifteenth from 'a', which also shows that the refused
    // 'z' was not stored.
    while (buffer.take(key)) {
    }
    EXPECT_EQ(key.text(), "o");
    // A key with character 0 reads as two characters, 00h and the scan code. The explicit length 2
    // keeps the leading 00h from ending the string.
    EXPECT_EQ(Key({0, platform::scan::f1}).text(), std::string("\0\x3B", 2));
}

TEST(MouseDriver, ShowAndHideNest) {
    MouseDriver fresh;
    EXPECT_EQ(fresh.visibility(), -1);
    EXPECT_FALSE(fresh.pointerVisible());

    // show, show, hide leaves -1 from any start of -2 or more.
    for (int start : {-2, -1, 0}) {
        MouseDriver mouse;
        call(mouse, 1);  // to 0
        // From 0, each hide takes one off, so a start of -2 needs two.
        for (int i = 0; i < -start; ++i) {
            call(mouse, 2);
        }
        ASSERT_EQ(mouse.visibility(), start);
        // The count stops at 0, so a surplus show is lost: from -2 it runs -1, 0, -1, and from 0
        // it runs 0, 0, -1.
        call(mouse, 1);
        call(mouse, 1);
        call(mouse, 2);
        EXPECT_EQ(mouse.visibility(), -1) << "start " << start;
    }

    MouseDriver mouse;
    call(mouse, 2);
    call(mouse, 2);
    call(mouse, 1);
    EXPECT_FALSE(mouse.pointerVisible());  // two hides, one show
    // More hides than a signed 16-bit count could hold, which ends at -32768.
    for (int i = 0; i < 40000; ++i) {
        call(mouse, 2);
    }
    EXPECT_LT(mouse.visibility(), -30000);  // clamped, never wrapped to visible
    const auto version = mouse.version();
    // A further hide at the lower limit changes nothing on the screen, so the version must stay
    // too.
    call(mouse, 2);
    EXPECT_FALSE(mouse.pointerVisible());
    EXPECT_EQ(mouse.version(), version);
}

TEST(MouseDriver, ReadReportsTheCellCornerWithinTheRanges) {
    MouseDriver mouse;
    call(mouse, 7, 639, 0);  // either order
    call(mouse, 8, 198, 0);
    // Cells count from 0 and are 8 units wide and high: column 79 gives 632, row 24 gives 192,
    // both inside the ranges just set.
    mouse.moveToCell(24, 79);
    mouse.setButtons(1);
    const Registers reading = call(mouse, 3);
    EXPECT_EQ(reading.cx, 632);
    EXPECT_EQ(reading.dx, 192);
    EXPECT_EQ(reading.bx, 1);
    EXPECT_EQ(mouse.readCount(), 1u);

    // A narrower range clamps the pointer at once; the cell is rounded down.
    call(mouse, 7, 100, 20);
    // The pointer at 632, 192 is pulled to 100, 83. Divided by 8 that is column 12, row 10, which
    // read back as 96 and 80.
    call(mouse, 8, 50, 83);
    EXPECT_EQ(mouse.pointerColumn(), 12);
    EXPECT_EQ(mouse.pointerRow(), 10);
    const Registers clamped = call(mouse, 3);
    EXPECT_EQ(clamped.cx, 96);
    EXPECT_EQ(clamped.dx, 80);
    mouse.moveToCell(0, 0);
    EXPECT_EQ(call(mouse, 3).cx, 16);  // 20 rounded down to its cell

    // Functions the driver does not offer leave the registers as loaded.
    Registers other{0x21, 5, 6, 7};
    mouse.interrupt(other);
    EXPECT_EQ(other, (Registers{0x21, 5, 6, 7}));
    // Only the three calls of function 3 count as reads; setting ranges and the unknown function
    // do not.
    EXPECT_EQ(mouse.readCount(), 3u);
}

TEST(MouseDriver, VersionRisesOnVisibleChanges) {
    MouseDriver mouse;
    auto version = mouse.version();
    mouse.moveToCell(3, 4);
    EXPECT_GT(mouse.version(), version);
    version = mouse.version();
    mouse.moveToCell(3, 4);
    call(mouse, 3);
    EXPECT_EQ(mouse.version(), version);
    call(mouse, 1);
    EXPECT_GT(mouse.version(), version);
}

// Whatever cell a front end hands it, the driver keeps the pointer on the screen.
TEST(MouseDriver, ClampsAnyCellToTheScreen) {
    for (const auto& [row, column] : std::vector<std::pair<int, int>>{
             {-1, -1}, {0, 0}, {24, 79}, {25, 80}, {99999, 99999}, {-99999, 40}}) {
        MouseDriver driver;
        driver.moveToCell(row, column);
        EXPECT_GE(driver.pointerRow(), 0) << row << "," << column;
        EXPECT_LT(driver.pointerRow(), screenRows) << row << "," << column;
        EXPECT_GE(driver.pointerColumn(), 0) << row << "," << column;
        EXPECT_LT(driver.pointerColumn(), screenColumns) << row << "," << column;
    }
}

TEST(FrameTiming, SeventyHertzFramesWithRetraceAtTheEnd) {
    // Taking the start of frame 70,087, about 1000 seconds in, spreads the rounding to whole
    // nanoseconds over so many frames that it vanishes from the rate.
    const double hz = 1e9 / static_cast<double>(FrameTiming::frameStart(70'087)) * 70'087;
    EXPECT_NEAR(hz, 70.087, 0.001);
    EXPECT_EQ(FrameTiming::frameStart(0), 0u);
    EXPECT_EQ(FrameTiming::frameStart(1), 14'268'061u);  // 404100 dots / 28.322 MHz, rounded up

    for (std::uint64_t frame : {0ull, 1ull, 12345ull, 8'000'000ull}) {
        const std::uint64_t start = FrameTiming::frameStart(frame);
        // Rounding starts up matters here: frame 1 begins at 14,268,060.2 ns, so a start cut to
        // 14,268,060 would still lie in frame 0.
        EXPECT_EQ(FrameTiming::frameAt(start), frame);
        EXPECT_FALSE(FrameTiming::inRetrace(start));
        // From a frame's start the next edge is the beginning of its retrace; from there it is the
        // next frame's start. Each edge already belongs to the phase it opens, hence the checks
        // one nanosecond before.
        const std::uint64_t retrace = FrameTiming::nextEdge(start);
        EXPECT_FALSE(FrameTiming::inRetrace(retrace - 1));
        EXPECT_TRUE(FrameTiming::inRetrace(retrace));
        EXPECT_EQ(FrameTiming::frameAt(retrace), frame);
        const std::uint64_t next = FrameTiming::nextEdge(retrace);
        EXPECT_EQ(next, FrameTiming::frameStart(frame + 1));
        EXPECT_TRUE(FrameTiming::inRetrace(next - 1));
        EXPECT_FALSE(FrameTiming::inRetrace(next));
        // Two lines of a 449-line frame.
        EXPECT_NEAR(static_cast<double>(next - retrace), 14'268'060.2 * 2 / 449, 2.0);
    }
}

}  // namespace
