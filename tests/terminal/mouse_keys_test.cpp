// Tests of the mouse-keys mode without a terminal: the mode's decisions per
// event, where its hint goes, and the pointer queue feeding a real driver.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/frontend/terminal_input.h"
#include "tests/terminal/input_events.h"

namespace platform {
namespace {

using testevents::ext;
using testevents::key;

using Kind = MouseKeysAction::Kind;

std::string describe(const MouseKeysAction& action) {
    switch (action.kind) {
        case Kind::pass:
            return "pass";
        case Kind::swallow:
            return "swallow";
        case Kind::move:
            return "move(" + std::to_string(action.rowStep) + "," +
                   std::to_string(action.columnStep) + ")";
        case Kind::click:
            return "click";
    }
    return "?";
}

TEST(MouseKeys, OffAtStartAndF12NeverPasses) {
    MouseKeys keys;
    EXPECT_FALSE(keys.on());
    EXPECT_EQ(describe(keys.handle(ext(scan::up))), "pass");
    EXPECT_EQ(describe(keys.handle(key(' '))), "pass");
    EXPECT_EQ(describe(keys.handle(ext(scan::f12))), "swallow");
    EXPECT_TRUE(keys.on());
    EXPECT_EQ(describe(keys.handle(ext(scan::f12))), "swallow");
    EXPECT_FALSE(keys.on());
    EXPECT_EQ(describe(keys.handle(ext(scan::left))), "pass");
}

// Every event while the mode is on: only the arrows and Space are taken.
TEST(MouseKeys, TableWhileOn) {
    struct Row {
        const char* name;
        InputEvent event;
        const char* expected;
    };
    InputEvent interrupt;
    interrupt.kind = InputEvent::Kind::interrupt;
    const Row rows[] = {
        {"Up", ext(scan::up), "move(-1,0)"},
        {"Down", ext(scan::down), "move(1,0)"},
        {"Left", ext(scan::left), "move(0,-1)"},
        {"Right", ext(scan::right), "move(0,1)"},
        {"Space", key(' '), "click"},
        {"F12 turns it off", ext(scan::f12), "swallow"},
        {"Enter", key(0x0D), "pass"},
        {"Esc", key(0x1B), "pass"},
        {"Backspace", key(0x08), "pass"},
        {"letter", key('a'), "pass"},
        {"Home", ext(scan::home), "pass"},
        {"F11", ext(scan::f11), "pass"},
        {"Shift-Tab", ext(0x0F), "pass"},
        {"real mouse", testevents::mouse(3, 4, 1), "pass"},
        {"Ctrl-C", interrupt, "pass"},
    };
    for (const Row& row : rows) {
        MouseKeys keys;
        keys.handle(ext(scan::f12));
        EXPECT_EQ(describe(keys.handle(row.event)), row.expected) << row.name;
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

// The program's side of the driver: function 3, as the programs poll it.
int readButtons(MouseDriver& mouse) {
    Registers registers;
    registers.ax = 3;
    mouse.interrupt(registers);
    return registers.bx;
}

void setRange(MouseDriver& mouse, std::uint16_t function, std::uint16_t low, std::uint16_t high) {
    Registers registers;
    registers.ax = function;
    registers.cx = low;
    registers.dx = high;
    mouse.interrupt(registers);
}

class PointerQueueTest : public ::testing::Test {
protected:
    ScreenPlacement exact = placeScreen(25, 80);
    MouseDriver mouse;
    PointerQueue queue;

    void deliver() { queue.deliver(mouse, exact); }
    void steps(int rowStep, int columnStep, int count) {
        for (int i = 0; i < count; ++i) {
            queue.step(rowStep, columnStep);
        }
        deliver();
    }
};

// One Space is one click: the press stays until the program has read it,
// then the release, which a second click waits for in turn.
TEST_F(PointerQueueTest, ClickHoldsPressUntilRead) {
    queue.click();
    queue.click();
    deliver();
    EXPECT_EQ(mouse.buttons(), 1);
    deliver();
    EXPECT_EQ(mouse.buttons(), 1) << "no release before a read";
    EXPECT_EQ(readButtons(mouse), 1);
    deliver();
    EXPECT_EQ(mouse.buttons(), 0);
    deliver();
    EXPECT_EQ(mouse.buttons(), 0) << "the second press waits for the release's read";
    EXPECT_EQ(readButtons(mouse), 0);
    deliver();
    EXPECT_EQ(readButtons(mouse), 1);
    deliver();
    EXPECT_EQ(readButtons(mouse), 0);
    EXPECT_TRUE(queue.empty());
}

// A click after steps lands where the steps led, even while an earlier
// button change still waits to be read.
TEST_F(PointerQueueTest, StepsAndClicksKeepTheirOrder) {
    queue.click();
    queue.step(1, 0);
    queue.step(0, 1);
    queue.click();
    deliver();
    EXPECT_EQ(mouse.pointerRow(), 0);
    EXPECT_EQ(mouse.pointerColumn(), 0);
    readButtons(mouse);
    deliver();  // release, then read again
    readButtons(mouse);
    deliver();
    EXPECT_EQ(mouse.pointerRow(), 1);
    EXPECT_EQ(mouse.pointerColumn(), 1);
    EXPECT_EQ(mouse.buttons(), 1);
}

TEST_F(PointerQueueTest, StepsStopAtTheScreenEdges) {
    steps(-1, 0, 3);
    steps(0, -1, 3);
    EXPECT_EQ(mouse.pointerRow(), 0);
    EXPECT_EQ(mouse.pointerColumn(), 0);
    steps(1, 0, 30);
    steps(0, 1, 90);
    EXPECT_EQ(mouse.pointerRow(), 24);
    EXPECT_EQ(mouse.pointerColumn(), 79);
    // One step back from the edge is one cell: no overshoot was stored.
    steps(-1, -1, 1);
    EXPECT_EQ(mouse.pointerRow(), 23);
    EXPECT_EQ(mouse.pointerColumn(), 78);
}

TEST_F(PointerQueueTest, StepsStopAtTheDriversRanges) {
    setRange(mouse, 7, 80, 319);  // columns 10-39
    setRange(mouse, 8, 16, 96);   // rows 2-12
    steps(1, 1, 1);
    EXPECT_EQ(mouse.pointerRow(), 3);
    EXPECT_EQ(mouse.pointerColumn(), 11);
    steps(1, 1, 50);
    EXPECT_EQ(mouse.pointerRow(), 12);
    EXPECT_EQ(mouse.pointerColumn(), 39);
    steps(-1, -1, 1);
    EXPECT_EQ(mouse.pointerRow(), 11);
    EXPECT_EQ(mouse.pointerColumn(), 38);
}

// The real mouse keeps working: its reports move the pointer (terminal cells
// shifted by the screen's origin) and the keys step on from there.
TEST_F(PointerQueueTest, RealReportsAndStepsMix) {
    const ScreenPlacement centred = placeScreen(30, 100);  // origin 2, 10
    queue.report(testevents::mouse(12, 30, 0));
    queue.step(0, -1);
    queue.deliver(mouse, centred);
    EXPECT_EQ(mouse.pointerRow(), 10);
    EXPECT_EQ(mouse.pointerColumn(), 19);
    // A real click in one burst still gives one press and one release.
    queue.report(testevents::mouse(12, 30, 1));
    queue.report(testevents::mouse(12, 30, 0));
    queue.deliver(mouse, centred);
    EXPECT_EQ(readButtons(mouse), 1);
    queue.deliver(mouse, centred);
    EXPECT_EQ(readButtons(mouse), 0);
    EXPECT_EQ(mouse.pointerColumn(), 20);
}

TEST_F(PointerQueueTest, NothingReachesTheDriverWhileTheScreenIsNotShown) {
    queue.step(5, 5);
    queue.click();
    EXPECT_TRUE(queue.deliver(mouse, placeScreen(20, 60)));
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(mouse.pointerRow(), 0);
    EXPECT_EQ(mouse.buttons(), 0);
}

}  // namespace
}  // namespace platform
