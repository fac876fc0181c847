// The terminal input parser (keys in their xterm, VT, rxvt and linux forms,
// SGR and legacy mouse reports, UTF-8), the colour and placement rules, and
// the mouse-keys mode and pointer queue.
#include "platform/frontend/terminal_input.h"

#include <algorithm>
#include <array>

#include "platform/dos/cp437.h"
#include "platform/machine/video.h"

namespace platform {

namespace {

constexpr char escape = '\x1b';
// A control sequence longer than this is garbage, not a key.
constexpr std::size_t longestSequence = 40;

InputEvent keyEvent(std::uint8_t code, std::uint8_t scanCode = 0) {
    InputEvent event;
    event.key = Key{code, scanCode};
    return event;
}

InputEvent extendedKey(std::uint8_t scanCode) {
    return keyEvent(0, scanCode);
}

// The key of a "CSI n ~" sequence (also with rxvt's ^, $ and @ endings).
bool tildeKey(int number, std::uint8_t& scanCode) {
    switch (number) {
        case 1:
        case 7:
            scanCode = scan::home;
            return true;
        case 2:
            scanCode = scan::insert;
            return true;
        case 3:
            scanCode = scan::del;
            return true;
        case 4:
        case 8:
            scanCode = scan::end;
            return true;
        case 5:
            scanCode = scan::pageUp;
            return true;
        case 6:
            scanCode = scan::pageDown;
            return true;
        case 23:
            scanCode = scan::f11;
            return true;
        case 24:
            scanCode = scan::f12;
            return true;
        default:
            break;
    }
    if (number >= 11 && number <= 15) {  // F1-F5
        scanCode = static_cast<std::uint8_t>(scan::f1 + (number - 11));
        return true;
    }
    if (number >= 17 && number <= 21) {  // F6-F10
        scanCode = static_cast<std::uint8_t>(scan::f1 + 5 + (number - 17));
        return true;
    }
    return false;  // 200/201 (paste markers) and anything unknown
}

// The key of a sequence ending in a letter (CSI or SS3), as xterm sends them.
bool letterKey(char final, std::uint8_t& scanCode) {
    switch (final) {
        case 'A':
        case 'a':
            scanCode = scan::up;
            return true;  // lower case: rxvt with Shift
        case 'B':
        case 'b':
            scanCode = scan::down;
            return true;
        case 'C':
        case 'c':
            scanCode = scan::right;
            return true;
        case 'D':
        case 'd':
            scanCode = scan::left;
            return true;
        case 'H':
            scanCode = scan::home;
            return true;
        case 'F':
            scanCode = scan::end;
            return true;
        case 'P':
            scanCode = scan::f1;
            return true;
        case 'Q':
            scanCode = scan::f1 + 1;
            return true;
        case 'R':
            scanCode = scan::f1 + 2;
            return true;
        case 'S':
            scanCode = scan::f1 + 3;
            return true;
        case 'Z':
            scanCode = 0x0F;
            return true;  // Shift-Tab
        default:
            return false;
    }
}

// Reads a decimal number at `text[position]`, moving past it; -1 when none.
int readNumber(std::string_view text, std::size_t& position) {
    int value = -1;
    while (position < text.size() && text[position] >= '0' && text[position] <= '9') {
        value = (value < 0 ? 0 : value) * 10 + (text[position] - '0');
        if (value > 100000) {
            value = 100000;  // keeps a flood of digits from overflowing
        }
        ++position;
    }
    return value;
}

std::uint8_t byteAt(const std::string& text, std::size_t position) {
    return static_cast<std::uint8_t>(text[position]);
}

}  // namespace

void InputParser::feed(std::string_view bytes, std::uint64_t timeNs,
                       std::vector<InputEvent>& events) {
    if (bytes.empty()) {
        return;
    }
    // What waited before these bytes came has waited long enough on its own.
    if (waiting() && timeNs >= deadline()) {
        expire(timeNs, events);
    }
    pending_.append(bytes);
    lastByteNs_ = timeNs;
    while (!pending_.empty()) {
        const std::size_t used = parseOne(events);
        if (used == 0) {
            break;
        }
        pending_.erase(0, used);
    }
}

void InputParser::expire(std::uint64_t timeNs, std::vector<InputEvent>& events) {
    if (!waiting() || timeNs < deadline()) {
        return;
    }
    if (pending_.size() == 1 && pending_[0] == escape) {
        events.push_back(keyEvent(0x1B));
    }
    // Anything else unfinished (a cut-off sequence, half a UTF-8 character) is
    // dropped rather than guessed at.
    pending_.clear();
}

std::size_t InputParser::parseOne(std::vector<InputEvent>& events) {
    const std::uint8_t byte = byteAt(pending_, 0);
    switch (byte) {
        case 0x1B:
            return parseEscape(events);
        case 0x03: {
            InputEvent event;
            event.kind = InputEvent::Kind::interrupt;
            events.push_back(event);
            return 1;
        }
        case 0x0D:
        case 0x0A:
            events.push_back(keyEvent(0x0D));
            return 1;
        case 0x7F:
        case 0x08:
            events.push_back(keyEvent(0x08));
            return 1;
        case 0x00:
            return 1;  // Ctrl-Space: code 0 would read as an extended key
        default:
            break;
    }
    if (byte < 0x80) {
        events.push_back(keyEvent(byte));
        return 1;
    }
    return parseUtf8(events);
}

std::size_t InputParser::parseEscape(std::vector<InputEvent>& events) {
    if (pending_.size() < 2) {
        return 0;
    }
    const char next = pending_[1];
    if (next == '[') {
        return parseCsi(events);
    }
    if (next == 'O') {  // SS3: application cursor keys and F1-F4
        if (pending_.size() < 3) {
            return 0;
        }
        std::uint8_t scanCode = 0;
        if (pending_[2] == 'M') {
            events.push_back(keyEvent(0x0D));  // keypad Enter
        } else if (letterKey(pending_[2], scanCode)) {
            events.push_back(extendedKey(scanCode));
        }
        return 3;
    }
    const auto nextByte = static_cast<std::uint8_t>(next);
    if (nextByte < 0x20) {
        // Esc followed at once by another control (Esc Esc, Esc Enter): the
        // first is a key of its own.
        events.push_back(keyEvent(0x1B));
        return 1;
    }
    // ESC before a character is how terminals send Alt with that key, which
    // the programs do not know; it must not read as Esc, which ends them.
    return nextByte < 0x80 ? 2 : 1;
}

std::size_t InputParser::parseCsi(std::vector<InputEvent>& events) {
    if (pending_.size() < 3) {
        return 0;
    }
    if (pending_[2] == 'M') {  // legacy mouse: three bytes, each value + 32
        if (pending_.size() < 6) {
            return 0;
        }
        mouseReport(byteAt(pending_, 3) - 32, byteAt(pending_, 4) - 33, byteAt(pending_, 5) - 33,
                    false, false, events);
        return 6;
    }
    if (pending_[2] == '[') {  // linux console F1-F5: CSI [ A..E
        if (pending_.size() < 4) {
            return 0;
        }
        const char final = pending_[3];
        if (final >= 'A' && final <= 'E') {
            events.push_back(extendedKey(static_cast<std::uint8_t>(scan::f1 + (final - 'A'))));
        }
        return 4;
    }
    std::size_t end = 2;
    for (;; ++end) {
        if (end >= pending_.size()) {
            // Unfinished; a runaway sequence is dropped instead of waited for.
            return end > longestSequence ? end : 0;
        }
        const std::uint8_t byte = byteAt(pending_, end);
        if (byte == '$' && end > 2) {
            break;  // rxvt's Shift form of the "CSI n ~" keys
        }
        if (byte >= 0x40 && byte <= 0x7E) {
            break;
        }
        if (byte < 0x20 || byte > 0x3F) {
            return end;  // not a sequence after all: drop it, keep this byte
        }
    }
    const char final = pending_[end];
    const std::string_view parameters = std::string_view(pending_).substr(2, end - 2);
    const std::size_t used = end + 1;

    if (!parameters.empty() && parameters[0] == '<') {  // SGR mouse: CSI < b ; x ; y M/m
        if (final != 'M' && final != 'm') {
            return used;
        }
        std::size_t position = 1;
        std::array<int, 3> values{};
        for (std::size_t i = 0; i < values.size(); ++i) {
            values[i] = readNumber(parameters, position);
            const bool separatorNeeded = i + 1 < values.size();
            if (values[i] < 0 || (separatorNeeded &&
                                  (position >= parameters.size() || parameters[position] != ';'))) {
                return used;
            }
            ++position;
        }
        mouseReport(values[0], values[1] - 1, values[2] - 1, final == 'm', true, events);
        return used;
    }

    std::size_t position = 0;
    const int number = readNumber(parameters, position);
    std::uint8_t scanCode = 0;
    if (final == '~' || final == '^' || final == '$' || final == '@') {
        if (tildeKey(number, scanCode)) {
            events.push_back(extendedKey(scanCode));
        }
    } else if (letterKey(final, scanCode)) {
        events.push_back(extendedKey(scanCode));
    }
    return used;
}

std::size_t InputParser::parseUtf8(std::vector<InputEvent>& events) {
    const std::uint8_t lead = byteAt(pending_, 0);
    std::size_t length = 0;
    char32_t value = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
    } else {
        return 1;  // a stray continuation byte or a byte UTF-8 never uses
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (i >= pending_.size()) {
            return 0;
        }
        const std::uint8_t byte = byteAt(pending_, i);
        if ((byte & 0xC0) != 0x80) {
            return 1;  // cut short: drop the lead, parse the rest afresh
        }
        value = (value << 6) | (byte & 0x3F);
    }
    const bool overlong = (length == 3 && value < 0x800) || (length == 4 && value < 0x10000);
    const bool invalid = (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF;
    if (overlong || invalid) {
        return length;
    }
    // A character that CP437 lacks is dropped; so is one whose CP437 code is a
    // control (the note glyph is 0Dh), which the program would take for Enter.
    const auto code = unicodeToCp437(value);
    if (code && *code >= 0x20 && *code != 0x7F) {
        events.push_back(keyEvent(*code));
    }
    return length;
}

void InputParser::mouseReport(int code, int column, int row, bool release, bool sgr,
                              std::vector<InputEvent>& events) {
    if ((code & 64) != 0 || (code & 128) != 0) {
        return;  // wheel and extra buttons: the driver has none
    }
    const int button = code & 3;
    const int bit = button == 0 ? 1 : button == 2 ? 2 : 0;  // middle button: no bit
    if ((code & 32) != 0) {
        // Motion reports the button held, or 3 when none is: that also
        // settles a release that happened outside the window.
        if (button == 3) {
            buttons_ = 0;
        } else {
            buttons_ |= bit;
        }
    } else if (!sgr && button == 3) {
        buttons_ = 0;  // the legacy release does not say which button
    } else if (release) {
        buttons_ &= ~bit;
    } else {
        buttons_ |= bit;
    }
    InputEvent event;
    event.kind = InputEvent::Kind::mouse;
    event.row = row < 0 ? 0 : row;
    event.column = column < 0 ? 0 : column;
    event.buttons = buttons_;
    events.push_back(event);
}

// --- colours ---------------------------------------------------------------------

TerminalColor terminalColor(int dosColor, int colors) {
    const int dos = dosColor & 15;
    if (colors >= 256) {
        // Fixed xterm-256 entries nearest the VGA palette, so that the
        // terminal's theme cannot turn brown into yellow.
        static constexpr std::array<int, 16> vga256 = {
            16,  19, 34, 37, 124, 127, 130, 248,  // black .. light grey
            240, 63, 83, 87, 203, 207, 227, 231,  // dark grey .. white
        };
        return TerminalColor{vga256[static_cast<std::size_t>(dos)], false};
    }
    // ANSI numbers red as 1 and blue as 4, DOS the other way round.
    static constexpr std::array<int, 8> ansi = {0, 4, 2, 6, 1, 5, 3, 7};
    const int base = ansi[static_cast<std::size_t>(dos & 7)];
    if (colors >= 16) {
        return TerminalColor{base + (dos & 8), false};
    }
    return TerminalColor{base, (dos & 8) != 0};
}

// --- geometry --------------------------------------------------------------------

ScreenPlacement placeScreen(int rows, int columns) {
    ScreenPlacement placement;
    if (rows < screenRows - 1 || columns < screenColumns) {
        return placement;
    }
    placement.fits = true;
    placement.shownRows = rows >= screenRows ? screenRows : screenRows - 1;
    placement.originRow = rows > screenRows ? (rows - screenRows) / 2 : 0;
    placement.originColumn = (columns - screenColumns) / 2;
    return placement;
}

// --- mouse keys --------------------------------------------------------------------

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
    if (key.extended()) {
        switch (key.scanCode) {
            case scan::up:
                return {MouseKeysAction::Kind::move, -1, 0};
            case scan::down:
                return {MouseKeysAction::Kind::move, 1, 0};
            case scan::left:
                return {MouseKeysAction::Kind::move, 0, -1};
            case scan::right:
                return {MouseKeysAction::Kind::move, 0, 1};
            default:
                return action;
        }
    }
    if (key.code == ' ') {
        action.kind = MouseKeysAction::Kind::click;
    }
    return action;
}

