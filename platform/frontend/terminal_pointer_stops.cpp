// The pointer stops, found in the characters of video memory: labels by
// their brackets, list lines by the frame pieces of the box around them.
#include "platform/frontend/terminal_pointer_stops.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace platform {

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

}  // namespace platform
