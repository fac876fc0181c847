// A small terminal for the renderer's tests: it replays what the renderer
// sends (cursor addressing and moves within a row, clearing, SGR colours,
// the line-drawing set by ESC ( 0 or SO/SI, the cursor shown and hidden,
// UTF-8 or single-byte text) into a grid of cells with a cursor, and notes
// every byte it could not show.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace platform::testmodel {

// One character position of the grid. A default cell is a blank in the terminal's own colours, so
// two blanks that differ only in colour, bold or reverse compare as different.
struct ModelCell {
    char32_t glyph = U' ';
    // 0 to 7 come from the basic SGR codes, 8 to 15 from the bright ones, and 38;5;n or 48;5;n
    // stores n itself.
    int foreground = -1, background = -1;  // -1: the terminal's own colours
    bool bold = false, reverse = false;
    bool operator==(const ModelCell&) const = default;
};

// What the terminal takes text for: UTF-8, Latin-1 bytes, or ASCII only.
enum class ModelCharset { utf8, latin1, ascii };

// Feed hands the bytes to step, which passes escape sequences to escape and glyphs to put. Pen,
// cursor and character set last from one feed to the next, but a sequence or character cut at the
// end of a feed is not carried over, so each feed must hold whole ones.
class TerminalModel {
public:
    // Rows and columns must both be at least 1, since put writes to the cursor's cell without a
    // check.
    TerminalModel(int rows, int columns, ModelCharset charset, bool autoMargins = true,
                  bool eatNewlineGlitch = true)
        : rows_(rows),
          columns_(columns),
          charset_(charset),
          autoMargins_(autoMargins),
          eatNewlineGlitch_(eatNewlineGlitch),
          cells_(static_cast<std::size_t>(rows * columns)) {}

    // Step returns the index of the first byte it has not used, which lies beyond i, so the loop
    // ends even on bytes the model rejects.
    void feed(std::string_view bytes) {
        for (std::size_t i = 0; i < bytes.size();) {
            i = step(bytes, i);
        }
    }

    // Rows lie one after another: on 80 columns, row 2 column 5 is cell 165. The caller keeps both
    // indexes in range.
    const ModelCell& at(int row, int column) const {
        return cells_[static_cast<std::size_t>(row * columns_ + column)];
    }
    // The text stops at the right edge and does not run on into the next row: 5 cells from column
    // 78 of 80 give 2 glyphs.
    std::u32string text(int row, int column, int length) const {
        std::u32string result;
        for (int i = 0; i < length && column + i < columns_; ++i) {
            result.push_back(at(row, column + i).glyph);
        }
        return result;
    }
    // A row as plain ASCII, other glyphs as '?', blanks at its end removed.
    std::string line(int row) const {
        std::string result;
        for (int column = 0; column < columns_; ++column) {
            const char32_t glyph = at(row, column).glyph;
            result.push_back(glyph < 0x80 ? static_cast<char>(glyph) : '?');
        }
        // A blank that was written and a cell never written look alike here; compare cells with
        // at() to see a coloured blank.
        while (!result.empty() && result.back() == ' ') {
            result.pop_back();
        }
        return result;
    }
    int scrolls() const { return scrolls_; }
    // The cursor: 0-based, on the last column with a wrap pending after a
    // glyph written there (eat-newline-glitch).
    int cursorRow() const { return row_; }
    int cursorColumn() const { return column_; }
    bool wrapPending() const { return pendingWrap_; }
    bool cursorVisible() const { return cursorVisible_; }
    bool inLineDrawing() const { return lineDrawing(); }
    const std::vector<std::string>& problems() const { return problems_; }
    // Only the cells count: two models with different cursors, pens or problems are equal when
    // they show the same picture.
    bool operator==(const TerminalModel& other) const { return cells_ == other.cells_; }

private:
    // Reads one character, control byte or sequence at i. ESC, SO, SI and backspace must be tested
    // before the general control test, which would otherwise note them as problems.
    std::size_t step(std::string_view bytes, std::size_t i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte == 0x1B) {
            return escape(bytes, i);
        }
        if (byte == 0x0E || byte == 0x0F) {
            shifted_ = byte == 0x0E;  // SO: G1, the line-drawing set; SI: back
            return i + 1;
        }
        // With a wrap pending the cursor still stands on the last column, so on 80 columns it goes
        // from 79 to 78. At column 0 it stays.
        if (byte == 0x08) {  // backspace: one column to the left
            pendingWrap_ = false;
            column_ = std::max(column_ - 1, 0);
            return i + 1;
        }
        // Carriage return and line feed end up here too: they are noted and the cursor does not
        // move.
        if (byte < 0x20 || byte == 0x7F) {
            problems_.push_back("control byte " + std::to_string(byte));
            return i + 1;
        }
        if (byte < 0x80) {
            put(lineDrawing() ? lineDrawingGlyph(static_cast<char>(byte)) : byte);
            return i + 1;
        }
        // From 0xA0 on, a Latin-1 byte is its own code point. 0x80 to 0x9F are control codes there
        // and fall through to the problem below.
        if (charset_ == ModelCharset::latin1 && byte >= 0xA0) {
            put(byte);
            return i + 1;
        }
        // The replacement glyph still takes a cell, so the text after it keeps its column.
        if (charset_ != ModelCharset::utf8) {
            problems_.push_back("8-bit byte " + std::to_string(byte));
            put(U'\uFFFD');
            return i + 1;
        }
        // The lead byte gives the length; 0 marks a stray continuation byte (0x80 to 0xBF). On a
        // problem one byte is skipped and no cell is written.
        const int length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 0;
        if (length == 0 || i + static_cast<std::size_t>(length) > bytes.size()) {
            problems_.push_back("bad UTF-8");
            return i + 1;
        }
        // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for 2, 3 or 4 bytes. E2 94 80
        // gives 2, then 0x94, then 0x2500, the horizontal line.
        char32_t value = byte & (0x3F >> (length - 1));
        for (int k = 1; k < length; ++k) {
            value = (value << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
        }
        put(value);
        return i + static_cast<std::size_t>(length);
    }

