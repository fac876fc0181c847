// The terminal picture: the glyph of every CP437 code for UTF-8 and
// single-byte terminals, colours by attribute, and the render that sends a
// terminal only what changed.
#include "platform/frontend/terminal_render.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/dos/cp437.h"

namespace platform {

// A capability string as the terminal is to receive it: padding ("$<5>", a
// delay for slow hardware terminals) removed rather than sent as text.
std::string withoutPadding(std::string_view text) {
    // The text is copied byte by byte, and only a complete "$<...>" is left out. A '$' without '<'
    // after it, or a "$<" that is never closed, stays as ordinary text.
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '$' && i + 1 < text.size() && text[i + 1] == '<') {
            const std::size_t close = text.find('>', i);
            if (close != std::string_view::npos) {
                // This leaves `i` on the '>', and the loop's own increment steps past it.
                i = close;
                continue;
            }
        }
        result.push_back(text[i]);
    }
    return result;
}

// --- glyphs ------------------------------------------------------------------------

namespace {

// The VT100 line-drawing character for a CP437 frame, shade or block code
// (single and double lines alike, as the set has single lines only), or 0.
char frameCharacter(std::uint8_t code) {
    // B0h-DFh: shades, lines, corners, T-pieces, crosses, blocks.
    static constexpr char frames[] =
        "aaaxuuukkuxkjjjk"   // B0-BF: ░▒▓│┤╡╢╖╕╣║╗╝╜╛┐
        "mvwtqnttmlvwtqnv"   // C0-CF: └┴┬├─┼╞╟╚╔╩╦╠═╬╧
        "vwwmmllnnjl0    ";  // D0-DF: ╨╤╥╙╘╒╓╫╪┘┌█, half blocks: none
    if (code < 0xB0 || code > 0xDF) {
        return 0;
    }
    // The table holds 48 characters, one per code from B0h to DFh. Code C4h, for example, is entry
    // 14h, the 'q' of the horizontal line.
    const char vt100 = frames[code - 0xB0];
    // A blank marks a code without a counterpart in the set. Returning 0 lets `buildGlyphs` go on
    // to its next choice.
    return vt100 == ' ' ? 0 : vt100;
}

// The line-drawing character for one of the other symbols the set has.
char symbolCharacter(std::uint8_t code) {
    // These are kept apart from the frames because `buildGlyphs` asks for them later, after the
    // locale's own byte has been tried.
    switch (code) {
        case 0xF8:
            return 'f';  // degree
        case 0xF1:
            return 'g';  // plus-minus
        case 0x07:
        case 0xF9:
        case 0xFA:
            return '~';  // bullet
        case 0x04:
            return '`';  // diamond
        case 0xF3:
            return 'y';  // less or equal
        case 0xF2:
            return 'z';  // greater or equal
        case 0xE3:
            return '{';  // pi
        case 0x9C:
            return '}';  // pound
        case 0x18:
            return '-';  // arrow up
        case 0x19:
            return '.';  // arrow down
        case 0x1A:
            return '+';  // arrow right
        case 0x1B:
            return ',';  // arrow left
        default:
            return 0;
    }
}

// The nearest ASCII character of every CP437 code that is not ASCII itself.
char asciiFallback(std::uint8_t code) {
    static constexpr std::string_view low = " oo*****#oo*****><|!PS_|^v><L-^v";  // 00-1F
    static constexpr std::string_view high =
        "CueaaaaceeeiiiAA"   // 80-8F
        "EaAooouuyOUcLYPf"   // 90-9F
        "aiounNao?--%%!<>"   // A0-AF
        ".:#|++++++|+++++"   // B0-BF
        "++++-++++++++=++"   // C0-CF
        "+++++++++++#_||="   // D0-DF
        "asGpSsutFOOd8fen"   // E0-EF
        "=+><()/~o..vn2# ";  // F0-FF
    if (code < 0x20) {
        return low[code];
    }
    if (code == 0x7F) {
        return '^';
    }
    if (code >= 0x80) {
        return high[code - 0x80];
    }
    return static_cast<char>(code);
}

// The terminal's character for a VT100 line-drawing character, or 0.
char lineDrawingFor(const TerminalCapabilities& capabilities, char vt100) {
    // Both switching strings are required: without the one to leave the set, the text after a line
    // character would be drawn as lines too.
    if (vt100 == 0 || capabilities.enterLineDrawing.empty() ||
        capabilities.exitLineDrawing.empty()) {
        return 0;
    }
    const std::string& pairs = capabilities.lineDrawingChars;
    // The string alternates a VT100 character with the byte this terminal wants for it, so the
    // search looks at even positions only. In "qqxx" an 'x' is found at position 2 and gives the
    // byte at 3. An odd byte left at the end is ignored.
    for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
        if (pairs[i] == vt100) {
            return pairs[i + 1];
        }
    }
    return 0;
}

}  // namespace

