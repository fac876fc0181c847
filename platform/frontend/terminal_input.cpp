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
// A control sequence longer than this is garbage, not a key (real ones are
// below 20 bytes; a mouse report with five-digit cells has 19).
constexpr std::size_t longestSequence = 64;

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
            scanCode = scan::shiftTab;
            return true;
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

// Alt with a control key (ESC and the control byte at once), as a PC gives
// it: an extended key for Alt-Esc, Alt-Backspace and Alt-Enter; Shift-Tab
// for ESC Tab, which the Linux console sends for Shift-Tab; Ctrl-C still
// ends the program; the rest (Ctrl-Alt with a letter) gives no key.
void altControl(std::uint8_t byte, std::vector<InputEvent>& events) {
    switch (byte) {
        case 0x1B:
            events.push_back(extendedKey(scan::altEsc));
            break;
        case 0x08:
        case 0x7F:
            events.push_back(extendedKey(scan::altBackspace));
            break;
        case 0x0D:
            events.push_back(extendedKey(scan::altEnter));
            break;
        case 0x09:
            events.push_back(extendedKey(scan::shiftTab));
            break;
        case 0x03: {
            InputEvent event;
            event.kind = InputEvent::Kind::interrupt;
            events.push_back(event);
            break;
        }
        default:
            break;
    }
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
    if (timeNs < deadline()) {
        return;
    }
    discarding_ = false;  // after the Esc delay a runaway sequence is over
    if (!waiting()) {
        return;
    }
    if (pending_.size() == 1 && pending_[0] == escape) {
        events.push_back(keyEvent(0x1B));
    } else if (pending_.size() == 2 && pending_[0] == escape && pending_[1] == escape) {
        altControl(0x1B, events);  // Alt-Esc, no sequence after it
    }
    // Anything else unfinished (a cut-off sequence, half a UTF-8 character) is
    // dropped rather than guessed at.
    pending_.clear();
}

std::size_t InputParser::parseOne(std::vector<InputEvent>& events) {
    const std::uint8_t byte = byteAt(pending_, 0);
    if (discarding_) {
        // The rest of a runaway sequence: its parameter and intermediate
        // bytes, then its final byte, go; anything else ends it.
        if (byte >= 0x20 && byte <= 0x3F) {
            return 1;
        }
        discarding_ = false;
        if (byte >= 0x40 && byte <= 0x7E) {
            return 1;
        }
    }
    switch (byte) {
        case 0x1B:
            return parseEscape(pending_, events);
        case 0x03: {
            InputEvent event;
            event.kind = InputEvent::Kind::interrupt;
            events.push_back(event);
            return 1;
        }
        case 0x0D:
            // Enter; in raw mode (no CR-to-LF mapping) every terminal sends CR.
            events.push_back(keyEvent(0x0D));
            return 1;
        case 0x7F:
        case 0x08:
            events.push_back(keyEvent(0x08));
            return 1;
        case 0x00:
            return 1;  // Ctrl-Space: code 0 would read as an extended key
        default:
            break;  // Ctrl-J (0Ah) and the other controls are keys of their own
    }
    if (byte < 0x80) {
        events.push_back(keyEvent(byte));
        return 1;
    }
    return parseUtf8(events);
}

std::size_t InputParser::parseEscape(std::string_view text, std::vector<InputEvent>& events) {
    if (text.size() < 2) {
        return 0;
    }
    const char next = text[1];
    if (next == '[') {
        return parseCsi(text, events);
    }
    if (next == 'O') {
        return parseSs3(text, events);
    }
    if (next == escape) {
        // Alt-Esc, or Alt with a key that is a sequence itself (rxvt sends
        // Alt-Up as ESC ESC [ A): the key counts, Alt does not.
        if (text.size() < 3) {
            return 0;
        }
        if (text[2] == '[' || text[2] == 'O') {
            const std::size_t used = parseEscape(text.substr(1), events);
            return used == 0 ? 0 : used + 1;
        }
        altControl(0x1B, events);
        return 2;
    }
    const auto nextByte = static_cast<std::uint8_t>(next);
    if (nextByte < 0x20 || nextByte == 0x7F) {
        altControl(nextByte, events);
        return 2;
    }
    // ESC before a character is how terminals send Alt with that key, which
    // the programs do not know; it must not read as Esc, which ends them.
    return nextByte < 0x80 ? 2 : 1;
}

std::size_t InputParser::parseSs3(std::string_view text, std::vector<InputEvent>& events) {
    // SS3: application cursor keys and F1-F4.
    if (text.size() < 3) {
        return 0;
    }
    std::uint8_t scanCode = 0;
    if (text[2] == 'M') {
        events.push_back(keyEvent(0x0D));  // keypad Enter
    } else if (letterKey(text[2], scanCode)) {
        events.push_back(extendedKey(scanCode));
    }
    return 3;
}

