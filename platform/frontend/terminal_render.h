// The terminal front end's picture: the bytes that bring a terminal from what
// it shows to the DOS screen, built from the terminal's capabilities as data.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/frontend/terminal_placement.h"
#include "platform/machine/video.h"

namespace platform {

// What the picture needs of a terminal, as its terminfo entry gives it.
// Strings with parameters are kept unexpanded; an empty string is a
// capability the terminal lacks.
struct TerminalCapabilities {
    std::string cursorAddress;      // cup: row, column (0-based)
    std::string columnAddress;      // hpa: column (0-based)
    std::string cursorRight;        // cuf: number of columns
    std::string cursorLeft;         // cub1: one column to the left
    std::string clearScreen;        // clear
    std::string exitAttributes;     // sgr0
    std::string bold;               // bold
    std::string reverse;            // rev
    std::string setForeground;      // setaf: colour number
    std::string setBackground;      // setab: colour number
    std::string enterLineDrawing;   // smacs
    std::string exitLineDrawing;    // rmacs
    std::string lineDrawingChars;   // acsc: pairs of VT100 character, terminal character
    std::string cursorInvisible;    // civis
    std::string cursorNormal;       // cnorm
    int colors = 0;                 // colors (0 or less: none)
    bool autoMargins = false;       // am
    bool eatNewlineGlitch = false;  // xenl
};

// Puts numeric parameters into a terminfo parameter string (the %-language
// of terminfo), as curses' tiparm does: the terminal front end hands the
// picture tiparm itself (terminfoParameters), a test may hand it a fake. The
// parameters are the row and column of cup, or the colour number of setaf
// and setab and 0. An empty result stands for a string it could not expand.
using TiparmFunction = std::function<std::string(const std::string& format, int first, int second)>;

// A capability string as the terminal is to receive it: padding ("$<5>", a
// delay for slow hardware terminals) removed rather than sent as text.
std::string withoutPadding(std::string_view text);

// How one DOS colour (0-15) is shown on a terminal with `colors` colours: the
// terminal's colour number, and whether bold stands in for the bright half
// (only with fewer than 16 colours, and only for foregrounds).
struct TerminalColor {
    int index = 0;
    bool bold = false;
    bool operator==(const TerminalColor&) const = default;
};
TerminalColor terminalColor(int dosColor, int colors);

// How characters reach the terminal.
struct TextEncoding {
    // UTF-8, the usual case. Otherwise one byte a cell: ASCII, the locale's
    // own byte for a character it has, the line-drawing set for frames.
    bool utf8 = true;
    // Without UTF-8: the locale's single byte for a Unicode character, or -1
    // when its character set lacks it (none given: ASCII only).
    std::function<int(char32_t)> localeByte;
};

// How one CP437 code is sent: its bytes, whether they are meant for the
// terminal's line-drawing set, and whether the terminal surely moves one
// cell on (so the next cell needs no cursor move of its own). The symbols of
// codes 01h-1Fh and 7Fh are not counted on: some terminals draw a few of
// them as wide emoji.
struct Glyph {
    std::string bytes;
    bool lineDrawing = false;
    bool narrow = false;
};

// The glyphs of all 256 codes for a terminal with `capabilities` and the
// character set `encoding`. Without UTF-8, frames, shades and the few other
// symbols of the line-drawing set use it where the terminal has them; the
// rest is the locale's byte or the nearest ASCII character.
std::array<Glyph, 256> buildGlyphs(const TerminalCapabilities& capabilities,
                                   const TextEncoding& encoding);

// What the terminal is to show.
struct PictureContent {
    const Page* page = nullptr;   // the DOS screen
    int rows = 24, columns = 80;  // the terminal's size
    bool pointerShown = false;
    int pointerRow = 0, pointerColumn = 0;  // 0-based DOS cell
    // A hint for the user beside the DOS screen (see placeHint), in the
    // text-mode colours `hintAttribute`; empty for none. With `hintOverlay`
    // it covers the end of the DOS screen's bottom row where there is no
    // room beside it; without, it is then not shown.
    std::string_view hint;
    int hintAttribute = 0x07;
    bool hintOverlay = false;
    // The terminal cursor shown on the pointer's cell once the picture is
    // drawn (screen readers and magnifiers follow it: the mouse-keys mode);
    // otherwise it is hidden.
    bool cursorOnPointer = false;
};

// The picture on one terminal: remembers what the terminal shows, where its
// cursor stands and which colours it writes in, so that each render sends
// only what changed: no cursor move to where the cursor already is, the
// shortest move otherwise, only the colour that changed.
class TerminalPicture {
public:
    // The terminal's strings, its character set, whether colours are wanted
    // (without: light on dark and dark on light only, as on a monochrome
    // screen), and the function that puts parameters into its strings.
    void configure(const TerminalCapabilities& capabilities, const TextEncoding& encoding,
                   bool colors, TiparmFunction tiparm);
    // The next render draws everything anew from a reset of the colours
    // (the terminal's contents, cursor and colours are unknown: start,
    // resize, anything else wrote to it).
    void invalidate();
    // Appends to `out` the bytes that make the terminal show `content`; a
    // terminal smaller than 80 x 24 gets a notice instead. The bytes leave
    // the terminal in its plain character set and the cursor hidden, or
    // shown on the pointer's cell (cursorOnPointer); the colours are the last
    // ones written, which the next render goes on from (the terminal session
    // resets them at the end).
    void render(const PictureContent& content, std::string& out);

