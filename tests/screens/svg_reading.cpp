// Test helper: reads an SVG picture of the screen back into cells.
#include "tests/screens/svg_reading.h"

#include <cstdlib>
#include <optional>
#include <vector>

#include "platform/dos/cp437.h"

namespace screentest {

namespace {

// Reads an SVG text tag by tag and paints its rectangles and characters into a grid of 25 rows and
// 80 columns, so that tests can ask what a picture shows. readPicture drives this, with attribute,
// numbers and unescape taking single tags apart. It returns at the first tag it does not accept,
// with the reason in `problem` and without setting wellFormed. Tags are applied in document order,
// so a later one covers an earlier one. rowText and shows then read the finished cells.
constexpr int cellWidth = 9;
constexpr int cellHeight = 16;
// The distance from a cell's top to the y of its text: a y of 29 gives top 16, which is row 1
// counted from 0.
constexpr int baseline = 13;

// The value of attribute `name` inside one tag, or nothing.
std::optional<std::string> attribute(std::string_view tag, std::string_view name) {
    // The blank in front keeps a short name from matching the end of a longer one, such as x in
    // rx="4".
    const std::string key = " " + std::string(name) + "=\"";
    const std::size_t start = tag.find(key);
    if (start == std::string_view::npos) {
        return std::nullopt;
    }
    const std::size_t from = start + key.size();
    const std::size_t end = tag.find('"', from);
    if (end == std::string_view::npos) {
        return std::nullopt;
    }
    return std::string(tag.substr(from, end - from));
}

// Reads integers separated by blanks, such as the x list of a text. stoi reports in `used` how far
// it read, and throws when no number stands there.
std::vector<int> numbers(const std::string& text) {
    std::vector<int> values;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        std::size_t used = 0;
        values.push_back(std::stoi(text.substr(i), &used));
        i += used;
    }
    return values;
}

// XML text with the three escapes the writer uses, as Unicode characters;
// nothing when it holds a raw '<' or '>' or another entity.
std::optional<std::u32string> unescape(std::string_view text) {
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '<' || text[i] == '>') {
            return std::nullopt;
        }
        if (text[i] != '&') {
            plain += text[i];
            continue;
        }
        const std::string_view rest = text.substr(i);
        if (rest.starts_with("&amp;")) {
            plain += '&';
            // The loop's own step adds one more, which makes the five characters of &amp;.
            i += 4;
        } else if (rest.starts_with("&lt;")) {
            plain += '<';
            i += 3;
        } else if (rest.starts_with("&gt;")) {
            plain += '>';
            i += 3;
        } else {
            return std::nullopt;
        }
    }
    std::u32string characters;
    for (std::size_t i = 0; i < plain.size();) {
        const auto lead = static_cast<unsigned char>(plain[i]);
        // The lead byte tells the length of the UTF-8 sequence, and the shifted mask keeps its
        // payload bits: 0xE2 means 3 bytes, and the mask 0x0F leaves 0x02. Each following byte
        // adds six bits.
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length && i + k < plain.size(); ++k) {
            c = (c << 6) | (static_cast<unsigned char>(plain[i + k]) & 0x3F);
        }
        characters += c;
        i += length;
    }
    return characters;
}

}  // namespace

// The result is UTF-8, so a byte position in it is not a column once the row holds a character
// outside ASCII.
std::string Picture::rowText(int row) const {
    std::string text;
    for (int column = 1; column <= 80; ++column) {
        platform::appendUtf8(text, at(row, column).glyph);
    }
    return text;
}

// Each row is searched on its own, so a text that runs over two rows is not found.
bool Picture::shows(std::string_view utf8) const {
    for (int row = 1; row <= 25; ++row) {
        if (rowText(row).find(utf8) != std::string::npos) {
            return true;
        }
    }
    return false;
}