HintPlacement placeHint(const ScreenPlacement& placement, int rows, int columns,
                        std::size_t length) {
    HintPlacement hint;
    if (!placement.fits) {
        return hint;
    }
    hint.shown = true;
    const int width = static_cast<int>(std::min<std::size_t>(length, screenColumns));
    const int screenEnd = placement.originColumn + screenColumns;  // first column right of it
    const int bottomRow = placement.originRow + placement.shownRows - 1;
    if (bottomRow + 1 < rows) {
        hint.row = bottomRow + 1;
        hint.column = screenEnd - width;
        return hint;
    }
    const int spare = columns - screenEnd;
    if (spare >= width) {
        hint.row = bottomRow;
        hint.column = screenEnd + (spare > width ? 1 : 0);  // a gap where there is room
        return hint;
    }
    hint.overlay = true;
    hint.row = bottomRow;
    hint.column = screenEnd - width;
    return hint;
}

void PointerQueue::push(const Item& item) {
    if (items_.size() >= limit) {
        items_.pop_front();
    }
    items_.push_back(item);
}

void PointerQueue::report(const InputEvent& event) {
    push(Item{Item::Kind::report, event.row, event.column, event.buttons});
}

void PointerQueue::step(int rowStep, int columnStep) {
    push(Item{Item::Kind::step, rowStep, columnStep, 0});
}

