// The screen dumps of headless runs: the text dump of page 0 and its SVG
// picture, cell runs merged into shapes so that the same page gives the
// same bytes.
#include "platform/frontend/screen_dump.h"

#include <array>
#include <cstdint>

#include "platform/dos/cp437.h"
#include "platform/machine/machine.h"

namespace platform {

namespace {

// The characters of one row of page 0 as CP437, NUL shown as a blank.
std::string rowCharacters(const Machine& machine, int row) {
    std::string text;
    text.reserve(screenColumns);
    for (int column = 1; column <= screenColumns; ++column) {
        const std::uint8_t c = machine.video().cell(row, column).character;
        text += static_cast<char>(c == 0 ? 0x20 : c);
    }
    return text;
}

// --- SVG picture -------------------------------------------------------------------

constexpr int cellWidthPx = 9;
constexpr int cellHeightPx = 16;
// Where a cell's text sits: the baseline below the cell's top edge.
constexpr int baselinePx = 13;

// The 16 colours of the VGA text-mode palette.
constexpr std::array<const char*, 16> vgaColours = {
    "#000000", "#0000AA", "#00AA00", "#00AAAA", "#AA0000", "#AA00AA", "#AA5500", "#AAAAAA",
    "#555555", "#5555FF", "#55FF55", "#55FFFF", "#FF5555", "#FF55FF", "#FFFF55", "#FFFFFF",
};

// How a cell is drawn: as a glyph, or as a block of its foreground colour
// over the whole cell, its upper or its lower half. Fonts draw the block
// characters with gaps or at the wrong height; rectangles line up.
enum class CellShape { glyph, fullBlock, upperHalf, lowerHalf };

CellShape shapeOf(std::uint8_t character) {
    switch (character) {
        case 0xDB:
            return CellShape::fullBlock;
        case 0xDF:
            return CellShape::upperHalf;
        case 0xDC:
            return CellShape::lowerHalf;
        default:
            return CellShape::glyph;
    }
}

// One row as it shows: the characters and the attributes, the pointer's cell
// inverted and the blink bit dropped (the screen shows 8 backgrounds).
struct ShownRow {
    std::array<std::uint8_t, screenColumns> character{};
    std::array<std::uint8_t, screenColumns> attribute{};

