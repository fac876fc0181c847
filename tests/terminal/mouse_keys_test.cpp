// Tests of the mouse-keys mode: its decision for every event, on and off.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/frontend/terminal_mouse_keys.h"
#include "platform/machine/video.h"
#include "tests/support/text.h"
#include "tests/terminal/input_events.h"

namespace platform {
namespace {

using testevents::ext;
using testevents::key;
using testevents::shifted;

using Kind = MouseKeysAction::Kind;

// Turns a decision into text so that the tests can compare it with one string and a failure reads
// plainly. The steps appear only for a move, row first: rowStep 0 and columnStep -8 give
// "move(0,-8)". Steps set on another kind of action would go unnoticed.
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
    // Reached only if kind holds none of the values above; "?" matches no expected string, so such
    // an action fails its check.
    return "?";
}

// One object serves the whole test, so the order of the calls matters: each F12 flips the mode,
// and the events after it are judged in the new state.
TEST(MouseKeys, OffAtStartAndF12NeverPasses) {
    MouseKeys keys;
    EXPECT_FALSE(keys.on());
    EXPECT_EQ(describe(keys.handle(ext(scan::up))), "pass");
    EXPECT_EQ(describe(keys.handle(key(' '))), "pass");
    EXPECT_EQ(describe(keys.handle(ext(scan::f12))), "swallow");
    EXPECT_TRUE(keys.on());
    // The F12 that turns the mode off is swallowed like the one that turned it on.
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
        // Names the row in a failure message, as several events have no readable form of their
        // own.
        const char* name;
        InputEvent event;
        const char* expected;
    };
    // Built by hand because this event is told apart by its kind, not by a key.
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
        // A fresh object for each row keeps the rows independent; the F12 row would otherwise
        // leave the mode off for the rows after it.
        MouseKeys keys;
        // The mode starts off, so this F12 turns it on before the row's event.
        keys.handle(ext(scan::f12));
        EXPECT_EQ(describe(keys.handle(row.event)), row.expected) << row.name;
    }
}

}  // namespace
}  // namespace platform
