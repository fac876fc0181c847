// Builders of the terminal input parser's events, for the tables of tests.
#pragma once

#include <cstdint>

#include "platform/frontend/terminal_input_parser.h"

namespace platform::testevents {

// An ordinary key (its code), or an extended one (code 0 and a scan code).
inline InputEvent key(std::uint8_t code, std::uint8_t scanCode = 0) {
    InputEvent event;
    event.key = Key{code, scanCode};
    return event;
}

inline InputEvent ext(std::uint8_t scanCode) {
    return key(0, scanCode);
}

// The same key with Shift held.
inline InputEvent shifted(InputEvent event) {
    event.shift = true;
    return event;
}

// A mouse report at a 0-based cell with the buttons held.
inline InputEvent mouse(int row, int column, int buttons) {
    InputEvent event;
    event.kind = InputEvent::Kind::mouse;
    event.row = row;
    event.column = column;
    event.buttons = buttons;
    return event;
}

}  // namespace platform::testevents