    std::size_t escape(std::string_view bytes, std::size_t i) {
        // ESC ( 0 selects line drawing; another letter, such as B, leaves it.
        if (i + 2 < bytes.size() && bytes[i + 1] == '(') {
            designated_ = bytes[i + 2] == '0';
            return i + 3;
        }
        if (i + 1 >= bytes.size() || bytes[i + 1] != '[') {
            problems_.push_back("unknown escape");
            return i + 1;
        }
        // The first byte from 0x40 to 0x7E is the final one and names the command; what stands
        // before it are the parameters. In ESC [ 6;8H these are "6;8".
        std::size_t end = i + 2;
        while (end < bytes.size() && (bytes[end] < 0x40 || bytes[end] > 0x7E)) {
            ++end;
        }
        if (end >= bytes.size()) {
            problems_.push_back("unfinished sequence");
            return end;
        }
        std::string parameters(bytes.substr(i + 2, end - i - 2));
        if (!parameters.empty() && parameters[0] == '?') {
            return privateMode(parameters.substr(1), bytes[end], end);
        }
        std::vector<int> values;
        // -1 stands for a parameter left out: "" gives {-1} and ";5" gives {-1, 5}. The push after
        // the loop means values[0] exists for every command.
        int value = -1;
        for (const char c : parameters) {
            if (c >= '0' && c <= '9') {
                value = (value < 0 ? 0 : value * 10) + (c - '0');
            } else if (c == ';') {
                values.push_back(value);
                value = -1;
            } else {
                problems_.push_back("private sequence " + parameters);
                return end + 1;
            }
        }
        values.push_back(value);
        switch (bytes[end]) {
            // Addresses are 1-based; a missing or zero one counts as 1, and one too large is held
            // at the edge. "6;8" gives row 5, column 7, and no parameters give the top left
            // corner.
            case 'H':
                row_ = std::min(std::max(values[0], 1), rows_) - 1;
                column_ = values.size() > 1 ? std::min(std::max(values[1], 1), columns_) - 1 : 0;
                pendingWrap_ = false;
                break;
            case 'G':  // column address
                column_ = std::min(std::max(values[0], 1), columns_) - 1;
                pendingWrap_ = false;
                break;
            case 'C':  // right, never past the last column
                column_ = std::min(column_ + std::max(values[0], 1), columns_ - 1);
                pendingWrap_ = false;
                break;
            case 'J': {
                // 2: the whole screen; 0 or none: from the cursor to the end.
                const auto from =
                    values[0] == 2 ? cells_.begin() : cells_.begin() + row_ * columns_ + column_;
                // Cleared cells take the terminal's own colours, not the pen's. The cursor and a
                // pending wrap stay as they are.
                std::fill(from, cells_.end(), ModelCell{});
                break;
            }
            case 'm':
                sgr(values);
                break;
            default:
                problems_.push_back(std::string("sequence ") + bytes[end]);
                break;
        }
        return end + 1;
    }

    // DEC private modes: 25 shows (h) and hides (l) the cursor; 12 (blink)
    // changes nothing here.
    std::size_t privateMode(const std::string& parameters, char final, std::size_t end) {
        std::size_t from = 0;
        // The test is <= so that an empty parameter still gets one round and is noted. "12;25" is
        // read as "12", then "25".
        while (from <= parameters.size()) {
            std::size_t to = parameters.find(';', from);
            if (to == std::string::npos) {
                to = parameters.size();
            }
            const std::string mode = parameters.substr(from, to - from);
            if (mode == "25" && (final == 'h' || final == 'l')) {
                cursorVisible_ = final == 'h';
            } else if (mode != "12" || (final != 'h' && final != 'l')) {
                // The other modes still take effect: "?7;25l" notes one problem and hides the
                // cursor.
                problems_.push_back("private sequence ?" + parameters + final);
            }
            from = to + 1;
        }
        return end + 1;
    }

