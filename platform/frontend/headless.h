// The headless front end: virtual time and input from a script, the screen
// as text dumps. Used by end-to-end tests and unattended runs.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/machine/devices.h"
#include "platform/machine/front_end.h"
#include "platform/machine/video.h"

namespace platform {

struct Machine;

// One script command. Rows and columns are 1-based screen cells.
struct ScriptCommand {
    enum class Kind { wait, click, move, press, release, key, type, frames, dump };
    Kind kind = Kind::frames;
    int line = 0;      // line of the script it came from
    std::string text;  // wait: CP437 text; type: CP437 text; dump: file name
                       // (a name ending in ".svg" gets the SVG picture)
    int row = 0, column = 0;
    int buttons = 1;                      // click/press: 1 left, 2 right, 3 both
    std::uint8_t code = 0, scanCode = 0;  // key
    std::int64_t count = 0;               // frames
};

struct Script {
    std::vector<ScriptCommand> commands;
};

// Parses a script: one command per line, '#' starts a comment, strings in
// double quotes. On failure returns false with "line N: reason" in `error`.
bool parseScript(std::string_view text, Script& script, std::string& error);

// The text dump of page 0: 25 lines of 80 characters (UTF-8), 25 lines of 80
// attributes as two hex digits each (background, foreground), and the line
// "pointer ROW COL visible|hidden".
std::string dumpScreen(const Machine& machine);

// The picture of a page as an SVG document: 80 x 25 cells of 9 x 16 pixels
// (720 x 400) in the 16 VGA colours, text in a monospace font, full and half
// blocks as rectangles. When `pointerVisible`, the cell at the 0-based
// `pointerRow` and `pointerColumn` is drawn inverted (attribute XOR 77h).
// Equal neighbouring cells are merged into one shape; the same page always
// gives the same bytes.
std::string screenSvg(const Page& page, int pointerRow, int pointerColumn, bool pointerVisible);

// The SVG picture of page 0 with the mouse pointer as the terminal shows it.
std::string dumpScreenSvg(const Machine& machine);

class HeadlessFrontEnd : public FrontEnd {
public:
    // Virtual time passing at every device poll.
    static constexpr std::uint64_t pollCostNs = 50'000;
    // A `wait` fails, and a run without input ends, after this much virtual time.
    static constexpr std::uint64_t timeoutNs = 600ull * 1'000'000'000ull;

    explicit HeadlessFrontEnd(Script script);
    void attach(Machine& machine) { machine_ = &machine; }

    std::uint64_t now() override { return now_; }
    void waitUntil(std::uint64_t time) override;
    void poll(PollKind kind) override;
    [[noreturn]] void endProgram(int status) override;

    // Called once the program ends (before the process exits), for the host
    // runner's closing work; a script failure ends with status 3.
    void setOnEnd(void (*onEnd)(int status, void* context), void* context);
    // Whether every command has been carried out (a click counts once released).
    bool scriptDone() const;
    // The name that starts the failure messages on stderr ("velins").
    void setProgramName(std::string name) { programName_ = std::move(name); }

private:
    void advance(std::uint64_t nanoseconds);
    void step();
    void feedKeys();
    [[noreturn]] void failScript(int line, const std::string& reason);

    Script script_;
    std::size_t next_ = 0;
    Machine* machine_ = nullptr;
    std::uint64_t now_ = 0;
    bool commandActive_ = false;        // the command at next_ has started
    std::uint64_t commandStarted_ = 0;  // ... at this time
    bool pendingRelease_ = false;       // a click waits for the program to read the press
    std::uint64_t releaseAfterRead_ = 0;
    std::uint64_t framesUntil_ = 0;
    bool scriptDone_ = false;
    std::uint64_t scriptDoneAt_ = 0;
    bool stepping_ = false;
    // A `wait` searches the page again only after the page changed.
    bool pageChecked_ = false;
    std::uint64_t checkedVersion_ = 0;
    // Page 0's cells as they were at that search, so that the next search
    // reads only the rows that changed since; empty before the first.
    std::string checkedCells_;
    std::deque<Key> pendingKeys_;
    std::string programName_ = "velins";
    void (*onEnd_)(int, void*) = nullptr;
    void* onEndContext_ = nullptr;
};

}  // namespace platform
