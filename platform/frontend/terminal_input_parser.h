// The terminal input parser: the bytes a terminal sends (keys in their xterm,
// VT, rxvt and linux forms, SGR and legacy mouse reports, UTF-8) in, with the
// time they were read, and the user's keys and mouse events out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine/devices.h"

namespace platform {

// Scan codes of the extended keys a PC gives for keys with modifiers.
namespace scan {
inline constexpr std::uint8_t shiftTab = 0x0F;
inline constexpr std::uint8_t altEsc = 0x01;
inline constexpr std::uint8_t altBackspace = 0x0E;
inline constexpr std::uint8_t altEnter = 0x1C;
}  // namespace scan

// One thing the user did at the terminal.
struct InputEvent {
    enum class Kind {
        key,        // `key` is the DOS key
        mouse,      // pointer at `row`, `column` with `buttons` down
        interrupt,  // Ctrl-C: the program is to end
    };
    Kind kind = Kind::key;
    Key key;
    int row = 0, column = 0;  // 0-based terminal cell
    int buttons = 0;          // bit 0 left, bit 1 right, after the event
    // A key pressed with Shift, where the terminal tells (the key itself is
    // the same DOS key; only the mouse-keys mode looks at this).
    bool shift = false;
    bool operator==(const InputEvent&) const = default;
};

// Turns terminal input into events. Bytes come with the time they were read,
// so that a lone Esc is told from the start of a sequence without sleeping:
// an Esc (or an unfinished sequence) with nothing after it for
// `escapeTimeoutNs` is settled by `expire`. An Esc followed within that time
// by another key is how terminals send Alt with that key: Alt with a
// character is dropped, Alt with Enter, Backspace or Esc is the extended key
// a PC gives for it, Esc Tab is Shift-Tab (the Linux console's form), and
// none of them is ever the Esc key.
class InputParser {
public:
    static constexpr std::uint64_t escapeTimeoutNs = 25'000'000;

    // Parses `bytes` read at `timeNs`, appending complete events to `events`.
    // An unfinished sequence at the end is kept for the next call.
    void feed(std::string_view bytes, std::uint64_t timeNs, std::vector<InputEvent>& events);
    // Settles an unfinished sequence that has waited `escapeTimeoutNs`: a lone
    // ESC becomes the Esc key, anything else unfinished is dropped.
    void expire(std::uint64_t timeNs, std::vector<InputEvent>& events);
    // Whether bytes wait for more, and the time at which `expire` settles them.
    bool waiting() const { return !pending_.empty(); }
    std::uint64_t deadline() const { return lastByteNs_ + escapeTimeoutNs; }
    // Mouse buttons held as far as the reports tell (bit 0 left, bit 1 right).
    int buttons() const { return buttons_; }

private:
    // Parses one item at the start of `pending_`: the bytes used, or 0 when
    // the item is not complete yet.
    std::size_t parseOne(std::vector<InputEvent>& events);
    // These parse `text`, which starts with ESC: `pending_` or, after an Alt
    // prefix, the rest of it.
    std::size_t parseEscape(std::string_view text, std::vector<InputEvent>& events);
    std::size_t parseCsi(std::string_view text, std::vector<InputEvent>& events);
    std::size_t parseSs3(std::string_view text, std::vector<InputEvent>& events);
    std::size_t parseUtf8(std::vector<InputEvent>& events);
    void mouseReport(int code, int column, int row, bool release, bool sgr,
                     std::vector<InputEvent>& events);

    std::string pending_;
    bool discarding_ = false;  // in the rest of a runaway control sequence
    std::uint64_t lastByteNs_ = 0;
    int buttons_ = 0;
};

}  // namespace platform
