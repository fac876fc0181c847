// The terminal front end's pure parts: the parser that turns the terminal's
// input bytes into keys and mouse events, and the colour and geometry rules.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/devices.h"

namespace platform {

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
    bool operator==(const InputEvent&) const = default;
};

// Turns terminal input into events. Bytes come with the time they were read,
// so that a lone Esc is told from the start of a sequence without sleeping:
// an Esc (or an unfinished sequence) with nothing after it for
// `escapeTimeoutNs` is settled by `expire`.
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
    std::size_t parseEscape(std::vector<InputEvent>& events);
    std::size_t parseCsi(std::vector<InputEvent>& events);
    std::size_t parseUtf8(std::vector<InputEvent>& events);
    void mouseReport(int code, int column, int row, bool release, bool sgr,
                     std::vector<InputEvent>& events);

    std::string pending_;
    std::uint64_t lastByteNs_ = 0;
    int buttons_ = 0;
};

// --- colours ---------------------------------------------------------------------

// How one DOS colour (0-15) is shown on a terminal with `colors` colours: the
// terminal's colour number, and whether bold stands in for the bright half
// (only with fewer than 16 colours, and only for foregrounds).
struct TerminalColor {
    int index = 0;
    bool bold = false;
    bool operator==(const TerminalColor&) const = default;
};
TerminalColor terminalColor(int dosColor, int colors);

// --- geometry --------------------------------------------------------------------

// Where the 80 x 25 DOS screen lies on a terminal of `rows` x `columns`:
// centred when larger, top left at 80 x 25 and 80 x 24 (row 25 then not
// shown); `fits` is false when the terminal is smaller than 80 x 24.
struct ScreenPlacement {
    bool fits = false;
    int originRow = 0, originColumn = 0;  // 0-based terminal cell of DOS cell 1,1
    int shownRows = 0;                    // DOS rows on the terminal: 25 or 24
    bool operator==(const ScreenPlacement&) const = default;
};
ScreenPlacement placeScreen(int rows, int columns);

}  // namespace platform
