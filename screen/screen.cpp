// The screen drawing kit: retrace timing, the desktop, framed boxes with
// shadow, zoom-open windows, the start-up clear and the closing wipe.
#include "screen/screen.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>

namespace screen {
namespace {

// Draws on the 80 x 25 text screen through writeAt and paces its animation by polling the
// display's status port. openWindow calls drawFramedBox for each zoom step and then waitRetraces,
// while exitWipe uses roundHalfEven to time its row wipe. Nothing here is remembered between calls
// except what the video memory holds: the characters on the screen and the current colours, which
// stay as the last write set them.
constexpr std::uint16_t statusPort = 0x3DA;
constexpr std::uint8_t retraceBit = 0x08;

constexpr char topLeft = static_cast<char>(0xDA);
constexpr char topRight = static_cast<char>(0xBF);
constexpr char bottomLeft = static_cast<char>(0xC0);
constexpr char bottomRight = static_cast<char>(0xD9);
constexpr char horizontal = static_cast<char>(0xC4);
constexpr char vertical = static_cast<char>(0xB3);
constexpr char shade = static_cast<char>(0xB1);
constexpr char fullBlock = static_cast<char>(0xDB);
constexpr char upperHalf = static_cast<char>(0xDF);

constexpr int shadowForeground = 8;
constexpr int shadowBackground = 7;

constexpr std::string_view titleText = " VELOR v3.00 Setup ";
constexpr int titleColumn = 58;

// `count` copies of `c`, none for a count of 0 or less.
std::string repeated(int count, char c) {
    return std::string(static_cast<std::size_t>(std::max(count, 0)), c);
}

// `lead`, then `count` copies of `c` (none for a count of 0 or less), held
// without an allocation when they fit a screen row and more: a box is drawn
// for every entry unpacked.
class Repeated {
public:
    // text_ views a buffer inside this same object, so the text is valid only while the Repeated
    // lives. Up to 128 characters, `lead` included, stay in small_.
    Repeated(std::string_view lead, int count, char c) {
        const auto copies = static_cast<std::size_t>(std::max(count, 0));
        if (lead.size() + copies <= small_.size()) {
            lead.copy(small_.data(), lead.size());
            std::fill_n(small_.data() + lead.size(), copies, c);
            text_ = std::string_view(small_.data(), lead.size() + copies);
        } else {
            large_ = std::string(lead) + std::string(copies, c);
            text_ = large_;
        }
    }
    // A copied text_ would still point into the source object's small_, so copying is ruled out.
    Repeated(const Repeated&) = delete;
    Repeated& operator=(const Repeated&) = delete;
    std::string_view text() const { return text_; }

private:
    // Left uninitialised, as text_ covers only the characters the constructor filled.
    std::array<char, 128> small_;
    std::string large_;
    std::string_view text_;
};

}  // namespace

// Starting from the floor makes negative values follow the same rule: -2.5 gives lower -3 and
// fraction 0.5, and as -3 is odd the result is -2. The result must fit an int.
int roundHalfEven(double value) {
    const double lower = std::floor(value);
    const double fraction = value - lower;
    double result = lower;
    if (fraction > 0.5) {
        result = lower + 1;
    } else if (fraction == 0.5) {
        result = std::fmod(lower, 2.0) == 0.0 ? lower : lower + 1;
    }
    return static_cast<int>(result);
}

void waitRetraces(Screen& screen, int count) {
    for (int i = 0; i < count; ++i) {
        // A retrace already under way passes this loop at once and counts. The second loop waits
        // for its end, so that one retrace is not counted twice.
        while ((screen.pc.readPort(statusPort) & retraceBit) == 0) {
        }
        while ((screen.pc.readPort(statusPort) & retraceBit) != 0) {
        }
    }
}

void drawFramedBox(Screen& screen, int top, int left, int bottom, int right, int background) {
    const int dark = background == 1 ? 9 : 0;
    const int light = background == 1 ? 11 : 15;
    constexpr std::string_view shadowPair = "\xB1\xB1";
    static_assert(shadowPair[0] == shade && shadowPair[1] == shade);
    const int innerWidth = right - left - 1;

    writeAt(screen, top, left, dark, background, std::string_view(&topLeft, 1));
    writeAt(screen, top, right, light, background, std::string_view(&topRight, 1));
    writeAt(screen, bottom, left, dark, background, std::string_view(&bottomLeft, 1));
    writeAt(screen, bottom, right, light, background, std::string_view(&bottomRight, 1));
    writeAt(screen, bottom, right + 1, shadowForeground, shadowBackground, shadowPair);
    const Repeated leftEdgeAndInterior(std::string_view(&vertical, 1), innerWidth, ' ');
    for (int i = top + 1; i <= bottom - 1; ++i) {
        writeAt(screen, i, right, light, background, std::string_view(&vertical, 1));
        writeAt(screen, i, right + 1, shadowForeground, shadowBackground, shadowPair);
        // Left edge and interior go out in one write that stops just before the right edge: with
        // left 10 and right 20 it covers columns 10 to 19.
        writeAt(screen, i, left, dark, background, leftEdgeAndInterior.text());
    }
    const Repeated edge({}, innerWidth, horizontal);
    writeAt(screen, top, left + 1, dark, background, edge.text());
    writeAt(screen, bottom, left + 1, light, background, edge.text());
    // Runs from left + 2 to right + 2, so it ends under the outer column of the side shadow. The
    // temporary Repeated lives until the call returns, which keeps its view valid.
    writeAt(screen, bottom + 1, left + 2, shadowForeground, shadowBackground,
            Repeated({}, right - left + 1, shade).text());
}

void openWindow(Screen& screen, int top, int left, int bottom, int right, int background) {
    // Half the width and height, less one: columns 10 to 30 and rows 5 to 15 give hw 9, hh 4 and a
    // ratio of 5 / 10 = 0.5.
    const int hw = (right - left) / 2 - 1;
    const int hh = (bottom - top) / 2 - 1;
    if (hw < 0) {
        // Too narrow to zoom (the step ratio would divide by zero or flip):
        // the window appears at once, taking one frame like the shortest zoom.
        drawFramedBox(screen, top, left, bottom, right, background);
        waitRetraces(screen, 1);
        return;
    }
    // A box flatter than three rows keeps its full height on every step
    // instead of growing from outside its final rows.
    const double ratio = hh < 0 ? 0.0 : static_cast<double>(hh + 1) / static_cast<double>(hw + 1);
    // Each step is one column wider on both sides and covers the previous box and its shadow, so
    // nothing is erased in between. In the example, i = 9 gives d = 4.5 and a box of rows 9 to 10,
    // columns 19 to 21; i = 0 gives the final corners.
    for (int i = hw; i >= 0; --i) {
        const double d = i * ratio;
        drawFramedBox(screen, static_cast<int>(std::floor(top + d)), left + i,
                      static_cast<int>(std::floor(bottom - d)), right - i, background);
        waitRetraces(screen, 1);
    }
}

void paintDesktop(Screen& screen, int firstRow, int lastRow) {
    const std::string background = repeated(platform::screenColumns, fullBlock);
    // Row 1 belongs to the title bar. When the clamped range is empty, only the bar is redrawn.
    const int start = std::max(firstRow, 2);
    const int end = std::min(lastRow, platform::screenRows);
    for (int row = start; row <= end; ++row) {
        writeAt(screen, row, 1, 0, 0, background);
    }
    writeAt(screen, 1, 1, 1, 0, repeated(platform::screenColumns, upperHalf));
    // Must follow the bar, which fills the whole row; the title then replaces columns 58 to 76.
    writeAt(screen, 1, titleColumn, 15, 4, titleText);
}

void clearScreen(Screen& screen) {
    screen.pc.video().setColors(15, 1);
    screen.pc.video().clear();
}

void exitWipe(Screen& screen) {
    mouse::mouseHide(screen.mouse);
    constexpr int foreground = 7;
    constexpr int background = 0;
    screen.pc.video().setColors(foreground, background);
    const std::string blankRow = repeated(platform::screenColumns, ' ');
    const std::string blank = " ";
    int wipeRow = 1;
    int acc = 0;
    for (int c = 1; c <= 40; ++c) {
        // acc goes to 2 (2.5 to even), then to 4 (from 4.5), which moves the row on and resets
        // acc. wipeRow thus advances on every second column, from 1 to 21.
        acc = roundHalfEven(acc + 2.5);
        if (acc >= 3) {
            ++wipeRow;
            acc = 0;
        }
        writeAt(screen, wipeRow, 1, foreground, background, blankRow);
        // The lower row climbs from 24 to 4 and crosses the upper one, so together they blank rows
        // 1 to 24.
        writeAt(screen, 25 - wipeRow, 1, foreground, background, blankRow);
        for (int r = 1; r <= 23; ++r) {
            writeAt(screen, r, c, foreground, background, blank);
            // The two columns close in from the edges and meet at 40 and 41.
            writeAt(screen, r, 81 - c, foreground, background, blank);
        }
        waitRetraces(screen, 1);
    }
    screen.pc.video().setColors(foreground, background);
    // Also blanks row 25, which the wipe never reaches.
    screen.pc.video().clear();
    screen.pc.exit(platform::dosNormalExit);
}

}  // namespace screen
