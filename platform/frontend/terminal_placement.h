// Where things go on a terminal of a given size: the 80 x 25 DOS screen, and
// the mouse-keys hint beside it.
#pragma once

#include <cstddef>

namespace platform {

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

// Where the mouse-keys hint goes on a terminal of `rows` x `columns` with the
// DOS screen placed at `placement`, as a 0-based terminal cell: below the DOS
// screen (right-aligned with it) when the terminal has a row to spare, else
// right of its bottom row when the columns to spare hold the whole hint, else
// `overlay` on the right end of the bottom row shown. `shown` is false when
// the DOS screen is not shown at all (nor the hint).
struct HintPlacement {
    bool shown = false;
    bool overlay = false;
    int row = 0, column = 0;
    bool operator==(const HintPlacement&) const = default;
};
HintPlacement placeHint(const ScreenPlacement& placement, int rows, int columns,
                        std::size_t length);

}  // namespace platform