Picture readPicture(std::string_view svg) {
    Picture picture;
    std::string_view trimmed = svg;
    // The trailing blanks and newlines are cut for this check only; the loop below reads `svg`
    // itself.
    while (!trimmed.empty() && (trimmed.back() == '\n' || trimmed.back() == ' ')) {
        trimmed.remove_suffix(1);
    }
    if (!trimmed.starts_with("<svg") || !trimmed.ends_with("</svg>")) {
        picture.problem = "does not start with <svg and end with </svg>";
        return picture;
    }
    std::size_t at = 0;
    while ((at = svg.find('<', at)) != std::string_view::npos) {
        const std::size_t close = svg.find('>', at);
        if (close == std::string_view::npos) {
            picture.problem = "unclosed tag";
            return picture;
        }
        const std::string_view tag = svg.substr(at, close - at + 1);
        at = close + 1;
        // Nothing is read from these tags, so the positions inside a group are taken as they
        // stand.
        if (tag.starts_with("<svg ") || tag.starts_with("<g ") || tag == "</g>" ||
            tag == "</svg>") {
            continue;
        }
        if (tag.starts_with("<rect ")) {
            const auto x = attribute(tag, "x"), y = attribute(tag, "y");
            const auto width = attribute(tag, "width"), height = attribute(tag, "height");
            const auto fill = attribute(tag, "fill");
            if (!x || !y || !width || !height || !fill || !tag.ends_with("/>")) {
                picture.problem = "bad rect " + std::string(tag);
                return picture;
            }
            const int left = std::stoi(*x), top = std::stoi(*y);
            const int right = left + std::stoi(*width), bottom = top + std::stoi(*height);
            for (int row = 0; row < 25; ++row) {
                for (int column = 0; column < 80; ++column) {
                    // Two points stand for a cell, in the middle of its width and at heights 4 and
                    // 12. Column 1 of row 0 is tested at x 13; a rectangle over the upper half
                    // alone sets `fill` and leaves `lowerFill`. The right and bottom edges do not
                    // belong to the rectangle, so neighbours do not overlap.
                    const int px = column * cellWidth + cellWidth / 2;
                    const int upper = row * cellHeight + 4, lower = row * cellHeight + 12;
                    PictureCell& cell =
                        picture
                            .cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
                    if (px >= left && px < right && upper >= top && upper < bottom) {
                        cell.fill = *fill;
                    }
                    if (px >= left && px < right && lower >= top && lower < bottom) {
                        cell.lowerFill = *fill;
                    }
                }
            }
            continue;
        }
        if (tag.starts_with("<text ")) {
            const auto x = attribute(tag, "x"), y = attribute(tag, "y");
            const auto fill = attribute(tag, "fill");
            const std::size_t end = svg.find("</text>", at);
            if (!x || !y || !fill || end == std::string_view::npos) {
                picture.problem = "bad text " + std::string(tag);
                return picture;
            }
            const auto characters = unescape(svg.substr(at, end - at));
            const std::vector<int> xs = numbers(*x);
            const int top = std::stoi(*y) - baseline;
            // Each character needs its own x, blanks included, although a blank leaves the cell's
            // glyph unchanged.
            if (!characters || characters->size() != xs.size() || top % cellHeight != 0) {
                picture.problem = "text not on the cells: " + std::string(tag);
                return picture;
            }
            const int row = top / cellHeight;
            for (std::size_t i = 0; i < xs.size(); ++i) {
                const int column = xs[i] / cellWidth;
                // The row is checked too: a y of -3 gives top -16, which is a whole number of
                // cells but row -1.
                if (xs[i] % cellWidth != 0 || row < 0 || row >= 25 || column < 0 || column >= 80) {
                    picture.problem = "text outside the cells: " + std::string(tag);
                    return picture;
                }
                if ((*characters)[i] != U' ') {
                    PictureCell& cell =
                        picture
                            .cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
                    cell.glyph = (*characters)[i];
                    cell.glyphColour = *fill;
                }
            }
            // Skips the 7 characters of </text>, which the loop would otherwise meet as an
            // unexpected tag.
            at = end + 7;
            continue;
        }
        picture.problem = "unexpected tag " + std::string(tag);
        return picture;
    }
    picture.wellFormed = true;
    return picture;
}

}  // namespace screentest