void PointerQueue::click() {
    push(Item{Item::Kind::press, 0, 0, 0});
    push(Item{Item::Kind::release, 0, 0, 0});
}

bool PointerQueue::deliver(MouseDriver& mouse, const ScreenPlacement& placement) {
    bool delivered = false;
    while (!items_.empty()) {
        if (changeUnread_ && mouse.readCount() == readCountAtChange_) {
            break;
        }
        changeUnread_ = false;
        const Item item = items_.front();
        items_.pop_front();
        delivered = true;
        if (!placement.fits) {
            continue;  // the screen is not shown: nothing to point at
        }
        int buttons = mouse.buttons();
        switch (item.kind) {
            case Item::Kind::report:
                mouse.moveToCell(item.row - placement.originRow,
                                 item.column - placement.originColumn);
                buttons = item.buttons;
                break;
            case Item::Kind::step:
                mouse.moveToCell(
                    std::clamp(mouse.pointerRow() + item.row, 0, screenRows - 1),
                    std::clamp(mouse.pointerColumn() + item.column, 0, screenColumns - 1));
                break;
            case Item::Kind::press:
                buttons |= 1;
                break;
            case Item::Kind::release:
                buttons &= ~1;
                break;
        }
        if (buttons != mouse.buttons()) {
            mouse.setButtons(buttons);
            changeUnread_ = true;
            readCountAtChange_ = mouse.readCount();
        }
    }
    return delivered;
}

}  // namespace platform
