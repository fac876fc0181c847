// Video memory of the 80 x 25 colour text mode: two display pages of cells,
// the cursor and the current colours. Page 0 is the page shown.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace platform {

inline constexpr int screenRows = 25;
inline constexpr int screenColumns = 80;
inline constexpr int pageCount = 2;

// One character cell: a CP437 code and an attribute (background << 4 | foreground).
struct Cell {
    std::uint8_t character = 0x20;
    std::uint8_t attribute = 0x07;
    bool operator==(const Cell&) const = default;
};

using Page = std::array<Cell, screenRows * screenColumns>;

// The cells of page 0 that one operation changed: a run of columns of one
// row, none (a cursor move), or any (a scroll, a clear, a page copy, console
// output over several rows).
struct CellChange {
    enum class Kind : std::uint8_t { none, run, any };
    Kind kind = Kind::none;
    std::uint8_t row = 0;  // 1-based, for a run
    std::uint8_t first = 0;
    std::uint8_t last = 0;  // 1-based columns, both included
};

// A rectangle of cells: 1-based rows and columns, both ends included.
struct CellArea {
    int top = 1;
    int left = 1;
    int bottom = 0;
    int right = 0;
    bool contains(int row, int column) const {
        return row >= top && row <= bottom && column >= left && column <= right;
    }
};

// A set of CP437 characters: a bit for each code, in four words.
struct CharacterSet {
    std::array<std::uint64_t, 4> bits{};

    // The set of the characters of `text`.
    static constexpr CharacterSet of(std::string_view text) {
        CharacterSet set;
        for (const char c : text) {
            set.add(static_cast<std::uint8_t>(c));
        }
        return set;
    }
    constexpr void add(std::uint8_t character) {
        bits[character >> 6] |= std::uint64_t{1} << (character & 63);
    }
    constexpr bool contains(std::uint8_t character) const {
        return ((bits[character >> 6] >> (character & 63)) & 1) != 0;
    }
    constexpr bool empty() const { return (bits[0] | bits[1] | bits[2] | bits[3]) == 0; }
    // Whether a character is in both sets.
    constexpr bool meets(const CharacterSet& other) const {
        return ((bits[0] & other.bits[0]) | (bits[1] & other.bits[1]) | (bits[2] & other.bits[2]) |
                (bits[3] & other.bits[3])) != 0;
    }
};

// The attribute byte of a colour pair; foreground 0-15, background 0-7.
constexpr std::uint8_t makeAttribute(int foreground, int background) {
    return static_cast<std::uint8_t>(((background & 7) << 4) | (foreground & 15));
}

class VideoMemory {
public:
    VideoMemory();

    // Current colours for the next text; setting one keeps the other.
    void setColors(int foreground, int background) {
        foreground_ = foreground & 15;
        background_ = background & 7;
    }
    void setForeground(int foreground) { foreground_ = foreground & 15; }
    void setBackground(int background) { background_ = background & 7; }
    int foreground() const { return foreground_; }
    int background() const { return background_; }

    // Writes CP437 text on page 0 at the 1-based row and column in the current
    // colours, clipped at column 80, then ends the screen line: the cursor goes
    // to column 1 of the next row (it stays on row 25 at the bottom; nothing
    // scrolls). Rows outside 1-25 write nothing but still move the cursor.
    void writeText(int row, int column, std::string_view text);
    // Puts the cursor at a 1-based row and column.
    void locate(int row, int column);
    int cursorRow() const { return cursorRow_; }
    int cursorColumn() const { return cursorColumn_; }
    // Console output at the cursor as DOS writes it: CR, LF, BS and BEL are
    // controls, other bytes are drawn in the current colours; the cursor wraps
    // at column 80 and the page scrolls up one row past row 25.
    void writeConsole(std::string_view text);

    // Every cell of page 0 becomes a blank in the current colours; cursor to 1,1.
    void clear();
    // Copies display page `from` onto page `to` (0 or 1).
    void copyPage(int from, int to);

    // Cell at a 1-based row and column of a page.
    Cell cell(int row, int column, int page = 0) const;
    const Page& page(int index) const { return pages_[static_cast<std::size_t>(index)]; }

    // Raised by every change of page 0 or of the cursor; front ends use it to
    // present only when something changed.
    std::uint64_t version() const { return version_; }
    // The version at which a row (1-based) of page 0 last changed: a reader
    // that has looked at the page as of version v need only look again at
    // the rows whose version is above v.
    std::uint64_t rowVersion(int row) const {
        return rowVersions_[static_cast<std::size_t>(row - 1)];
    }
    // The cells that the operation which raised the version to `version`
    // changed (or may have changed), while that operation is one of the
    // last changeLogSize; false when it is not (or never was).
    bool changeAt(std::uint64_t version, CellChange& change) const {
        const LoggedChange& logged = changes_[version % changeLogSize];
        if (logged.version != version || version == 0) {
            return false;
        }
        change = logged.change;
        return true;
    }
    static constexpr std::size_t changeLogSize = 64;

    // A watch for a set of characters: watchedWrite() is the version of the last operation that
    // wrote one of them into page 0 or changed its cells wholesale (a scroll, a clear, a page
    // copy), so that a reader that looks for a text made of them knows whether it can have come
    // since. One watch at a time; none (the empty set) is the default.
    void watchCharacters(const CharacterSet& characters) {
        watched_ = characters;
        watching_ = !characters.empty();
        watchedWrite_ = version_;
    }
    std::uint64_t watchedWrite() const { return watchedWrite_; }

private:
    struct LoggedChange {
        std::uint64_t version = 0;
        CellChange change;
    };

    void put(int row, int column, std::uint8_t character);
    // Marks every row of page 0 as changed by the operation under way.
    void touchAllRows();
    // Ends an operation: raises the version and notes what it changed.
    void noteChange(const CellChange& change) {
        ++version_;
        changes_[version_ % changeLogSize] = LoggedChange{version_, change};
    }

    std::array<Page, pageCount> pages_{};
    int foreground_ = 7;
    int background_ = 0;
    int cursorRow_ = 1;
    int cursorColumn_ = 1;
    std::uint64_t version_ = 0;
    std::array<std::uint64_t, screenRows> rowVersions_{};
    std::array<LoggedChange, changeLogSize> changes_{};
    CharacterSet watched_;
    bool watching_ = false;
    std::uint64_t watchedWrite_ = 0;

    bool isWatched(std::uint8_t character) const { return watched_.contains(character); }
};

}  // namespace platform