std::array<Glyph, 256> buildGlyphs(const TerminalCapabilities& capabilities,
                                   const TextEncoding& encoding) {
    std::array<Glyph, 256> glyphs;
    for (int value = 0; value < 256; ++value) {
        const auto code = static_cast<std::uint8_t>(value);
        Glyph& glyph = glyphs[code];
        const char32_t c = cp437ToUnicode(code);
        if (encoding.utf8) {
            appendUtf8(glyph.bytes, c);
            glyph.narrow = (c >= 0x20 && c < 0x7F) || code >= 0x80;
            continue;
        }
        glyph.narrow = true;  // one byte a cell from here on
        if (c >= 0x20 && c < 0x7F) {
            glyph.bytes.assign(1, static_cast<char>(c));
            continue;
        }
        if (const char line = lineDrawingFor(capabilities, frameCharacter(code)); line != 0) {
            glyph.bytes.assign(1, line);
            glyph.lineDrawing = true;
            continue;
        }
        // The locale's own byte, where its set has the character; never a
        // control (C1 codes 80h-9Fh included).
        const int local = encoding.localeByte ? encoding.localeByte(c) : -1;
        if (local >= 0xA0 && local <= 0xFF) {
            glyph.bytes.assign(1, static_cast<char>(local));
            continue;
        }
        if (const char symbol = lineDrawingFor(capabilities, symbolCharacter(code)); symbol != 0) {
            glyph.bytes.assign(1, symbol);
            glyph.lineDrawing = true;
            continue;
        }
        glyph.bytes.assign(1, asciiFallback(code));
    }
    return glyphs;
}

// --- colours ------------------------------------------------------------------------

TerminalColor terminalColor(int dosColor, int colors) {
    const int dos = dosColor & 15;
    if (colors >= 256) {
        // Fixed xterm-256 entries nearest the VGA palette, so that the
        // terminal's theme cannot turn brown into yellow.
        static constexpr std::array<int, 16> vga256 = {
            16,  19, 34, 37, 124, 127, 130, 248,  // black .. light grey
            240, 63, 83, 87, 203, 207, 227, 231,  // dark grey .. white
        };
        return TerminalColor{vga256[static_cast<std::size_t>(dos)], false};
    }
    // ANSI numbers red as 1 and blue as 4, DOS the other way round.
    static constexpr std::array<int, 8> ansi = {0, 4, 2, 6, 1, 5, 3, 7};
    const int base = ansi[static_cast<std::size_t>(dos & 7)];
    if (colors >= 16) {
        return TerminalColor{base + (dos & 8), false};
    }
    return TerminalColor{base, (dos & 8) != 0};
}

// --- the picture -----------------------------------------------------------------