    // Changes only the pen, so cells already written keep their look. A bare ESC [ m arrives as
    // {-1} and resets; the values apply from left to right.
    void sgr(const std::vector<int>& values) {
        for (std::size_t k = 0; k < values.size(); ++k) {
            const int v = values[k] < 0 ? 0 : values[k];
            if (v == 0) {
                pen_ = ModelCell{};
            } else if (v == 1) {
                pen_.bold = true;
            } else if (v == 7) {
                pen_.reverse = true;
            } else if (v >= 30 && v <= 37) {
                pen_.foreground = v - 30;
            } else if (v >= 40 && v <= 47) {
                pen_.background = v - 40;
            } else if (v >= 90 && v <= 97) {
                // Bright colours follow the basic eight: 94 gives 12, the same number that 38;5;12
                // stores.
                pen_.foreground = v - 90 + 8;
            } else if (v >= 100 && v <= 107) {
                pen_.background = v - 100 + 8;
            } else if ((v == 38 || v == 48) && k + 2 < values.size() && values[k + 1] == 5) {
                (v == 38 ? pen_.foreground : pen_.background) = values[k + 2];
                // Steps over the 5 and the colour number, which would otherwise be read as SGR
                // codes of their own.
                k += 2;
            } else {
                problems_.push_back("SGR " + std::to_string(v));
            }
        }
    }

    // Two separate switches: SO and SI set one, ESC ( the other, so ESC ( B does not undo an SO.
    bool lineDrawing() const { return shifted_ || designated_; }

    // The line-drawing set as xterm shows it.
    static char32_t lineDrawingGlyph(char c) {
        switch (c) {
            case 'j':
                return U'┘';
            case 'k':
                return U'┐';
            case 'l':
                return U'┌';
            case 'm':
                return U'└';
            case 'n':
                return U'┼';
            case 'q':
                return U'─';
            case 't':
                return U'├';
            case 'u':
                return U'┤';
            case 'v':
                return U'┴';
            case 'w':
                return U'┬';
            case 'x':
                return U'│';
            case 'a':
                return U'▒';
            case '0':
                return U'█';
            case 'f':
                return U'°';
            case 'g':
                return U'±';
            case '~':
                return U'·';
            case '`':
                return U'◆';
            case 'y':
                return U'≤';
            case 'z':
                return U'≥';
            case '{':
                return U'π';
            case '|':
                return U'≠';
            case '}':
                return U'£';
            case ',':
                return U'←';
            case '+':
                return U'→';
            case '.':
                return U'↓';
            case '-':
                return U'↑';
            // Characters without an entry, such as the blank, show as themselves.
            default:
                return static_cast<unsigned char>(c);
        }
    }

    void newLine() {
        column_ = 0;
        if (row_ + 1 < rows_) {
            ++row_;
            return;
        }
        ++scrolls_;
        // Dropping the top row first makes the resize add exactly one blank row at the bottom. The
        // cursor stays on the last row.
        cells_.erase(cells_.begin(), cells_.begin() + columns_);
        cells_.resize(static_cast<std::size_t>(rows_ * columns_));
    }

    // A pending wrap is carried out before the glyph is placed: after a glyph in column 79 of 80,
    // the next one lands in column 0 of the row below.
    void put(char32_t glyph) {
        if (pendingWrap_) {
            pendingWrap_ = false;
            newLine();
        }
        ModelCell cell = pen_;
        cell.glyph = glyph;
        cells_[static_cast<std::size_t>(row_ * columns_ + column_)] = cell;
        // On the last column the glitch comes first and only marks the wrap. Without it, automatic
        // margins move on at once, which scrolls from the bottom right cell; with neither, the
        // next glyph overwrites this one.
        if (column_ + 1 < columns_) {
            ++column_;
        } else if (eatNewlineGlitch_) {
            pendingWrap_ = true;
        } else if (autoMargins_) {
            newLine();
        }
    }

    int rows_, columns_;
    ModelCharset charset_;
    bool autoMargins_, eatNewlineGlitch_;
    std::vector<ModelCell> cells_;
    ModelCell pen_;
    // Both stay inside the grid: each move clamps them or goes through newLine.
    int row_ = 0, column_ = 0;
    bool pendingWrap_ = false;
    bool cursorVisible_ = true;
    bool shifted_ = false, designated_ = false;
    int scrolls_ = 0;
    // Nothing here empties this list, so it covers all that was fed since construction.
    std::vector<std::string> problems_;
};

}  // namespace platform::testmodel