    // The notice shown when a terminal of `rows` x `columns` is too small,
    // as the lines drawn from its top left corner (each within the width).
    static std::vector<std::string> smallTerminalNotice(int rows, int columns);

private:
    // What the terminal writes in: colour numbers (-1: its own colours),
    // bold (the bright foregrounds of 8 colours) and reverse (monochrome).
    struct Pen {
        int foreground = -1, background = -1;
        bool bold = false, reverse = false;
        bool operator==(const Pen&) const = default;
    };

    void moveTo(int row, int column, std::string& out, const Pen* next = nullptr);
    // The bytes that rewrite the cells from the cursor up to `column` of its
    // row as they are shown, all in `pen`, when that takes fewer than
    // `limit` bytes (false: it does not, or a cell cannot be rewritten
    // exactly so).
    bool rewriteTo(int column, std::size_t limit, const Pen& pen, std::string& bytes) const;
    const std::string& addressOf(int row, int column);
    void noteWritten(bool narrow, int column);
    // Whether going from the pen there is to `pen` takes a reset.
    bool needsReset(const Pen& pen) const;
    void resetPen(std::string& out);
    void usePen(const Pen& pen, std::string& out);
    void useLineDrawing(bool on, std::string& out);
    void renderHintOutside(const PictureContent& content, const HintPlacement& wanted,
                           std::string& out);
    void placeCursor(const PictureContent& content, const ScreenPlacement& placement,
                     std::string& out);

    TerminalCapabilities capabilities_;
    TiparmFunction tiparm_;
    std::array<Glyph, 256> glyphs_{};
    // Pens by style: the text-mode attribute (7 bits), bit 7 for the
    // pointer's inverted cell.
    std::array<Pen, 256> pens_{};
    // setaf and setab put in for each colour number.
    std::array<std::string, 256> foregrounds_{}, backgrounds_{};
    bool monochrome_ = false;
    bool usesLineDrawing_ = false;
    bool plainEndsLineDrawing_ = false;  // the reset also leaves the line-drawing set
    bool skipBottomRight_ = false;       // writing that cell would scroll the terminal
    std::string plain_, bold_, reverse_, enterLineDrawing_, exitLineDrawing_, cursorLeft_;
    std::string cursorInvisible_, cursorNormal_;

    bool repaintAll_ = true;
    int rows_ = -1, columns_ = -1;
    ScreenPlacement placement_;
    static constexpr std::uint32_t unknownCell = 0xFFFFFFFF;
    std::array<std::uint32_t, screenRows * screenColumns> shown_{};
    // Cursor addresses of the picture's cells, column addresses and moves
    // right by n, put in when first needed for the terminal's size.
    std::array<std::string, screenRows * screenColumns> addresses_{};
    std::vector<std::string> columnAddresses_, movesRight_;
    std::string outsideAddress_, rewritten_;  // the move being chosen
    // The hint beside the DOS screen as last drawn.
    bool hintDrawn_ = false;
    HintPlacement hintPlacement_;
    std::string hintText_;
    // What the terminal is in: its cursor (-1: not known; a cursor after a
    // cell in the last column is never known, as terminals differ there),
    // its pen, its character set and whether its cursor is shown (-1: not
    // known).
    int cursorRow_ = -1, cursorColumn_ = -1;
    bool penKnown_ = false;
    Pen pen_;
    int lineDrawingOn_ = -1;
    int cursorShown_ = -1;
};

}  // namespace platform
