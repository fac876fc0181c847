// The pointer stops of a DOS screen, the places the mouse-keys mode's Tab
// moves the pointer to: bracketed labels and the lines of framed lists.
#pragma once

#include <optional>
#include <vector>

#include "platform/machine/video.h"

namespace platform {

// A place on the screen that Tab moves the pointer to: a bracketed label
// ("[" and "]" on one row with something between them), or a line of text in
// a list, a part of a framed box between two of its separator lines (rows
// with a T-piece at each side of the frame and a line between) that holds no
// label. Rows and columns are 0-based.
struct PointerStop {
    int row = 0;
    int first = 0, last = 0;  // the columns the stop covers
    int column = 0;           // where the pointer goes: a label's first inner cell,
                              // a list line's first non-blank cell
    bool operator==(const PointerStop&) const = default;
};

// The stops on the first `rows` rows of `page`, in reading order.
std::vector<PointerStop> findPointerStops(const Page& page, int rows);

// The stop that Tab (`forward`) or Shift-Tab reaches from the pointer at
// `row`, `column`: from inside a stop the next or previous one, else the first
// one after (before) the pointer, wrapping at the ends. Nothing without stops.
std::optional<PointerStop> nextPointerStop(const std::vector<PointerStop>& stops, int row,
                                           int column, bool forward);

}  // namespace platform
