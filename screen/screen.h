// The screen drawing kit: retrace timing, desktop and title bar, framed boxes
// with shadow, zoom-open windows, the start-up clear and the closing wipe.
#pragma once

#include <cstdint>
#include <string_view>

#include "mouse/mouse.h"
#include "platform/machine.h"

namespace screen {

// What the kit draws with: the machine's video memory and display port, and
// the mouse service (the wipe hides the pointer).
struct Screen {
    Screen(platform::Machine& host, mouse::MouseService& mouseService)
        : machine(host), mouse(mouseService) {}
    platform::Machine& machine;
    mouse::MouseService& mouse;
};

void waitRetraces(Screen& screen, int count);
void drawFramedBox(Screen& screen, int top, int left, int bottom, int right, int background);
void openWindow(Screen& screen, int top, int left, int bottom, int right, int background);
void paintDesktop(Screen& screen, int firstRow, int lastRow);
void clearScreen(Screen& screen);
[[noreturn]] void exitWipe(Screen& screen);

// Writes CP437 text at a 1-based row and column in the given colours (the
// write ends its screen line).
void writeAt(Screen& screen, int row, int column, int foreground, int background,
             std::string_view text);

// Rounds a real value to the nearest whole number, a half to the even neighbour.
int roundHalfEven(double value);

}  // namespace screen