    int foreground(int column) const { return attribute[static_cast<std::size_t>(column)] & 15; }
    int background(int column) const { return attribute[static_cast<std::size_t>(column)] >> 4; }
    CellShape shape(int column) const {
        return shapeOf(character[static_cast<std::size_t>(column)]);
    }
    // The colour that fills the whole cell below any glyph or half block.
    int fill(int column) const {
        return shape(column) == CellShape::fullBlock ? foreground(column) : background(column);
    }
    // Whether the cell needs a glyph of the text layer.
    bool hasGlyph(int column) const {
        const std::uint8_t c = character[static_cast<std::size_t>(column)];
        return c != 0x00 && c != 0x20 && shape(column) == CellShape::glyph;
    }
};

ShownRow shownRow(const Page& page, int row, int pointerRow, int pointerColumn,
                  bool pointerVisible) {
    ShownRow shown;
    for (int column = 0; column < screenColumns; ++column) {
        const Cell& cell = page[static_cast<std::size_t>(row * screenColumns + column)];
        std::uint8_t attribute = static_cast<std::uint8_t>(cell.attribute & 0x7F);
        if (pointerVisible && row == pointerRow && column == pointerColumn) {
            attribute ^= 0x77;  // the text-mode pointer inverts its cell
        }
        shown.character[static_cast<std::size_t>(column)] = cell.character;
        shown.attribute[static_cast<std::size_t>(column)] = attribute;
    }
    return shown;
}

void appendRect(std::string& svg, int x, int y, int width, int height, int colour) {
    svg += "<rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" width=\"" +
           std::to_string(width) + "\" height=\"" + std::to_string(height) + "\" fill=\"" +
           vgaColours[static_cast<std::size_t>(colour)] + "\"/>\n";
}

// Appends one character as XML text: UTF-8, with & < > escaped.
void appendXmlCharacter(std::string& svg, std::uint8_t character) {
    const char32_t unicode = cp437ToUnicode(character);
    switch (unicode) {
        case U'&':
            svg += "&amp;";
            break;
        case U'<':
            svg += "&lt;";
            break;
        case U'>':
            svg += "&gt;";
            break;
        default:
            appendUtf8(svg, unicode == 0 ? U' ' : unicode);
            break;
    }
}

// The cell fills: one rectangle of the commonest colour under the whole
// picture, then one per run of equal fill in another colour, then the half
// blocks, one per run of equal shape and colour.
void appendCellFills(std::string& svg, const std::array<ShownRow, screenRows>& rows) {
    std::array<int, 16> uses{};
    for (const ShownRow& shown : rows) {
        for (int column = 0; column < screenColumns; ++column) {
            ++uses[static_cast<std::size_t>(shown.fill(column))];
        }
    }
    int commonest = 0;
    for (int colour = 1; colour < 16; ++colour) {
        if (uses[static_cast<std::size_t>(colour)] > uses[static_cast<std::size_t>(commonest)]) {
            commonest = colour;
        }
    }
    appendRect(svg, 0, 0, screenColumns * cellWidthPx, screenRows * cellHeightPx, commonest);
    for (int row = 0; row < screenRows; ++row) {
        const ShownRow& shown = rows[static_cast<std::size_t>(row)];
        for (int column = 0; column < screenColumns;) {
            const int colour = shown.fill(column);
            int end = column + 1;
            while (end < screenColumns && shown.fill(end) == colour) {
                ++end;
            }
            if (colour != commonest) {
                appendRect(svg, column * cellWidthPx, row * cellHeightPx,
                           (end - column) * cellWidthPx, cellHeightPx, colour);
            }
            column = end;
        }
        for (int column = 0; column < screenColumns;) {
            const CellShape shape = shown.shape(column);
            const int colour = shown.foreground(column);
            int end = column + 1;
            while (end < screenColumns && shown.shape(end) == shape &&
                   shown.foreground(end) == colour) {
                ++end;
            }
            if (shape == CellShape::upperHalf || shape == CellShape::lowerHalf) {
                const int top = row * cellHeightPx + (shape == CellShape::lowerHalf ? 8 : 0);
                appendRect(svg, column * cellWidthPx, top, (end - column) * cellWidthPx,
                           cellHeightPx / 2, colour);
            }
            column = end;
        }
    }
}

// The glyphs: one text element per run of cells with glyphs of one colour
// (blanks between them included), each cell placed at its own x so that the
// glyphs keep to the grid whatever their width in the font.
void appendText(std::string& svg, const std::array<ShownRow, screenRows>& rows) {
    for (int row = 0; row < screenRows; ++row) {
        const ShownRow& shown = rows[static_cast<std::size_t>(row)];
        int column = 0;
        while (column < screenColumns) {
            if (!shown.hasGlyph(column)) {
                ++column;
                continue;
            }
            const int colour = shown.foreground(column);
            int last = column;
            for (int next = column + 1; next < screenColumns; ++next) {
                if (shown.hasGlyph(next)) {
                    if (shown.foreground(next) != colour) {
                        break;
                    }
                    last = next;
                }
            }
            svg += "<text x=\"";
            for (int cell = column; cell <= last; ++cell) {
                if (cell != column) {
                    svg += ' ';
                }
                svg += std::to_string(cell * cellWidthPx);
            }
            svg += "\" y=\"" + std::to_string(row * cellHeightPx + baselinePx) + "\" fill=\"" +
                   vgaColours[static_cast<std::size_t>(colour)] + "\">";
            for (int cell = column; cell <= last; ++cell) {
                // Blocks inside a run are drawn as rectangles: a blank here.
                const std::uint8_t c = shown.hasGlyph(cell)
                                           ? shown.character[static_cast<std::size_t>(cell)]
                                           : std::uint8_t{0x20};
                appendXmlCharacter(svg, c);
            }
            svg += "</text>\n";
            column = last + 1;
        }
    }
}

}  // namespace

std::string dumpScreen(const Machine& machine) {
    std::string dump;
    for (int row = 1; row <= screenRows; ++row) {
        dump += cp437ToUtf8(rowCharacters(machine, row));
        dump += '\n';
    }
    static constexpr char hexDigits[] = "0123456789ABCDEF";
    for (int row = 1; row <= screenRows; ++row) {
        for (int column = 1; column <= screenColumns; ++column) {
            const std::uint8_t attribute = machine.video().cell(row, column).attribute;
            dump += hexDigits[attribute >> 4];
            dump += hexDigits[attribute & 15];
        }
        dump += '\n';
    }
    dump += "pointer " + std::to_string(machine.mouse().pointerRow() + 1) + " " +
            std::to_string(machine.mouse().pointerColumn() + 1) + " " +
            (machine.mouse().pointerVisible() ? "visible" : "hidden") + "\n";
    return dump;
}

std::string screenSvg(const Page& page, int pointerRow, int pointerColumn, bool pointerVisible) {
    std::array<ShownRow, screenRows> rows{};
    for (int row = 0; row < screenRows; ++row) {
        rows[static_cast<std::size_t>(row)] =
            shownRow(page, row, pointerRow, pointerColumn, pointerVisible);
    }
    const int widthPx = screenColumns * cellWidthPx;
    const int heightPx = screenRows * cellHeightPx;
    std::string svg;
    svg.reserve(32 * 1024);
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(widthPx) +
           "\" height=\"" + std::to_string(heightPx) + "\" viewBox=\"0 0 " +
           std::to_string(widthPx) + " " + std::to_string(heightPx) + "\">\n";
    svg += "<g shape-rendering=\"crispEdges\">\n";
    appendCellFills(svg, rows);
    svg += "</g>\n";
    svg +=
        "<g font-family=\"DejaVu Sans Mono, monospace\" font-size=\"15\" "
        "xml:space=\"preserve\">\n";
    appendText(svg, rows);
    svg += "</g>\n</svg>\n";
    return svg;
}

std::string dumpScreenSvg(const Machine& machine) {
    return screenSvg(machine.video().page(0), machine.mouse().pointerRow(),
                     machine.mouse().pointerColumn(), machine.mouse().pointerVisible());
}
bool namesSvgDump(const std::string& fileName) {
    return fileName.size() >= 4 && asciiLower(fileName.substr(fileName.size() - 4)) == ".svg";
}

}  // namespace platform
