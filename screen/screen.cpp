// The screen drawing kit: retrace timing, the desktop, framed boxes with
// shadow, zoom-open windows, the start-up clear and the closing wipe.
#include "screen/screen.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace screen {
namespace {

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

}  // namespace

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
        while ((screen.pc.readPort(statusPort) & retraceBit) == 0) {
        }
        while ((screen.pc.readPort(statusPort) & retraceBit) != 0) {
        }
    }
}

void drawFramedBox(Screen& screen, int top, int left, int bottom, int right, int background) {
    const int dark = background == 1 ? 9 : 0;
    const int light = background == 1 ? 11 : 15;
    const std::string shadowPair = repeated(2, shade);
    const int innerWidth = right - left - 1;

    writeAt(screen, top, left, dark, background, std::string(1, topLeft));
    writeAt(screen, top, right, light, background, std::string(1, topRight));
    writeAt(screen, bottom, left, dark, background, std::string(1, bottomLeft));
    writeAt(screen, bottom, right, light, background, std::string(1, bottomRight));
    writeAt(screen, bottom, right + 1, shadowForeground, shadowBackground, shadowPair);
    const std::string leftEdgeAndInterior = std::string(1, vertical) + repeated(innerWidth, ' ');
    for (int i = top + 1; i <= bottom - 1; ++i) {
        writeAt(screen, i, right, light, background, std::string(1, vertical));
        writeAt(screen, i, right + 1, shadowForeground, shadowBackground, shadowPair);
        writeAt(screen, i, left, dark, background, leftEdgeAndInterior);
    }
    writeAt(screen, top, left + 1, dark, background, repeated(innerWidth, horizontal));
    writeAt(screen, bottom, left + 1, light, background, repeated(innerWidth, horizontal));
    writeAt(screen, bottom + 1, left + 2, shadowForeground, shadowBackground,
            repeated(right - left + 1, shade));
}

void openWindow(Screen& screen, int top, int left, int bottom, int right, int background) {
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
    for (int i = hw; i >= 0; --i) {
        const double d = i * ratio;
        drawFramedBox(screen, static_cast<int>(std::floor(top + d)), left + i,
                      static_cast<int>(std::floor(bottom - d)), right - i, background);
        waitRetraces(screen, 1);
    }
}

void paintDesktop(Screen& screen, int firstRow, int lastRow) {
    const std::string background = repeated(platform::screenColumns, fullBlock);
    const int start = std::max(firstRow, 2);
    const int end = std::min(lastRow, platform::screenRows);
    for (int row = start; row <= end; ++row) {
        writeAt(screen, row, 1, 0, 0, background);
    }
    writeAt(screen, 1, 1, 1, 0, repeated(platform::screenColumns, upperHalf));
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
        acc = roundHalfEven(acc + 2.5);
        if (acc >= 3) {
            ++wipeRow;
            acc = 0;
        }
        writeAt(screen, wipeRow, 1, foreground, background, blankRow);
        writeAt(screen, 25 - wipeRow, 1, foreground, background, blankRow);
        for (int r = 1; r <= 23; ++r) {
            writeAt(screen, r, c, foreground, background, blank);
            writeAt(screen, r, 81 - c, foreground, background, blank);
        }
        waitRetraces(screen, 1);
    }
    screen.pc.video().setColors(foreground, background);
    screen.pc.video().clear();
    screen.pc.exit(platform::dosNormalExit);
}

}  // namespace screen
