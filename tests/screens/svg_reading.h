// Test helper: reads an SVG picture of the screen back into cells (fill
// colour, glyph, glyph colour) by the shapes that cover each cell.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace screentest {

struct PictureCell {
    std::string fill = "none";       // colour under the cell's top half
    std::string lowerFill = "none";  // ... and under its bottom half
    char32_t glyph = U' ';           // the text layer's character, blank if none
    std::string glyphColour = "none";
};

struct Picture {
    bool wellFormed = false;  // starts with <svg, ends with </svg>, every shape read
    std::string problem;      // why not, when not
    std::array<std::array<PictureCell, 80>, 25> cells{};

    const PictureCell& at(int row, int column) const {  // 1-based
        return cells[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)];
    }
    // A row's glyphs as UTF-8, 80 characters.
    std::string rowText(int row) const;
    // Whether some row shows `utf8`.
    bool shows(std::string_view utf8) const;
};

// Reads the rect and text elements of a picture of 9 x 16 pixel cells; later
// shapes cover earlier ones, as when drawn.
Picture readPicture(std::string_view svg);

}  // namespace screentest