void TerminalPicture::configure(const TerminalCapabilities& capabilities,
                                const TextEncoding& encoding, bool colors, TiparmFunction tiparm) {
    capabilities_ = capabilities;
    tiparm_ = std::move(tiparm);
    glyphs_ = buildGlyphs(capabilities, encoding);
    usesLineDrawing_ = std::any_of(glyphs_.begin(), glyphs_.end(),
                                   [](const Glyph& glyph) { return glyph.lineDrawing; });
    int colorCount = colors ? capabilities.colors : 0;
    if (capabilities.setForeground.empty() || capabilities.setBackground.empty()) {
        colorCount = 0;
    }
    monochrome_ = colorCount < 8;
    plain_ = withoutPadding(capabilities.exitAttributes);
    if (plain_.empty()) {
        plain_ = "\x1b[0m";
    }
    bold_ = withoutPadding(capabilities.bold);
    reverse_ = withoutPadding(capabilities.reverse);
    enterLineDrawing_ = withoutPadding(capabilities.enterLineDrawing);
    exitLineDrawing_ = withoutPadding(capabilities.exitLineDrawing);
    plainEndsLineDrawing_ =
        !exitLineDrawing_.empty() && plain_.find(exitLineDrawing_) != std::string::npos;
    cursorLeft_ = withoutPadding(capabilities.cursorLeft);
    cursorInvisible_ = withoutPadding(capabilities.cursorInvisible);
    cursorNormal_ = withoutPadding(capabilities.cursorNormal);
    for (std::string& text : foregrounds_) {
        text.clear();
    }
    for (std::string& text : backgrounds_) {
        text.clear();
    }
    for (int style = 0; style < 256; ++style) {
        const int attribute = style & 0x7F;
        const bool inverted = (style & 0x80) != 0;  // the pointer's cell
        Pen pen;
        if (!monochrome_) {
            // The text-mode pointer inverts its cell's colours.
            const int shown = inverted ? attribute ^ 0x77 : attribute;
            const TerminalColor foreground = terminalColor(shown & 15, colorCount);
            const TerminalColor background = terminalColor((shown >> 4) & 7, colorCount);
            pen.foreground = foreground.index;
            pen.bold = foreground.bold;
            pen.background = background.index;
            std::string& setForeground = foregrounds_[static_cast<std::size_t>(pen.foreground)];
            if (setForeground.empty()) {
                setForeground =
                    withoutPadding(tiparm_(capabilities.setForeground, pen.foreground, 0));
            }
            std::string& setBackground = backgrounds_[static_cast<std::size_t>(pen.background)];
            if (setBackground.empty()) {
                setBackground =
                    withoutPadding(tiparm_(capabilities.setBackground, pen.background, 0));
            }
        } else {
            pen.reverse = (((attribute >> 4) & 7) != 0) != inverted;  // dark on light
        }
        pens_[static_cast<std::size_t>(style)] = pen;
    }
    skipBottomRight_ = capabilities.autoMargins && !capabilities.eatNewlineGlitch;
    cursorShown_ = -1;
    rows_ = columns_ = -1;  // the tables of moves are made anew at the first render
    invalidate();
}

void TerminalPicture::invalidate() {
    repaintAll_ = true;
    cursorRow_ = cursorColumn_ = -1;
    penKnown_ = false;
    lineDrawingOn_ = -1;
}

const std::string& TerminalPicture::addressOf(int row, int column) {
    const int pictureRow = row - placement_.originRow;
    const int pictureColumn = column - placement_.originColumn;
    if (!placement_.fits || pictureRow < 0 || pictureRow >= placement_.shownRows ||
        pictureColumn < 0 || pictureColumn >= screenColumns) {
        outsideAddress_ = withoutPadding(tiparm_(capabilities_.cursorAddress, row, column));
        return outsideAddress_;
    }
    std::string& address =
        addresses_[static_cast<std::size_t>(pictureRow * screenColumns + pictureColumn)];
    if (address.empty()) {
        address = withoutPadding(tiparm_(capabilities_.cursorAddress, row, column));
    }
    return address;
}

bool TerminalPicture::rewriteTo(int column, std::size_t limit, const Pen& pen,
                                std::string& bytes) const {
    const int pictureRow = cursorRow_ - placement_.originRow;
    const int from = cursorColumn_ - placement_.originColumn;
    const int to = column - placement_.originColumn;
    if (!penKnown_ || (usesLineDrawing_ && lineDrawingOn_ < 0) || pictureRow < 0 ||
        pictureRow >= placement_.shownRows || from < 0 || to > screenColumns) {
        return false;
    }
    bytes.clear();
    for (int at = from; at < to; ++at) {
        const std::uint32_t value =
            shown_[static_cast<std::size_t>(pictureRow * screenColumns + at)];
        if (value == unknownCell) {
            return false;
        }
        const Glyph& glyph = glyphs_[value & 0xFF];
        if (!(pens_[(value >> 8) & 0xFF] == pen) || !glyph.narrow ||
            (usesLineDrawing_ && glyph.lineDrawing != (lineDrawingOn_ == 1))) {
            return false;
        }
        bytes += glyph.bytes;
        if (bytes.size() >= limit) {
            return false;
        }
    }
    return true;
}

