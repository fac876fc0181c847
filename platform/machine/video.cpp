// Video memory of the colour text mode: text writes at a position, DOS console
// output with wrap and scroll, clearing and display-page copies.
#include "platform/machine/video.h"

#include <algorithm>

namespace platform {

namespace {

std::size_t cellIndex(int row, int column) {
    return static_cast<std::size_t>((row - 1) * screenColumns + (column - 1));
}

bool onScreen(int row, int column) {
    return row >= 1 && row <= screenRows && column >= 1 && column <= screenColumns;
}

}  // namespace

VideoMemory::VideoMemory() = default;

void VideoMemory::put(int row, int column, std::uint8_t character) {
    if (!onScreen(row, column)) {
        return;
    }
    pages_[0][cellIndex(row, column)] = Cell{character, makeAttribute(foreground_, background_)};
    // Every operation raises the version once, at its end.
    rowVersions_[static_cast<std::size_t>(row - 1)] = version_ + 1;
    if (watching_ && isWatched(character)) {
        watchedWrite_ = version_ + 1;
    }
}

void VideoMemory::touchAllRows() {
    rowVersions_.fill(version_ + 1);
    watchedWrite_ = version_ + 1;
}

void VideoMemory::writeText(int row, int column, std::string_view text) {
    CellChange change;
    bool cellsAsTheyWere = false;  // every cell written held its text already
    if (row >= 1 && row <= screenRows && !text.empty()) {
        // The text's characters that land on columns 1 to 80, worked out in a
        // wide type so that a huge text cannot wrap the count back onto the
        // screen.
        const long long start = column;
        const long long firstColumn = std::max(start, 1LL);
        const long long lastColumn =
            std::min(start + static_cast<long long>(text.size()) - 1, 1LL * screenColumns);
        if (firstColumn <= lastColumn) {
            const auto first = static_cast<int>(firstColumn);
            const auto count = static_cast<std::size_t>(lastColumn - firstColumn + 1);
            Cell* cells = pages_[0].data() + cellIndex(row, first);
            const std::uint8_t attribute = makeAttribute(foreground_, background_);
            const auto* characters =
                reinterpret_cast<const std::uint8_t*>(text.data() + (firstColumn - start));
            // Cells written with what they hold change nothing anyone can see
            // (a box drawn again over itself): then no cell of the page
            // changes, and only the cursor may move.
            std::size_t same = 0;
            while (same < count && cells[same].character == characters[same] &&
                   cells[same].attribute == attribute) {
                ++same;
            }
            cellsAsTheyWere = same == count;
            for (std::size_t i = same; i < count; ++i) {
                cells[i] = Cell{characters[i], attribute};
            }
            if (!cellsAsTheyWere) {
                rowVersions_[static_cast<std::size_t>(row - 1)] = version_ + 1;
                if (watching_) {
                    for (std::size_t i = same; i < count; ++i) {
                        if (isWatched(characters[i])) {
                            watchedWrite_ = version_ + 1;
                            break;
                        }
                    }
                }
                change = CellChange{CellChange::Kind::run, static_cast<std::uint8_t>(row),
                                    static_cast<std::uint8_t>(first + static_cast<int>(same)),
                                    static_cast<std::uint8_t>(lastColumn)};
            }
        }
    }
    const int cursorRow = row < 1 ? 1 : (row >= screenRows ? screenRows : row + 1);
    if (cellsAsTheyWere && cursorRow == cursorRow_ && cursorColumn_ == 1) {
        return;  // nothing changed
    }
    cursorRow_ = cursorRow;
    cursorColumn_ = 1;
    noteChange(change);
}

void VideoMemory::locate(int row, int column) {
    cursorRow_ = std::clamp(row, 1, screenRows);
    cursorColumn_ = std::clamp(column, 1, screenColumns);
    noteChange(CellChange{});
}

void VideoMemory::writeConsole(std::string_view text) {
    // What the output changed: the cells of one row's run, or any.
    CellChange change;
    const auto noteCell = [&change](int row, int column) {
        if (change.kind == CellChange::Kind::none) {
            change =
                CellChange{CellChange::Kind::run, static_cast<std::uint8_t>(row),
                           static_cast<std::uint8_t>(column), static_cast<std::uint8_t>(column)};
        } else if (change.kind == CellChange::Kind::run && change.row == row) {
            change.first = std::min(change.first, static_cast<std::uint8_t>(column));
            change.last = std::max(change.last, static_cast<std::uint8_t>(column));
        } else {
            change.kind = CellChange::Kind::any;
        }
    };
    auto lineFeed = [this, &change] {
        if (cursorRow_ < screenRows) {
            ++cursorRow_;
            return;
        }
        // Past the bottom row the page scrolls up by one row; the new bottom
        // row is blank in the current colours.
        Page& shown = pages_[0];
        std::copy(shown.begin() + screenColumns, shown.end(), shown.begin());
        std::fill(shown.end() - screenColumns, shown.end(),
                  Cell{0x20, makeAttribute(foreground_, background_)});
        touchAllRows();
        change.kind = CellChange::Kind::any;
    };
    for (const char c : text) {
        switch (static_cast<std::uint8_t>(c)) {
            case 0x0D:
                cursorColumn_ = 1;
                break;
            case 0x0A:
                lineFeed();
                break;
            case 0x08:
                if (cursorColumn_ > 1) {
                    --cursorColumn_;
                }
                break;
            case 0x07:
                break;  // the bell makes no mark on the screen
            default:
                put(cursorRow_, cursorColumn_, static_cast<std::uint8_t>(c));
                noteCell(cursorRow_, cursorColumn_);
                if (++cursorColumn_ > screenColumns) {
                    cursorColumn_ = 1;
                    lineFeed();
                }
                break;
        }
    }
    noteChange(change);
}

void VideoMemory::clear() {
    pages_[0].fill(Cell{0x20, makeAttribute(foreground_, background_)});
    touchAllRows();
    cursorRow_ = 1;
    cursorColumn_ = 1;
    noteChange(CellChange{CellChange::Kind::any});
}

void VideoMemory::copyPage(int from, int to) {
    if (from < 0 || from >= pageCount || to < 0 || to >= pageCount || from == to) {
        return;
    }
    pages_[static_cast<std::size_t>(to)] = pages_[static_cast<std::size_t>(from)];
    if (to == 0) {
        touchAllRows();
        noteChange(CellChange{CellChange::Kind::any});
    }
}

Cell VideoMemory::cell(int row, int column, int page) const {
    if (!onScreen(row, column) || page < 0 || page >= pageCount) {
        return Cell{};
    }
    return pages_[static_cast<std::size_t>(page)][cellIndex(row, column)];
}

}  // namespace platform
