// Tests of the mouse-keys mode without a terminal: the mode's decisions per
// event, the stops Tab moves to, where its hint goes, and the pointer queue
// feeding a real driver, with the rule for clicks made while the program is
// not reading the mouse.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/frontend/terminal_input.h"
#include "platform/machine/video.h"
#include "tests/support/text.h"
#include "tests/terminal/input_events.h"

namespace platform {
namespace {

using testevents::ext;
using testevents::key;
using testevents::shifted;
using testsupport::framed;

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
        case Kind::nextStop:
            return "next";
        case Kind::previousStop:
            return "previous";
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
    EXPECT_EQ(describe(keys.handle(key('\t'))), "pass") << "Tab reaches the program";
    EXPECT_EQ(describe(keys.handle(ext(scan::shiftTab))), "pass");
}

// Every event while the mode is on: only the arrows, Space, Tab and
// Shift-Tab are taken.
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
        {"Shift-Up", shifted(ext(scan::up)), "move(-4,0)"},
        {"Shift-Down", shifted(ext(scan::down)), "move(4,0)"},
        {"Shift-Left", shifted(ext(scan::left)), "move(0,-8)"},
        {"Shift-Right", shifted(ext(scan::right)), "move(0,8)"},
        {"Space", key(' '), "click"},
        {"Tab", key('\t'), "next"},
        {"Shift-Tab", ext(scan::shiftTab), "previous"},
        {"F12 turns it off", ext(scan::f12), "swallow"},
        {"Enter", key(0x0D), "pass"},
        {"Esc", key(0x1B), "pass"},
        {"Backspace", key(0x08), "pass"},
        {"letter", key('a'), "pass"},
        {"Home", ext(scan::home), "pass"},
        {"F11", ext(scan::f11), "pass"},
        {"Shift-Home", shifted(ext(scan::home)), "pass"},
        {"Alt-Enter", ext(scan::altEnter), "pass"},
        {"real mouse", testevents::mouse(3, 4, 1), "pass"},
        {"Ctrl-C", interrupt, "pass"},
    };
    for (const Row& row : rows) {
        MouseKeys keys;
        keys.handle(ext(scan::f12));
        EXPECT_EQ(describe(keys.handle(row.event)), row.expected) << row.name;
    }
}

// A screen with what the stops are made of, drawn as the screen kit draws:
// a window with labels and plain text, a list box with a heading,
// separators and entries, and labels on its button row.
VideoMemory stopsScreen() {
    VideoMemory video;
    video.setColors(15, 3);
    video.writeText(2, 10, "\xDA" + std::string(20, '\xC4') + "\xBF");
    video.writeText(3, 10, framed('\xB3', " Some text [x]", 20));
    video.writeText(4, 10, framed('\xB3', " [OK]   [CANCEL]", 20));
    video.writeText(5, 10, "\xC0" + std::string(20, '\xC4') + "\xD9");
    video.setColors(15, 1);
    video.writeText(8, 10, "\xC9" + std::string(40, '\xCD') + "\xBB");
    video.writeText(9, 10, framed('\xBA', "   Heading, no stop", 40));
    video.writeText(10, 10, "\xC7" + std::string(40, '\xC4') + "\xB6");
    video.writeText(11, 10, framed('\xBA', "  FIRST.VPK   (12)    install", 40));
    video.writeText(12, 10, framed('\xBA', "", 40));
    video.writeText(13, 10, framed('\xBA', "  SECOND.VPK  (7)", 40));
    video.writeText(14, 10, framed('\xBA', "  [a label in a list]   THIRD.VPK", 40));
    video.writeText(15, 10, "\xC7" + std::string(40, '\xC4') + "\xB6");
    video.writeText(16, 10, framed('\xBA', "  [Go]  [\x18]  []  [ ]  [a[b]  ]x[", 40));
    video.writeText(17, 10, "\xC8" + std::string(40, '\xCD') + "\xBC");
    // Separators outside a box frame no list.
    video.setColors(7, 0);
    video.writeText(20, 1, "\xC3\xC4\xC4\xB4 text \xC3\xC4\xC4\xB4");
    video.writeText(21, 1, "   loose text");
    return video;
}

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