// Puts the cursor on a terminal cell by the shortest of the terminal's ways
// that is exact: its cursor address; on its own row also the column address,
// a move right or one to the left, or the cells in between written again as
// they are shown, in the pen there is or in `next`, the one the cell is to
// be written in (then taken up first).
void TerminalPicture::moveTo(int row, int column, std::string& out, const Pen* next) {
    if (cursorRow_ == row && cursorColumn_ == column) {
        return;
    }
    const std::string* best = &addressOf(row, column);
    if (cursorRow_ == row && cursorColumn_ >= 0) {
        if (!capabilities_.columnAddress.empty()) {
            std::string& address = columnAddresses_[static_cast<std::size_t>(column)];
            if (address.empty()) {
                address = withoutPadding(tiparm_(capabilities_.columnAddress, column, 0));
            }
            if (!address.empty() && address.size() < best->size()) {
                best = &address;
            }
        }
        if (column == cursorColumn_ - 1 && !cursorLeft_.empty() &&
            cursorLeft_.size() < best->size()) {
            best = &cursorLeft_;
        }
        if (column > cursorColumn_) {
            const int distance = column - cursorColumn_;
            if (!capabilities_.cursorRight.empty()) {
                std::string& move = movesRight_[static_cast<std::size_t>(distance)];
                if (move.empty()) {
                    move = withoutPadding(tiparm_(capabilities_.cursorRight, distance, 0));
                }
                if (!move.empty() && move.size() < best->size()) {
                    best = &move;
                }
            }
            if (rewriteTo(column, best->size(), pen_, rewritten_)) {
                best = &rewritten_;
            } else if (next != nullptr && penKnown_ && !needsReset(*next) &&
                       rewriteTo(column, best->size(), *next, rewritten_)) {
                usePen(*next, out);
                best = &rewritten_;
            }
        }
    }
    out += *best;
    cursorRow_ = row;
    cursorColumn_ = column;
}

// After a cell was written in `column` of the cursor's row: the cursor is
// on the next cell, unless the glyph may be wide or the cell was the last
// of its row (where a terminal wraps at once, at the next glyph or never).
void TerminalPicture::noteWritten(bool narrow, int column) {
    if (narrow && column + 1 < columns_) {
        cursorColumn_ = column + 1;
    } else {
        cursorRow_ = cursorColumn_ = -1;
    }
}

bool TerminalPicture::needsReset(const Pen& pen) const {
    return !penKnown_ || (pen_.bold && !pen.bold) || (pen_.reverse && !pen.reverse) ||
           (pen.foreground < 0 && pen_.foreground >= 0) ||
           (pen.background < 0 && pen_.background >= 0);
}

void TerminalPicture::resetPen(std::string& out) {
    out += plain_;
    pen_ = Pen{};
    penKnown_ = true;
    if (usesLineDrawing_) {
        lineDrawingOn_ = plainEndsLineDrawing_ ? 0 : -1;
    }
}

// Only what differs: a colour alone, bold or reverse added; a reset only
// where something must go off (bold, reverse, a colour back to the
// terminal's own) or the pen is not known.
void TerminalPicture::usePen(const Pen& pen, std::string& out) {
    if (penKnown_ && pen_ == pen) {
        return;
    }
    if (needsReset(pen)) {
        resetPen(out);
    }
    if (pen.bold && !pen_.bold) {
        out += bold_;
    }
    if (pen.reverse && !pen_.reverse) {
        out += reverse_;
    }
    if (pen.foreground != pen_.foreground) {
        out += foregrounds_[static_cast<std::size_t>(pen.foreground)];
    }
    if (pen.background != pen_.background) {
        out += backgrounds_[static_cast<std::size_t>(pen.background)];
    }
    pen_ = pen;
}

void TerminalPicture::useLineDrawing(bool on, std::string& out) {
    if (!usesLineDrawing_ || lineDrawingOn_ == (on ? 1 : 0)) {
        return;
    }
    out += on ? enterLineDrawing_ : exitLineDrawing_;
    lineDrawingOn_ = on ? 1 : 0;
}

