// The placement rules of the terminal picture: the DOS screen centred or at
// the top left, the hint below it, beside it or over its bottom row.
#include "platform/frontend/terminal_placement.h"

#include <algorithm>

#include "platform/machine/video.h"

namespace platform {

ScreenPlacement placeScreen(int rows, int columns) {
    ScreenPlacement placement;
    if (rows < screenRows - 1 || columns < screenColumns) {
        return placement;
    }
    placement.fits = true;
    placement.shownRows = rows >= screenRows ? screenRows : screenRows - 1;
    placement.originRow = rows > screenRows ? (rows - screenRows) / 2 : 0;
    placement.originColumn = (columns - screenColumns) / 2;
    return placement;
}

HintPlacement placeHint(const ScreenPlacement& placement, int rows, int columns,
                        std::size_t length) {
    HintPlacement hint;
    if (!placement.fits) {
        return hint;
    }
    hint.shown = true;
    const int width = static_cast<int>(std::min<std::size_t>(length, screenColumns));
    const int screenEnd = placement.originColumn + screenColumns;  // first column right of it
    const int bottomRow = placement.originRow + placement.shownRows - 1;
    if (bottomRow + 1 < rows) {
        hint.row = bottomRow + 1;
        hint.column = screenEnd - width;
        return hint;
    }
    const int spare = columns - screenEnd;
    if (spare >= width) {
        hint.row = bottomRow;
        hint.column = screenEnd + (spare > width ? 1 : 0);  // a gap where there is room
        return hint;
    }
    hint.overlay = true;
    hint.row = bottomRow;
    hint.column = screenEnd - width;
    return hint;
}

}  // namespace platform
