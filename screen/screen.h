// The screen drawing kit: retrace timing, desktop and title bar, framed boxes
// with shadow, zoom-open windows, the start-up clear and the closing wipe.
#pragma once

#include <cstdint>
#include <string_view>

#include "mouse/mouse.h"
#include "platform/machine/pc.h"

namespace screen {

// What the kit draws with: the PC's video memory and display port, and the
// mouse service (the wipe hides the pointer).
struct Screen {
    Screen(platform::Pc& host, mouse::MouseService& mouseService) : pc(host), mouse(mouseService) {}
    platform::Pc& pc;
    mouse::MouseService& mouse;
};

// Drawing never writes outside rows 1-25 and columns 1-80: whatever falls
// outside is clipped, and nothing scrolls.

// Waits for `count` vertical retraces (port 3DAh bit 3 set, then clear, once
// per count); returns at once, reading nothing, for a count of 0 or less.
void waitRetraces(Screen& screen, int count);
// Draws a framed box with corners (top, left) and (bottom, right) on colour
// `background`, dark top and left, light bottom and right, and its shadow two
// columns right and one row below. Leaves the colours at 8 on 7.
void drawFramedBox(Screen& screen, int top, int left, int bottom, int right, int background);
// Zooms the box open from its centre, one step per retrace; the last step is
// drawFramedBox with the same arguments. A box narrower than right - left = 2
// appears at once, followed by one retrace. Leaves the colours at 8 on 7.
void openWindow(Screen& screen, int top, int left, int bottom, int right, int background);
// Paints the desktop background on rows firstRow to lastRow (never row 1) and
// redraws the title bar on row 1. Leaves the colours at 15 on 4.
void paintDesktop(Screen& screen, int firstRow, int lastRow);
// Clears the whole screen to blanks in 15 on 1, the cursor to row 1, column 1.
void clearScreen(Screen& screen);
// Hides the pointer, wipes the screen in 40 retraces, clears it in 7 on 0 and
// ends the program with exit status 0.
[[noreturn]] void exitWipe(Screen& screen);

// Writes CP437 text at a 1-based row and column in the given colours (the
// write ends its screen line). The colours are set even when the text lies
// wholly off the screen; the visible part alone is written.
// (Defined here: the progress display calls it after thousands of bytes.)
inline void writeAt(Screen& screen, int row, int column, int foreground, int background,
                    std::string_view text) {
    platform::VideoMemory& video = screen.pc.video();
    // The colours are set even when nothing is visible, so that the colours an
    // operation leaves behind do not depend on where it drew.
    video.setColors(foreground, background);
    if (row < 1 || row > platform::screenRows) {
        return;
    }
    if (column < 1) {
        const auto hidden = static_cast<std::size_t>(1 - column);
        if (hidden >= text.size()) {
            return;
        }
        text.remove_prefix(hidden);
        column = 1;
    }
    if (column > platform::screenColumns) {
        return;
    }
    const auto room = static_cast<std::size_t>(platform::screenColumns - column + 1);
    video.writeText(row, column, text.size() > room ? text.substr(0, room) : text);
}

// Rounds a real value to the nearest whole number, a half to the even neighbour.
int roundHalfEven(double value);

}  // namespace screen