std::vector<std::string> TerminalPicture::smallTerminalNotice(int rows, int columns) {
    // At least 1, because `wrap` cuts `width` characters at a time from a long word and would
    // never finish with 0.
    const int width = std::max(1, columns);
    const std::string now = std::to_string(columns) + " x " + std::to_string(rows);
    const std::string needed =
        std::to_string(screenColumns) + " x " + std::to_string(screenRows - 1);
    // Words are wrapped at blanks; a size ("80 x 24") is one word. A word
    // wider than the terminal is cut.
    auto wrap = [width](const std::vector<std::string>& words) {
        std::vector<std::string> lines;
        std::string line;
        for (std::string word : words) {
            while (static_cast<int>(word.size()) > width) {
                if (!line.empty()) {
                    lines.push_back(line);
                    line.clear();
                }
                lines.push_back(word.substr(0, static_cast<std::size_t>(width)));
                word.erase(0, static_cast<std::size_t>(width));
            }
            // A word whose length is an exact multiple of the width has been used up by the
            // cutting.
            if (word.empty()) {
                continue;
            }
            if (line.empty()) {
                // With a width of 10, "Terminal" stays alone because "Terminal too" needs 12
                // columns, while "too small" fits with 9.
                line = word;
            } else if (static_cast<int>(line.size() + 1 + word.size()) <= width) {
                line += ' ' + word;
            } else {
                lines.push_back(line);
                line = word;
            }
        }
        if (!line.empty()) {
            lines.push_back(line);
        }
        return lines;
    };
    std::vector<std::string> lines = wrap({"Terminal", "too", "small", "(" + now + "):", "please",
                                           "enlarge", "it", "to", "at", "least", needed + "."});
    // The shorter wording is tried only when the full one needs too many rows; if that is still
    // too long, its last lines are cut off.
    if (static_cast<int>(lines.size()) > rows) {
        lines = wrap({"Need", needed + ",", "have", now});
    }
    if (static_cast<int>(lines.size()) > rows) {
        lines.resize(static_cast<std::size_t>(std::max(0, rows)));
    }
    return lines;
}

void TerminalPicture::render(const PictureContent& content, std::string& out) {
    if (content.rows != rows_ || content.columns != columns_) {
        rows_ = content.rows;
        columns_ = content.columns;
        placement_ = placeScreen(rows_, columns_);
        for (std::string& address : addresses_) {
            address.clear();
        }
        columnAddresses_.assign(static_cast<std::size_t>(std::max(columns_, 1)), std::string());
        movesRight_.assign(static_cast<std::size_t>(std::max(columns_, 1)), std::string());
        invalidate();
    }
    const ScreenPlacement& placement = placement_;
    if (repaintAll_) {
        resetPen(out);  // also the colours the clear fills with
        out += withoutPadding(capabilities_.clearScreen);
        cursorRow_ = cursorColumn_ = -1;
        shown_.fill(unknownCell);
        hintDrawn_ = false;  // the clear took it away
    }
    if (!placement.fits) {
        if (repaintAll_) {
            useLineDrawing(false, out);
            // The last column stays free where writing it could scroll.
            const int width = skipBottomRight_ ? columns_ - 1 : columns_;
            const std::vector<std::string> lines = smallTerminalNotice(rows_, width);
            for (std::size_t i = 0; i < lines.size(); ++i) {
                moveTo(static_cast<int>(i), 0, out);
                out += lines[i];
                noteWritten(true, static_cast<int>(lines[i].size()) - 1);
            }
        }
        repaintAll_ = false;
        placeCursor(content, placement, out);
        return;
    }
    repaintAll_ = false;

    const Page& page = *content.page;
    HintPlacement hint;
    if (!content.hint.empty()) {
        hint = placeHint(placement, rows_, columns_, content.hint.size());
        if (hint.overlay && !content.hintOverlay) {
            hint = HintPlacement{};
        }
    }
    const int hintEnd = hint.column + static_cast<int>(content.hint.size());
    bool wrote = false;
    for (int row = 0; row < placement.shownRows; ++row) {
        const int terminalRow = placement.originRow + row;
        const bool hintRow = hint.overlay && terminalRow == hint.row;
        for (int column = 0; column < screenColumns; ++column) {
            const std::size_t index = static_cast<std::size_t>(row * screenColumns + column);
            const int terminalColumn = placement.originColumn + column;
            const Cell cell = page[index];
            std::uint8_t character = cell.character;
            int attribute = cell.attribute & 0x7F;
            if (hintRow && terminalColumn >= hint.column && terminalColumn < hintEnd) {
                // The hint is drawn over the picture, never into video memory.
                character = static_cast<std::uint8_t>(
                    content.hint[static_cast<std::size_t>(terminalColumn - hint.column)]);
                attribute = content.hintAttribute & 0x7F;
            }
            if (monochrome_ && (attribute & 15) == ((attribute >> 4) & 7)) {
                character = ' ';  // unseen on a PC, and so here: no contrast to show it with
            }
            const bool pointer = content.pointerShown && content.pointerRow == row &&
                                 content.pointerColumn == column;
            const int style = attribute | (pointer ? 0x80 : 0);
            const std::uint32_t value = character | static_cast<std::uint32_t>(style) << 8;
            if (shown_[index] == value) {
                continue;
            }
            if (skipBottomRight_ && terminalRow == rows_ - 1 && terminalColumn == columns_ - 1) {
                continue;
            }
            shown_[index] = value;
            wrote = true;
            const Glyph& glyph = glyphs_[character];
            const Pen& pen = pens_[static_cast<std::size_t>(style)];
            moveTo(terminalRow, terminalColumn, out, &pen);
            usePen(pen, out);
            useLineDrawing(glyph.lineDrawing, out);
            out += glyph.bytes;
            noteWritten(glyph.narrow, terminalColumn);
        }
    }
    renderHintOutside(content, hint.shown && !hint.overlay ? hint : HintPlacement{}, out);
    if (wrote) {
        useLineDrawing(false, out);
    }
    placeCursor(content, placement, out);
}

