// The mouse-keys mode of the terminal front end: the pointer moved and
// clicked with keys, for terminals that send no mouse events.
#pragma once

#include <string_view>

#include "platform/frontend/terminal_input_parser.h"

namespace platform {

// What the mouse-keys mode makes of one input event.
struct MouseKeysAction {
    enum class Kind {
        pass,          // the event goes on as usual (to the program or the driver)
        swallow,       // taken by the mode (the toggle key): nothing else happens
        move,          // the pointer moves by `rowStep`, `columnStep` cells
        click,         // the left button is pressed, then released once read
        nextStop,      // the pointer goes to the next label or list line
        previousStop,  // ... or to the one before
    };
    Kind kind = Kind::pass;
    int rowStep = 0, columnStep = 0;
    bool operator==(const MouseKeysAction&) const = default;
};

// The mouse-keys mode, for terminals that send no mouse events: F12 turns it
// on and off (F12 never reaches the program); while it is on, the arrow keys
// move the pointer one cell (with Shift 4 rows or 8 columns), Space clicks
// the left button, and Tab and Shift-Tab move the pointer to the next and
// previous stop on the screen (see findPointerStops). Every other key, and
// every real mouse report, passes unchanged. Off at the start.
class MouseKeys {
public:
    // The status hint shown while the mode is on.
    static constexpr std::string_view hint = "MOUSE KEYS (F12 off)";
    // The hint's colours as a text-mode attribute: yellow on blue.
    static constexpr int hintAttribute = 0x1E;
    // What the terminal shows beside the DOS screen while the mode is off,
    // where there is room outside it.
    static constexpr std::string_view offHint = "F12: keyboard pointer";
    // Cells a Shift-arrow moves the pointer.
    static constexpr int bigRowStep = 4;
    static constexpr int bigColumnStep = 8;

    // Decides what `event` does; a toggle changes the mode at once.
    MouseKeysAction handle(const InputEvent& event);
    bool on() const { return on_; }

private:
    bool on_ = false;
};

}  // namespace platform
