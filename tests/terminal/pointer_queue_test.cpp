// Tests of the pointer queue feeding a real driver: clicks, steps, jumps and
// real reports in order, the screen's edges and the driver's ranges, and the
// rule for clicks made while the program is not reading the mouse.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "platform/frontend/terminal_pointer_queue.h"
#include "platform/machine/devices.h"
#include "platform/machine/video.h"
#include "tests/terminal/input_events.h"
#include "tests/terminal/stops_screen.h"

namespace platform {
namespace {

using testscreens::stopsScreen;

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
    // The program reads the mouse all the time unless a test says otherwise.
    PointerQueueTest() { queue.noteRead(0); }

    ScreenPlacement exact = placeScreen(25, 80);
    MouseDriver mouse;
    PointerQueue queue;
    Page page{};

    void deliver() { queue.deliver(mouse, exact, page, 0); }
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
    queue.deliver(mouse, centred, page, 0);
    EXPECT_EQ(mouse.pointerRow(), 10);
    EXPECT_EQ(mouse.pointerColumn(), 19);
    // A real click in one burst still gives one press and one release.
    queue.report(testevents::mouse(12, 30, 1));
    queue.report(testevents::mouse(12, 30, 0));
    queue.deliver(mouse, centred, page, 0);
    EXPECT_EQ(readButtons(mouse), 1);
    queue.deliver(mouse, centred, page, 0);
    EXPECT_EQ(readButtons(mouse), 0);
    EXPECT_EQ(mouse.pointerColumn(), 20);
}

TEST_F(PointerQueueTest, NothingReachesTheDriverWhileTheScreenIsNotShown) {
    queue.step(5, 5);
    queue.click();
    EXPECT_TRUE(queue.deliver(mouse, placeScreen(20, 60), page, 0));
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(mouse.pointerRow(), 0);
    EXPECT_EQ(mouse.buttons(), 0);
}

// Tab from the top left corner reaches the first label at once, and Shift-Tab
// goes back; with no stops on the screen the pointer stays.
TEST_F(PointerQueueTest, JumpsFollowTheScreen) {
    queue.jump(true);
    deliver();
    EXPECT_EQ(mouse.pointerRow(), 0);
    EXPECT_EQ(mouse.pointerColumn(), 0) << "a blank screen has no stops";
    page = stopsScreen().page(0);
    queue.jump(true);
    queue.jump(true);
    deliver();
    EXPECT_EQ(mouse.pointerRow(), 3);
    EXPECT_EQ(mouse.pointerColumn(), 12);
    queue.jump(false);
    deliver();
    EXPECT_EQ(mouse.pointerRow(), 2);
    EXPECT_EQ(mouse.pointerColumn(), 22);
}

TEST(ProgramReading, Rule) {
    constexpr std::uint64_t ms = 1'000'000;
    const std::uint64_t window = PointerQueue::readingWindowNs;
    EXPECT_FALSE(PointerQueue::programReading(0, std::nullopt)) << "no read yet";
    EXPECT_TRUE(PointerQueue::programReading(100 * ms, 100 * ms));
    EXPECT_TRUE(PointerQueue::programReading(100 * ms + window, 100 * ms));
    EXPECT_FALSE(PointerQueue::programReading(100 * ms + window + 1, 100 * ms));
    // A frame between two reads of a waiting program is well inside.
    EXPECT_GT(window, 2 * 14'300'000u);
}

// The click rule as a table: button changes (a mouse report each) and the
// program's mouse reads at given times, with the front end serving the
// terminal once a frame as it does while a program draws. The result is the
// times of the reads that saw the left button go down.
TEST(ClickRule, EventTimesAgainstReadTimes) {
    struct Change {
        int ms;
        int buttons;
    };
    struct Row {
        const char* name;
        std::vector<Change> changes;
        std::vector<std::pair<int, int>> readSpans;  // from, to (ms), a read every 14 ms
        std::vector<int> pressesSeen;                // ms of the reads that saw a press
    };
    const std::vector<Row> rows = {
        {"a quick click while the program waits is kept", {{50, 1}, {50, 0}}, {{0, 140}}, {56}},
        {"a quick click between reads of a slow host is kept",
         {{120, 1}, {120, 0}},
         {{0, 0}, {50, 50}, {100, 100}, {150, 150}, {200, 200}},
         {150}},
        {"a click before the program reads the mouse at all is lost",
         {{10, 1}, {60, 0}},
         {{300, 400}},
         {}},
        {"a click while a window zooms open is lost",
         {{200, 1}, {260, 0}},
         {{0, 28}, {400, 500}},
         {}},
        {"a quick click in one burst while it zooms is lost",
         {{200, 1}, {200, 0}},
         {{0, 28}, {400, 500}},
         {}},
        {"a button pressed while it zooms and still held when it reads counts",
         {{200, 1}, {450, 0}},
         {{0, 28}, {400, 500}},
         {400}},
        {"a double click at a label that closes its window: the second is lost",
         {{40, 1}, {90, 0}, {180, 1}, {240, 0}},
         {{0, 42}, {500, 600}},
         {42}},
        {"the same double click in one burst: the second is lost",
         {{40, 1}, {40, 0}, {40, 1}, {40, 0}},
         {{0, 42}, {500, 600}},
         {42}},
        {"a double click while the program keeps reading: both count",
         {{40, 1}, {90, 0}, {180, 1}, {240, 0}},
         {{0, 600}},
         {42, 182}},
        {"a double click in one burst while it keeps reading: both count",
         {{40, 1}, {40, 0}, {40, 1}, {40, 0}},
         {{0, 600}},
         {42, 70}},
    };
    constexpr std::uint64_t ms = 1'000'000;
    for (const Row& row : rows) {
        std::vector<int> reads;
        for (const auto& [from, to] : row.readSpans) {
            for (int at = from; at <= to; at += 14) {
                reads.push_back(at);
            }
        }
        int end = 0;
        for (const Change& change : row.changes) {
            end = std::max(end, change.ms);
        }
        end = std::max(end, reads.empty() ? 0 : reads.back());
        MouseDriver mouse;
        PointerQueue queue;
        const Page page{};
        const ScreenPlacement placement = placeScreen(25, 80);
        std::vector<int> pressesSeen;
        int lastSeen = 0;
        std::size_t nextChange = 0, nextRead = 0;
        for (int at = 0; at <= end; ++at) {
            const std::uint64_t now = static_cast<std::uint64_t>(at) * ms;
            bool serve = at % 14 == 0;
            for (; nextChange < row.changes.size() && row.changes[nextChange].ms == at;
                 ++nextChange) {
                queue.report(testevents::mouse(5, 5, row.changes[nextChange].buttons));
                serve = true;
            }
            if (serve) {
                queue.deliver(mouse, placement, page, now);
            }
            if (nextRead < reads.size() && reads[nextRead] == at) {
                ++nextRead;
                queue.deliver(mouse, placement, page, now);
                queue.noteRead(now);
                const int seen = readButtons(mouse);
                if (seen == 1 && lastSeen != 1) {
                    pressesSeen.push_back(at);
                }
                lastSeen = seen;
            }
        }
        EXPECT_EQ(pressesSeen, row.pressesSeen) << row.name;
    }
}

}  // namespace
}  // namespace platform