// Where the render leaves the cursor: on the pointer's cell and shown, or
// hidden.
void TerminalPicture::placeCursor(const PictureContent& content, const ScreenPlacement& placement,
                                  std::string& out) {
    if (content.cursorOnPointer && placement.fits) {
        const int row = std::clamp(content.pointerRow, 0, placement.shownRows - 1);
        const int column = std::clamp(content.pointerColumn, 0, screenColumns - 1);
        moveTo(placement.originRow + row, placement.originColumn + column, out);
        if (cursorShown_ != 1 && !cursorNormal_.empty()) {
            out += cursorNormal_;
            cursorShown_ = 1;
        }
    } else if (cursorShown_ != 0 && !cursorInvisible_.empty()) {
        out += cursorInvisible_;
        cursorShown_ = 0;
    }
}

// Draws the hint beside the DOS screen, or takes it away, when it is not
// where and what `wanted` says (not shown: no hint outside).
void TerminalPicture::renderHintOutside(const PictureContent& content, const HintPlacement& wanted,
                                        std::string& out) {
    if (hintDrawn_ == wanted.shown &&
        (!wanted.shown || (wanted == hintPlacement_ && hintText_ == content.hint))) {
        return;
    }
    auto draw = [&](const HintPlacement& at, const std::string& text, const Pen& pen) {
        std::string visible = text;
        if (skipBottomRight_ && at.row == rows_ - 1 &&
            at.column + static_cast<int>(visible.size()) >= columns_) {
            visible.resize(static_cast<std::size_t>(std::max(0, columns_ - 1 - at.column)));
        }
        if (visible.empty()) {
            return;
        }
        useLineDrawing(false, out);
        moveTo(at.row, at.column, out, &pen);
        usePen(pen, out);
        out += visible;
        noteWritten(true, at.column + static_cast<int>(visible.size()) - 1);
    };
    if (hintDrawn_) {
        draw(hintPlacement_, std::string(hintText_.size(), ' '), Pen{});
    }
    if (wanted.shown) {
        draw(wanted, std::string(content.hint),
             content.hintAttribute < 0
                 ? Pen{}
                 : pens_[static_cast<std::size_t>(content.hintAttribute & 0x7F)]);
    }
    hintDrawn_ = wanted.shown;
    hintPlacement_ = wanted;
    hintText_ = wanted.shown ? std::string(content.hint) : std::string();
}

}  // namespace platform
