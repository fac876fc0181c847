// Tests of the SVG picture of a page: cell colours, glyphs and escaping,
// block characters as rectangles, the inverted pointer cell and merged runs.
#include <gtest/gtest.h>

#include <string>

#include "platform/frontend/headless.h"
#include "tests/screens/svg_reading.h"

namespace {

using platform::Page;
using screentest::Picture;

// Writes CP437 text at a 1-based row and column in one attribute.
void put(Page& page, int row, int column, std::string_view text, std::uint8_t attribute) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Row and column are 1-based here and the page is one run of 80-cell rows: row 3, column 4
        // is index 2 * 80 + 3 = 163. Text that passes column 80 goes on in the next row.
        platform::Cell& cell = page[static_cast<std::size_t>((row - 1) * 80 + column - 1) + i];
        // Through the unsigned type a code from 80h up keeps its value where char is signed.
        cell.character = static_cast<std::uint8_t>(text[i]);
        cell.attribute = attribute;
    }
}

// Draws the page and reads the drawing back, so that tests can ask about cells instead of SVG
// text. An unreadable picture fails the test, which still goes on with what was read. The
// pointer's position is 0-based, unlike the positions of put and Picture::at.
Picture picture(const Page& page, int pointerRow = 0, int pointerColumn = 0, bool visible = false) {
    const std::string svg = platform::screenSvg(page, pointerRow, pointerColumn, visible);
    Picture result = screentest::readPicture(svg);
    EXPECT_TRUE(result.wellFormed) << result.problem;
    return result;
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    // The search resumes one character on, so overlapping matches count too: "aa" is in "aaa"
    // twice.
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

TEST(ScreenSvg, TextIsEscapedAndCp437GlyphsAreUtf8) {
    Page page{};
    put(page, 1, 1, "A<&>", 0x1E);
    put(page, 3, 1, "\x84\xC4\x18", 0x4F);
    const std::string svg = platform::screenSvg(page, 0, 0, false);
    EXPECT_EQ(svg.rfind("<svg", 0), 0u);
    // 80 columns of 9 pixels and 25 rows of 16.
    EXPECT_NE(svg.find("width=\"720\" height=\"400\""), std::string::npos);
    EXPECT_NE(svg.find("font-family=\"DejaVu Sans Mono, monospace\""), std::string::npos);
    // Escaping is checked in the raw SVG; the cells checked below hold the plain characters again.
    EXPECT_NE(svg.find("A&lt;&amp;&gt;"), std::string::npos) << svg;
    const Picture shown = picture(page);
    EXPECT_EQ(shown.rowText(1).substr(0, 4), "A<&>");
    EXPECT_EQ(shown.at(1, 2).glyphColour, "#FFFF55");
    EXPECT_EQ(shown.at(1, 4).fill, "#0000AA");
    // Column 5 lies just past the text and still has attribute 0, so the blue background must end
    // with the last character.
    EXPECT_EQ(shown.at(1, 5).fill, "#000000");
    // Three glyphs take 2 + 3 + 3 = 8 bytes in UTF-8, hence the length of the cut.
    EXPECT_EQ(shown.rowText(3).substr(0, 8), "\u00E4\u2500\u2191");
    EXPECT_EQ(shown.at(3, 3).fill, "#AA0000");
}

TEST(ScreenSvg, EveryColourOfThePalette) {
    const char* const vga[16] = {
        "#000000", "#0000AA", "#00AA00", "#00AAAA", "#AA0000", "#AA00AA", "#AA5500", "#AAAAAA",
        "#555555", "#5555FF", "#55FF55", "#55FFFF", "#FF5555", "#FF55FF", "#FFFF55", "#FFFFFF",
    };
    Page page{};
    // For i = 9 the background is 1 and the foreground 6, so attribute 16h goes to column 19. The
    // two colours differ for every i, and the black cell left between neighbours keeps their
    // shapes apart.
    for (int i = 0; i < 16; ++i) {
        // Background i & 7 and foreground 15 - i, every second cell.
        put(page, 5, 1 + 2 * i, "X", static_cast<std::uint8_t>((i & 7) << 4 | (15 - i)));
    }
    put(page, 6, 1, "B", 0x9E);  // the blink bit: shown as its background 1
    const Picture shown = picture(page);
    for (int i = 0; i < 16; ++i) {
        SCOPED_TRACE("colour " + std::to_string(i));
        EXPECT_EQ(shown.at(5, 1 + 2 * i).fill, vga[i & 7]);
        EXPECT_EQ(shown.at(5, 1 + 2 * i).glyphColour, vga[15 - i]);
        EXPECT_EQ(shown.at(5, 1 + 2 * i).glyph, U'X');
    }
    EXPECT_EQ(shown.at(6, 1).fill, "#0000AA");
    EXPECT_EQ(shown.at(6, 1).glyphColour, "#FFFF55");
}

TEST(ScreenSvg, BlocksAreRectanglesAndShadesGlyphs) {
    Page page{};
    put(page, 4, 1, "\xDB\xDB\xDF\xDC\xB1", 0x1C);  // light red on blue
    const std::string svg = platform::screenSvg(page, 0, 0, false);
    // The full and half blocks must not appear as characters, since they are drawn as rectangles.
    EXPECT_EQ(svg.find("\u2588"), std::string::npos);
    EXPECT_EQ(svg.find("\u2580"), std::string::npos);
    const Picture shown = picture(page);
    struct Case {
        int column;
        const char* upper;
        const char* lower;
        char32_t glyph;
    };
    // Attribute 1Ch draws FF5555 on 0000AA. A half block colours only its own half and leaves the
    // background in the other; the shade B1h stays a glyph over a plain background.
    const Case cases[] = {
        {1, "#FF5555", "#FF5555", U' '},      {2, "#FF5555", "#FF5555", U' '},
        {3, "#FF5555", "#0000AA", U' '},      {4, "#0000AA", "#FF5555", U' '},
        {5, "#0000AA", "#0000AA", U'\u2592'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("column " + std::to_string(c.column));
        EXPECT_EQ(shown.at(4, c.column).fill, c.upper);
        EXPECT_EQ(shown.at(4, c.column).lowerFill, c.lower);
        EXPECT_EQ(shown.at(4, c.column).glyph, c.glyph);
    }
}

TEST(ScreenSvg, VisiblePointerInvertsItsCell) {
    Page page{};
    put(page, 3, 3, "OK", 0x1E);
    // The pointer at 0-based row 2, column 3: the cell "K" at 3,4.
    const Picture hidden = picture(page, 2, 3, false);
    // With the pointer hidden, its position must change nothing.
    EXPECT_EQ(hidden.at(3, 4).fill, "#0000AA");
    EXPECT_EQ(hidden.at(3, 4).glyphColour, "#FFFF55");
    const Picture visible = picture(page, 2, 3, true);
    EXPECT_EQ(visible.at(3, 4).fill, "#AA5500");  // 1Eh XOR 77h = 69h
    // The low digit of 69h, 9, is the glyph's colour; the high digit, 6, is the fill.
    EXPECT_EQ(visible.at(3, 4).glyphColour, "#5555FF");
    // The "O" shares the attribute of the "K", so the run must be split at the pointer's cell.
    EXPECT_EQ(visible.at(3, 3).fill, "#0000AA");
    EXPECT_EQ(visible.at(3, 3).glyphColour, "#FFFF55");
    // Over a blank black cell the pointer shows as a light grey block.
    EXPECT_EQ(picture(page, 10, 10, true).at(11, 11).fill, "#AAAAAA");
}

TEST(ScreenSvg, EqualCellsMergeIntoOneShape) {
    Page page{};
    put(page, 2, 1, std::string(80, ' '), 0x17);
    // The blanks between the words have the row's own attribute, so they must split neither the
    // rectangle nor the text run.
    put(page, 2, 5, "Hello   World", 0x17);
    const std::string svg = platform::screenSvg(page, 0, 0, false);
    // The black page, the blue row and one text run.
    EXPECT_EQ(occurrences(svg, "<rect"), 2u) << svg;
    EXPECT_EQ(occurrences(svg, "<text"), 1u) << svg;
    // Column 5 is offset 4, because everything before it in the row is one byte per character.
    EXPECT_EQ(picture(page).rowText(2).substr(4, 13), "Hello   World");
    // Drawing the same page twice must give the same bytes.
    EXPECT_EQ(svg, platform::screenSvg(page, 0, 0, false));
}

}  // namespace
