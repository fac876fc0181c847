// The terminal input parser: escape sequences, Alt chords, mouse reports and
// UTF-8 turned into keys and mouse events, with the Esc delay fed in as time.
#include "platform/frontend/terminal_input_parser.h"

#include <algorithm>
#include <array>

#include "platform/dos/cp437.h"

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

}  // namespace platform