std::size_t InputParser::parseCsi(std::string_view text, std::vector<InputEvent>& events) {
    if (text.size() < 3) {
        return 0;
    }
    if (text[2] == 'M') {  // legacy mouse: three bytes, each value + 32
        if (text.size() < 6) {
            return 0;
        }
        mouseReport(static_cast<std::uint8_t>(text[3]) - 32,
                    static_cast<std::uint8_t>(text[4]) - 33,
                    static_cast<std::uint8_t>(text[5]) - 33, false, false, events);
        return 6;
    }
    if (text[2] == '[') {  // linux console F1-F5: CSI [ A..E
        if (text.size() < 4) {
            return 0;
        }
        const char final = text[3];
        if (final >= 'A' && final <= 'E') {
            events.push_back(extendedKey(static_cast<std::uint8_t>(scan::f1 + (final - 'A'))));
        }
        return 4;
    }
    std::size_t end = 2;
    for (;; ++end) {
        if (end > longestSequence) {
            // A runaway sequence: dropped, and the rest of it after it, up
            // to its final byte, alike whether it came at once or in pieces.
            discarding_ = true;
            return end;
        }
        if (end >= text.size()) {
            return 0;  // unfinished
        }
        const auto byte = static_cast<std::uint8_t>(text[end]);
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
    const char final = text[end];
    const std::string_view parameters = text.substr(2, end - 2);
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
    // xterm's modifiers: "CSI 1 ; m A", "CSI n ; m ~", m - 1 a bit mask with
    // Shift as bit 0. rxvt marks Shift by a lower-case letter or "$", and
    // Ctrl-Shift by "@".
    int modifiers = 0;
    if (position < parameters.size() && parameters[position] == ';') {
        ++position;
        modifiers = std::max(0, readNumber(parameters, position) - 1);
    }
    const bool shift =
        (modifiers & 1) != 0 || final == '$' || final == '@' || (final >= 'a' && final <= 'd');
    std::uint8_t scanCode = 0;
    bool known = false;
    if (final == '~' || final == '^' || final == '$' || final == '@') {
        known = tildeKey(number, scanCode);
    } else {
        known = letterKey(final, scanCode);
    }
    if (known) {
        InputEvent event = extendedKey(scanCode);
        event.shift = shift;
        events.push_back(event);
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

namespace {

// CP437 frame pieces, single and double lines alike.
bool isVerticalFrame(std::uint8_t c) {
    return c == 0xB3 || c == 0xBA;  // │ ║
}
bool isHorizontalLine(std::uint8_t c) {
    return c == 0xC4 || c == 0xCD;  // ─ ═
}
bool isLeftTee(std::uint8_t c) {
    return c == 0xC3 || c == 0xC6 || c == 0xC7 || c == 0xCC;  // ├ ╞ ╟ ╠
}
bool isRightTee(std::uint8_t c) {
    return c == 0xB4 || c == 0xB5 || c == 0xB6 || c == 0xB9;  // ┤ ╡ ╢ ╣
}
bool isBlank(std::uint8_t c) {
    return c == 0x20 || c == 0x00 || c == 0xFF;
}

std::uint8_t characterAt(const Page& page, int row, int column) {
    return page[static_cast<std::size_t>(row * screenColumns + column)].character;
}

// The bracketed labels of one row.
void findLabels(const Page& page, int row, std::vector<PointerStop>& stops) {
    for (int open = 0; open < screenColumns; ++open) {
        if (characterAt(page, row, open) != '[') {
            continue;
        }
        bool filled = false;
        for (int close = open + 1; close < screenColumns; ++close) {
            const std::uint8_t c = characterAt(page, row, close);
            if (c == '[') {
                break;  // a new label may start here
            }
            if (c == ']') {
                if (filled) {
                    stops.push_back(PointerStop{row, open, close, open + 1});
                    open = close;
                }
                break;
            }
            filled = filled || !isBlank(c);
        }
    }
}

// A separator line of a framed box on `row`: a left T-piece at `left`, a
// right one at `right`, a line between. `right` is -1 when there is none.
int separatorEnd(const Page& page, int row, int left) {
    if (!isLeftTee(characterAt(page, row, left))) {
        return -1;
    }
    int column = left + 1;
    while (column < screenColumns && isHorizontalLine(characterAt(page, row, column))) {
        ++column;
    }
    if (column >= screenColumns || column - left < 2 ||
        !isRightTee(characterAt(page, row, column))) {
        return -1;
    }
    return column;
}

// The lines of text between two separators of the same box, sides framed.
void findListLines(const Page& page, int rows, std::vector<PointerStop>& stops) {
    for (int top = 0; top < rows; ++top) {
        for (int left = 0; left < screenColumns; ++left) {
            const int right = separatorEnd(page, top, left);
            if (right < 0) {
                continue;
            }
            // The next row of the same box that is not framed on both sides
            // ends the search; a separator there closes a list.
            int bottom = top + 1;
            while (bottom < rows && isVerticalFrame(characterAt(page, bottom, left)) &&
                   isVerticalFrame(characterAt(page, bottom, right))) {
                ++bottom;
            }
            if (bottom >= rows || bottom == top + 1 || separatorEnd(page, bottom, left) != right) {
                continue;
            }
            for (int row = top + 1; row < bottom; ++row) {
                int first = left + 1;
                while (first < right && isBlank(characterAt(page, row, first))) {
                    ++first;
                }
                if (first == right) {
                    continue;  // an empty line: nothing to click
                }
                int last = right - 1;
                while (isBlank(characterAt(page, row, last))) {
                    --last;
                }
                bool hasLabel = false;
                for (const PointerStop& stop : stops) {
                    hasLabel =
                        hasLabel || (stop.row == row && stop.first > left && stop.last < right);
                }
                if (!hasLabel) {
                    stops.push_back(PointerStop{row, first, last, first});
                }
            }
        }
    }
}

}  // namespace

std::vector<PointerStop> findPointerStops(const Page& page, int rows) {
    rows = std::clamp(rows, 0, screenRows);
    std::vector<PointerStop> stops;
    for (int row = 0; row < rows; ++row) {
        findLabels(page, row, stops);
    }
    findListLines(page, rows, stops);
    std::sort(stops.begin(), stops.end(), [](const PointerStop& a, const PointerStop& b) {
        return a.row != b.row ? a.row < b.row : a.first < b.first;
    });
    return stops;
}

std::optional<PointerStop> nextPointerStop(const std::vector<PointerStop>& stops, int row,
                                           int column, bool forward) {
    if (stops.empty()) {
        return std::nullopt;
    }
    const auto count = static_cast<std::ptrdiff_t>(stops.size());
    for (std::ptrdiff_t i = 0; i < count; ++i) {
        const PointerStop& stop = stops[static_cast<std::size_t>(i)];
        if (stop.row == row && stop.first <= column && column <= stop.last) {
            const std::ptrdiff_t next = (i + (forward ? 1 : count - 1)) % count;
            return stops[static_cast<std::size_t>(next)];
        }
    }
    if (forward) {
        for (const PointerStop& stop : stops) {
            if (stop.row > row || (stop.row == row && stop.first > column)) {
                return stop;
            }
        }
        return stops.front();
    }
    for (auto stop = stops.rbegin(); stop != stops.rend(); ++stop) {
        if (stop->row < row || (stop->row == row && stop->last < column)) {
            return *stop;
        }
    }
    return stops.back();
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

bool PointerQueue::programReading(std::uint64_t nowNs, std::optional<std::uint64_t> lastReadNs) {
    return lastReadNs && nowNs >= *lastReadNs && nowNs - *lastReadNs <= readingWindowNs;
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

void PointerQueue::jump(bool forward) {
    push(Item{Item::Kind::jump, forward ? 1 : 0, 0, 0});
}

void PointerQueue::click() {
    push(Item{Item::Kind::press, 0, 0, 0});
    push(Item{Item::Kind::release, 0, 0, 0});
}

bool PointerQueue::deliver(MouseDriver& mouse, const ScreenPlacement& placement, const Page& page,
                           std::uint64_t nowNs) {
    const bool reading = programReading(nowNs, lastReadNs_);
    if (!reading) {
        changeUnread_ = false;  // nobody is reading: a held change is not waited for
    }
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
            case Item::Kind::jump: {
                const auto stop =
                    nextPointerStop(findPointerStops(page, placement.shownRows), mouse.pointerRow(),
                                    mouse.pointerColumn(), item.row != 0);
                if (stop) {
                    mouse.moveToCell(stop->row, stop->column);
                }
                break;
            }
            case Item::Kind::press:
                buttons |= 1;
                break;
            case Item::Kind::release:
                buttons &= ~1;
                break;
        }
        if (buttons != mouse.buttons()) {
            mouse.setButtons(buttons);
            changeUnread_ = reading;
            readCountAtChange_ = mouse.readCount();
        }
    }
    return delivered;
}

}  // namespace platform
