// The mouse-keys mode: F12 toggles it, and while it is on the arrows,
// Space, Tab and Shift-Tab become pointer steps, clicks and jumps.
#include "platform/frontend/terminal_mouse_keys.h"

namespace platform {

MouseKeysAction MouseKeys::handle(const InputEvent& event) {
    MouseKeysAction action;
    if (event.kind != InputEvent::Kind::key) {
        return action;  // a real mouse keeps working; Ctrl-C still ends
    }
    const Key key = event.key;
    if (key.extended() && key.scanCode == scan::f12) {
        on_ = !on_;
        action.kind = MouseKeysAction::Kind::swallow;
        return action;
    }
    if (!on_) {
        return action;
    }
    const int rows = event.shift ? bigRowStep : 1;
    const int columns = event.shift ? bigColumnStep : 1;
    if (key.extended()) {
        switch (key.scanCode) {
            case scan::up:
                return {MouseKeysAction::Kind::move, -rows, 0};
            case scan::down:
                return {MouseKeysAction::Kind::move, rows, 0};
            case scan::left:
                return {MouseKeysAction::Kind::move, 0, -columns};
            case scan::right:
                return {MouseKeysAction::Kind::move, 0, columns};
            case scan::shiftTab:
                return {MouseKeysAction::Kind::previousStop, 0, 0};
            default:
                return action;
        }
    }
    if (key.code == ' ') {
        action.kind = MouseKeysAction::Kind::click;
    } else if (key.code == '\t') {
        action.kind = MouseKeysAction::Kind::nextStop;
    }
    return action;
}

}  // namespace platform
