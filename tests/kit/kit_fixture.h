// Test support for the screen kit and the mouse service: a front end with a
// virtual clock and scripted input, and pictures of screen regions.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "mouse/mouse.h"
#include "platform/machine/machine.h"
#include "screen/screen.h"

namespace kit_test {

// One scripted mouse reading: the 0-based cell and the buttons.
struct MouseInput {
    int row = 0;
    int column = 0;
    int buttons = 0;
};

// A front end whose clock only moves when the program waits. Scripted keys go
// into the keyboard buffer one per keyboard poll (an empty entry feeds nothing
// that poll); scripted mouse readings are applied one per mouse poll. At every
// retrace end that the clock passes, page 0 is recorded as a frame.
class TestFrontEnd : public platform::FrontEnd {
public:
    std::uint64_t now() override { return now_; }
    void waitUntil(std::uint64_t time) override;
    void poll(platform::PollKind kind) override;
    bool quiet() override { return quietWhen ? quietWhen(*machine_) : quietNow; }
    platform::DosDate today() override { return platform::DosDate{1, 2, 2003}; }
    // Runs `onEnd` (if set); the machine then ends the process.
    void stop(platform::ProgramEnd& end) override;

    void attach(platform::Machine& host) { machine_ = &host; }

    std::deque<std::optional<platform::Key>> keys;
    std::deque<MouseInput> mouseInputs;
    std::vector<platform::Page> frames;
    std::function<void()> onEnd;
    // What quiet() says: whether polls now would change nothing; quietWhen,
    // when set, decides instead from the machine as it stands.
    bool quietNow = false;
    std::function<bool(const platform::Machine&)> quietWhen;
    // What each poll met that was not quiet (quietWhen set): the kind, the
    // pointer's show count, and page 0's characters.
    struct SeenPoll {
        platform::PollKind kind;
        int visibility;
        std::string page;
        bool operator==(const SeenPoll&) const = default;
    };
    std::vector<SeenPoll> seenPolls;
    int statusPolls = 0;
    int keyboardPolls = 0;
    // The video memory's version at each keyboard poll.
    std::vector<std::uint64_t> videoVersionAtKeyPolls;
    // Keyboard polls allowed once the key script is used up, before the test
    // gives up on a field that never returns.
    int idleKeyboardPollLimit = 10'000;
    // The same for mouse polls once the mouse script is used up.
    int idleMousePollLimit = 10'000;

private:
    void advanceTo(std::uint64_t time);

    platform::Machine* machine_ = nullptr;
    std::uint64_t now_ = 0;
    int idleKeyboardPolls_ = 0;
    int idleMousePolls_ = 0;
};

// One program run: front end, machine, mouse service and screen kit, with the
// mouse routine built as at start-up.
struct KitRun {
    KitRun();
    TestFrontEnd frontEnd;
    platform::Machine machine;
    mouse::MouseService mouse;
    screen::Screen screen;

    // Fills page 0 with '.' in 7 on 0, so that untouched cells show.
    void fillWithDots();
    // Queues the bytes of `text` as ordinary keys.
    void typeKeys(std::string_view text);
    void typeExtended(std::uint8_t scanCode);
    void idleKeyPoll() { frontEnd.keys.push_back(std::nullopt); }
};

// Colour legend of a picture: a letter for each attribute.
using Legend = std::vector<std::pair<char, std::uint8_t>>;

// The characters of a page region as UTF-8 lines ending in '\n'.
std::string pictureChars(const platform::Page& page, int top, int left, int rows, int columns);
// The attributes of a page region as legend letters ('?' for any other).
std::string pictureColors(const platform::Page& page, int top, int left, int rows, int columns,
                          const Legend& legend);
// Joins lines, each followed by '\n'.
std::string lines(const std::vector<std::string>& rows);

// The cell at a 1-based row and column of a page.
platform::Cell cellAt(const platform::Page& page, int row, int column);
// "" for equal pages, else the first cell that differs ("row R column C").
std::string pageDifference(const platform::Page& actual, const platform::Page& expected);
// Whether a row of a page consists of blanks in `attribute` only.
bool rowIsBlank(const platform::Page& page, int row, std::uint8_t attribute);

}  // namespace kit_test
