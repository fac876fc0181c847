// Tests of the terminal picture without a terminal: the renderer's bytes are
// replayed by a small terminal model, for UTF-8 and single-byte locales,
// colour and monochrome terminals, the notice of a small terminal and the
// hints beside the picture; what a change sends (no move where the cursor
// stands, only the colour that changed, the last column), the cursor on the
// pointer; the colour rule. The picture gets curses' own
// tiparm for the parameter strings, as the terminal front end gives it.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "platform/dos/cp437.h"
#include "platform/frontend/terminal_mouse_keys.h"
#include "platform/frontend/terminal_render.h"
#include "platform/frontend/terminal_terminfo.h"
#include "platform/machine/video.h"
#include "tests/support/text.h"
#include "tests/terminal/terminal_model.h"
#include "tests/terminal/terminal_types.h"

namespace platform {
namespace {

using testmodel::ModelCharset;
using testmodel::TerminalModel;
using testsupport::framed;
using testterminals::asciiOnly;
using testterminals::latin1;
using testterminals::utf8;
using testterminals::vt100;
using testterminals::xterm256;
using testterminals::xterm8;

// A DOS screen with what the installer's screens are made of: a title bar
// of half blocks, a desktop of black blocks, single and double frames,
// umlauts, arrows and symbols, shades and blocks, every colour.
VideoMemory testScreen() {
    VideoMemory video;
    video.setColors(1, 0);
    // writeText counts rows and columns from 1, while the terminal model counts from 0. Text
    // written at (4, 10) is therefore looked up at (3, 9) in the tests.
    video.writeText(1, 1, std::string(80, '\xDF'));
    video.setColors(15, 4);
    // The literal is split because a hex escape takes in as many hex digits as follow: without the
    // break the "e" would become part of \xE1. The ten characters fill columns 30 to 39 of the
    // title bar.
    video.writeText(1, 30,
                    " Gr\x81\xE1"
                    "e \x84\x94 ");
    // Full blocks in black on black look the same as blanks; the monochrome test depends on this,
    // as it expects a space there.
    video.setColors(0, 0);
    for (int row = 2; row <= 24; ++row) {
        video.writeText(row, 1, std::string(80, '\xDB'));
    }
    video.setColors(15, 3);
    video.writeText(4, 10, "\xDA" + std::string(20, '\xC4') + "\xBF");
    // The row mixes characters on purpose: the arrows are in neither Latin-1 nor ASCII, the
    // guillemet and the one-half sign are in Latin-1, and the degree and plus-minus signs are also
    // in the line-drawing set. Each kind takes another way through the fallbacks.
    video.writeText(5, 10, framed('\xB3', " [OK] \x18\x19 \xAE\xF8\xF1\xAB", 20));
    video.writeText(6, 10, "\xC0" + std::string(20, '\xC4') + "\xD9");
    video.setColors(14, 1);
    video.writeText(8, 10, "\xC9" + std::string(10, '\xCD') + "\xBB");
    video.writeText(9, 10, framed('\xBA', "\xB0\xB1\xB2\xDB\xDC\xDF\xDD\xDE", 10));
    video.writeText(10, 10, "\xC8" + std::string(10, '\xCD') + "\xBC");
    for (int colour = 0; colour < 16; ++colour) {
        // Colour 0 gets a light background, since black on black would leave its digit unseen.
        video.setColors(colour, colour == 0 ? 7 : 0);
        video.writeText(12, 10 + colour, std::string(1, "0123456789ABCDEF"[colour]));
    }
    for (int colour = 0; colour < 8; ++colour) {
        video.setColors(15, colour);
        video.writeText(13, 10 + colour, std::string(1, static_cast<char>('0' + colour)));
    }
    video.setColors(7, 0);
    // The blanks go first, as they would wipe out the text otherwise. "row 25 end" has ten
    // characters from column 71, so its "d" sits in column 80, the bottom right cell that the
    // auto-wrap test is about.
    video.writeText(25, 1, std::string(80, ' '));
    video.writeText(25, 71, "row 25 end");
    return video;
}

// rows and columns are the terminal's size, not the picture's. The content only points at the
// page, so the video memory must outlive it; in return, later writes to the video show up when the
// same content is rendered again.
PictureContent contentOf(const VideoMemory& video, int rows, int columns) {
    PictureContent content;
    content.page = &video.page(0);
    content.rows = rows;
    content.columns = columns;
    return content;
}

// The picture remembers what it sent before, so the result holds only what differs from the last
// call. Feed the results to one model in order and leave none out, or model and picture no longer
// agree.
std::string render(TerminalPicture& picture, const PictureContent& content) {
    std::string out;
    picture.render(content, out);
    return out;
}

bool allAscii(const std::string& bytes) {
    for (const char c : bytes) {
        // Where char is signed, a byte such as FCh is negative and would pass a plain comparison
        // with 80h; the cast prevents that.
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

// Joined into one string so that a failed comparison with "" prints the problems themselves
// instead of just a count.
std::string problemsOf(const TerminalModel& model) {
    std::string text;
    for (const std::string& problem : model.problems()) {
        text += problem + "; ";
    }
    return text;
}

TEST(TerminalPicture, Utf8ColourTerminalShowsEveryCellThenOnlyChanges) {
    VideoMemory video = testScreen();
    TerminalPicture picture;
    picture.configure(xterm256(), utf8(), true, terminfoParameters);
    PictureContent content = contentOf(video, 25, 80);
    content.pointerShown = true;
    content.pointerRow = 4;
    content.pointerColumn = 12;
    TerminalModel model(25, 80, ModelCharset::utf8);
    model.feed(render(picture, content));
    EXPECT_EQ(problemsOf(model), "");
    EXPECT_EQ(model.scrolls(), 0);
    for (int row = 0; row < screenRows; ++row) {
        for (int column = 0; column < screenColumns; ++column) {
            const Cell cell = video.cell(row + 1, column + 1);
            int attribute = cell.attribute;
            if (row == 4 && column == 12) {
                attribute ^= 0x77;  // the pointer inverts its cell
            }
            const testmodel::ModelCell& shown = model.at(row, column);
            ASSERT_EQ(shown.glyph, cp437ToUnicode(cell.character)) << row << "," << column;
            ASSERT_EQ(shown.foreground, terminalColor(attribute & 15, 256).index)
                << row << "," << column;
            ASSERT_EQ(shown.background, terminalColor((attribute >> 4) & 7, 256).index)
                << row << "," << column;
        }
    }
    EXPECT_EQ(render(picture, content), "") << "nothing changed, nothing sent";
    video.setColors(12, 3);
    video.writeText(5, 25, "!");
    const std::string change = render(picture, content);
    EXPECT_EQ(change, "\x1b[5;25H\x1b[38;5;203m\x1b[48;5;37m!") << "no reset, none at the end";
    model.feed(change);
    EXPECT_EQ(model.at(4, 24).glyph, U'!');
    EXPECT_EQ(model.at(4, 24).foreground, 203);
}

// The picture puts parameters into its strings only through the function it
// is given, and what that returns goes out without padding.
TEST(TerminalPicture, ParameterStringsGoThroughTheFunctionGiven) {
    std::vector<std::string> formats;
    auto fake = [&formats](const std::string& format, int first, int second) {
        formats.push_back(format);
        return "<" + std::to_string(first) + "," + std::to_string(second) + "$<5>>";
    };
    VideoMemory video;
    video.setColors(7, 0);
    video.clear();
    TerminalPicture picture;
    picture.configure(xterm256(), utf8(), true, fake);
    // The colours of every style are put in once, here.
    EXPECT_NE(std::find(formats.begin(), formats.end(), xterm256().setForeground), formats.end());
    EXPECT_NE(std::find(formats.begin(), formats.end(), xterm256().setBackground), formats.end());
    PictureContent content = contentOf(video, 25, 80);
    render(picture, content);
    video.setColors(14, 4);
    video.writeText(3, 5, "x");
    formats.clear();
    EXPECT_EQ(render(picture, content), "<2,4><227,0><124,0>x");
    EXPECT_EQ(formats, std::vector<std::string>{xterm256().cursorAddress});
}

TEST(TerminalPicture, CentredOnALargerTerminal) {
    const VideoMemory video = testScreen();
    TerminalPicture picture;
    picture.configure(xterm256(), utf8(), true, terminfoParameters);
    TerminalModel model(30, 100, ModelCharset::utf8);
    model.feed(render(picture, contentOf(video, 30, 100)));
    EXPECT_EQ(model.text(2 + 3, 10 + 9, 3), U"┌──");
    EXPECT_EQ(model.text(2 + 24, 10 + 70, 10), U"row 25 end");
    EXPECT_EQ(model.at(0, 0), testmodel::ModelCell{}) << "outside the picture: untouched";
}

// A locale without UTF-8 (LANG=C): frames from the terminal's line-drawing
// set, everything else the nearest ASCII; not one byte above 7Fh.
TEST(TerminalPicture, AsciiLocaleUsesLineDrawingAndNearestAscii) {
    const VideoMemory video = testScreen();
    TerminalPicture picture;
    picture.configure(xterm256(), asciiOnly(), true, terminfoParameters);
    const std::string bytes = render(picture, contentOf(video, 25, 80));
    EXPECT_TRUE(allAscii(bytes));
    TerminalModel model(25, 80, ModelCharset::ascii);
    model.feed(bytes);
    EXPECT_EQ(problemsOf(model), "");
    EXPECT_EQ(model.text(3, 9, 3), U"┌──");
    EXPECT_EQ(model.text(4, 9, 1), U"│");
    EXPECT_EQ(model.text(5, 9, 22), U"└────────────────────┘");
    EXPECT_EQ(model.text(7, 9, 12), U"┌──────────┐") << "double lines as single ones";
    EXPECT_EQ(model.text(8, 9, 12), U"│▒▒▒#_=||  │");
    EXPECT_EQ(model.text(4, 10, 15), U" [OK] ^v <°±%  ");
    EXPECT_EQ(model.text(0, 29, 10), U" Gruse ao ");
    EXPECT_EQ(model.text(0, 0, 3), U"===");
    EXPECT_EQ(model.at(3, 9).foreground, 231) << "colours as before";
    EXPECT_EQ(model.at(3, 9).background, 37);
}

// A Latin-1 locale: its own bytes for what it has; frames as before.
TEST(TerminalPicture, Latin1LocaleSendsItsOwnBytes) {
    const VideoMemory video = testScreen();
    TerminalPicture picture;
    picture.configure(xterm256(), latin1(), true, terminfoParameters);
    const std::string bytes = render(picture, contentOf(video, 25, 80));
    EXPECT_NE(bytes.find("Gr\xFC\xDF"
                         "e \xE4\xF6"),
              std::string::npos);
    TerminalModel model(25, 80, ModelCharset::latin1);
    model.feed(bytes);
    EXPECT_EQ(problemsOf(model), "");
    EXPECT_EQ(model.text(0, 29, 10), U" Grüße äö ");
    EXPECT_EQ(model.text(4, 10, 15), U" [OK] ^v «°±½  ");
    EXPECT_EQ(model.text(3, 9, 3), U"┌──");
}

TEST(TerminalPicture, TerminalWithoutLineDrawingGetsAsciiFrames) {
    const VideoMemory video = testScreen();
    TerminalCapabilities capabilities = xterm256();
    capabilities.lineDrawingChars.clear();
    TerminalPicture picture;
    picture.configure(capabilities, asciiOnly(), true, terminfoParameters);
    const std::string bytes = render(picture, contentOf(video, 25, 80));
    EXPECT_EQ(bytes.find("\x1b(0"), std::string::npos);
    TerminalModel model(25, 80, ModelCharset::ascii);
    model.feed(bytes);
    EXPECT_EQ(problemsOf(model), "");
    EXPECT_EQ(model.line(3).substr(9, 22), "+--------------------+");
    EXPECT_EQ(model.line(4).substr(9, 1), "|");
    EXPECT_EQ(model.line(7).substr(9, 12), "+==========+");
    EXPECT_EQ(model.line(8).substr(9, 12), "|.:##_=||  |");
}

// NO_COLOR: no colour at all; light on dark and dark on light, as on a
// monochrome screen, the pointer the other way round from its cell.
TEST(TerminalPicture, NoColorIsMonochrome) {
    const VideoMemory video = testScreen();
    TerminalPicture picture;
    picture.configure(xterm256(), utf8(), false, terminfoParameters);
    PictureContent content = contentOf(video, 25, 80);
    content.pointerShown = true;
    content.pointerRow = 4;
    content.pointerColumn = 12;
    const std::string bytes = render(picture, content);
    EXPECT_EQ(bytes.find("8;5;"), std::string::npos);
    TerminalModel model(25, 80, ModelCharset::utf8);
    model.feed(bytes);
    EXPECT_EQ(problemsOf(model), "");
    for (int row = 0; row < 25; ++row) {
        for (int column = 0; column < 80; ++column) {
            ASSERT_EQ(model.at(row, column).foreground, -1);
            ASSERT_EQ(model.at(row, column).background, -1);
        }
    }
    EXPECT_TRUE(model.at(3, 9).reverse) << "cyan window: dark on light";
    EXPECT_FALSE(model.at(11, 12).reverse) << "on black: light on dark";
    EXPECT_EQ(model.at(1, 0).glyph, U' ') << "black blocks on black are not seen";
    EXPECT_FALSE(model.at(4, 12).reverse) << "the pointer's cell";
    content.pointerRow = 1;
    model.feed(render(picture, content));
    EXPECT_TRUE(model.at(1, 12).reverse) << "the pointer on the desktop";
    EXPECT_TRUE(model.at(4, 12).reverse) << "the cell it left";
}

// vt100: padding is not sent, the line-drawing set comes by SO and SI, and
// without colours the picture is monochrome as with NO_COLOR.
TEST(TerminalPicture, Vt100PaddingAndShiftOut) {
    const VideoMemory video = testScreen();
    TerminalPicture picture;
    picture.configure(vt100(), asciiOnly(), true, terminfoParameters);
    const std::string bytes = render(picture, contentOf(video, 24, 80));
    EXPECT_EQ(bytes.find("$<"), std::string::npos);
    TerminalModel model(24, 80, ModelCharset::ascii);
    model.feed(bytes);
    EXPECT_EQ(problemsOf(model), "");
    EXPECT_EQ(model.text(3, 9, 3), U"┌──");
    EXPECT_TRUE(model.at(3, 9).reverse);
    EXPECT_EQ(model.text(4, 10, 5), U" [OK]");
    EXPECT_FALSE(model.inLineDrawing()) << "the plain character set at the end";
}

TEST(TerminalPicture, BottomRightCellOfAnAutoWrapTerminalIsNotWritten) {
    const VideoMemory video = testScreen();
    for (const bool glitch : {false, true}) {
        TerminalCapabilities capabilities = xterm256();
        capabilities.eatNewlineGlitch = glitch;
        TerminalPicture picture;
        picture.configure(capabilities, utf8(), true, terminfoParameters);
        TerminalModel model(25, 80, ModelCharset::utf8, true, glitch);
        model.feed(render(picture, contentOf(video, 25, 80)));
        EXPECT_EQ(model.scrolls(), 0) << glitch;
        EXPECT_EQ(model.text(24, 70, 10), glitch ? U"row 25 end" : U"row 25 en ") << glitch;
    }
}

// Smaller than 80 x 24: the notice, wrapped to the width, with the size
// needed and the size now, drawn anew at each size.
TEST(TerminalPicture, SmallTerminalNoticeWrapsAndFollowsResizes) {
    const VideoMemory video = testScreen();
    TerminalPicture picture;
    picture.configure(xterm256(), utf8(), true, terminfoParameters);
    struct Size {
        int rows, columns;
        const char* now;
    };
    for (const Size size : {Size{20, 60, "60 x 20"}, Size{10, 30, "30 x 10"},
                            Size{23, 80, "80 x 23"}, Size{4, 12, "12 x 4"}}) {
        TerminalModel model(size.rows, size.columns, ModelCharset::utf8);
        model.feed(render(picture, contentOf(video, size.rows, size.columns)));
        EXPECT_EQ(problemsOf(model), "");
        std::string shown;
        for (int row = 0; row < size.rows; ++row) {
            shown += model.line(row) + " ";
        }
        EXPECT_NE(shown.find(size.now), std::string::npos) << shown;
        EXPECT_NE(shown.find("80 x 24"), std::string::npos) << shown;
        const auto lines = TerminalPicture::smallTerminalNotice(size.rows, size.columns);
        EXPECT_LE(static_cast<int>(lines.size()), size.rows) << size.now;
        for (const std::string& line : lines) {
            EXPECT_LE(static_cast<int>(line.size()), size.columns) << line;
        }
    }
    EXPECT_EQ(TerminalPicture::smallTerminalNotice(20, 60),
              (std::vector<std::string>{
                  "Terminal too small (60 x 20): please enlarge it to at least", "80 x 24."}));
    // Tiny: what fits, cut to the width.
    const auto tiny = TerminalPicture::smallTerminalNotice(2, 5);
    EXPECT_EQ(tiny.size(), 2u);
    EXPECT_EQ(tiny[0], "Need");
    // Large enough again: the picture, whole.
    TerminalModel model(25, 80, ModelCharset::utf8);
    model.feed(render(picture, contentOf(video, 25, 80)));
    EXPECT_EQ(model.text(24, 70, 10), U"row 25 end");
}

TEST(TerminalPicture, HintsBesideAndOverThePicture) {
    const VideoMemory video = testScreen();
    TerminalPicture picture;
    picture.configure(xterm256(), utf8(), true, terminfoParameters);
    TerminalModel model(30, 100, ModelCharset::utf8);
    PictureContent content = contentOf(video, 30, 100);
    content.hint = MouseKeys::offHint;
    content.hintAttribute = -1;
    model.feed(render(picture, content));
    // Below the picture (rows 2 to 26), right-aligned with it (columns 10 to 89).
    EXPECT_EQ(model.text(27, 69, 21), U"F12: keyboard pointer");
    EXPECT_EQ(model.at(27, 69).foreground, -1) << "in the terminal's own colours";
    content.hint = MouseKeys::hint;
    content.hintAttribute = MouseKeys::hintAttribute;
    content.hintOverlay = true;
    model.feed(render(picture, content));
    EXPECT_EQ(model.text(27, 69, 21), U" MOUSE KEYS (F12 off)");
    EXPECT_EQ(model.at(27, 70).foreground, 227);
    EXPECT_EQ(model.at(27, 70).background, 19);
    content.hint = "";
    model.feed(render(picture, content));
    EXPECT_EQ(model.line(27), "");

    // No room beside the picture: the mouse-keys hint covers the end of the
    // bottom row; the other one is not shown.
    TerminalModel exact(25, 80, ModelCharset::utf8);
    content = contentOf(video, 25, 80);
    content.hint = MouseKeys::offHint;
    content.hintAttribute = -1;
    exact.feed(render(picture, content));
    EXPECT_EQ(exact.text(24, 70, 10), U"row 25 end");
    content.hint = MouseKeys::hint;
    content.hintAttribute = MouseKeys::hintAttribute;
    content.hintOverlay = true;
    exact.feed(render(picture, content));
    EXPECT_EQ(exact.text(24, 60, 20), U"MOUSE KEYS (F12 off)");
}

// Changes made at random, rendered one after the other, end on the terminal
// exactly as one full render of the last state does, in every character set,
// colour depth and kind of right margin, with the cursor on the pointer's
// cell whenever it is asked for. A quarter of the changes fall on the last
// columns, where an 80-column terminal wraps.
TEST(TerminalPicture, IncrementalRendersMatchAFullRender) {
    struct Mode {
        const char* name;
        TerminalCapabilities capabilities;
        TextEncoding encoding;
        bool colors;
        ModelCharset charset;
        int rows = 27, columns = 82;
    };
    TerminalCapabilities wrapAtOnce = xterm256();  // am without xenl
    wrapAtOnce.eatNewlineGlitch = false;
    TerminalCapabilities noMargins = xterm256();
    noMargins.autoMargins = false;
    noMargins.eatNewlineGlitch = false;
    const Mode modes[] = {
        {"utf8", xterm256(), utf8(), true, ModelCharset::utf8},
        {"ascii", xterm256(), asciiOnly(), true, ModelCharset::ascii},
        {"latin1 no colour", xterm256(), latin1(), false, ModelCharset::latin1},
        {"vt100", vt100(), asciiOnly(), true, ModelCharset::ascii},
        {"8 colours", xterm8(), utf8(), true, ModelCharset::utf8},
        {"80 x 25, xenl", xterm256(), utf8(), true, ModelCharset::utf8, 25, 80},
        {"80 x 25, wrap at once", wrapAtOnce, utf8(), true, ModelCharset::utf8, 25, 80},
        {"80 x 25, no margins", noMargins, utf8(), true, ModelCharset::utf8, 25, 80},
        {"80 x 25, vt100", vt100(), asciiOnly(), true, ModelCharset::ascii, 25, 80},
    };
    for (const Mode& mode : modes) {
        const bool margins = mode.capabilities.autoMargins;
        const bool glitch = mode.capabilities.eatNewlineGlitch;
        const ScreenPlacement placement = placeScreen(mode.rows, mode.columns);
        std::mt19937 random(20240611);
        VideoMemory video = testScreen();
        TerminalPicture picture;
        picture.configure(mode.capabilities, mode.encoding, mode.colors, terminfoParameters);
        TerminalModel model(mode.rows, mode.columns, mode.charset, margins, glitch);
        for (int round = 0; round < 150; ++round) {
            for (int change = static_cast<int>(random() % 6); change > 0; --change) {
                video.setColors(static_cast<int>(random() % 16), static_cast<int>(random() % 8));
                std::string text(random() % 4 + 1, ' ');
                for (char& c : text) {
                    c = static_cast<char>(random() % 256);
                }
                const int column = random() % 4 == 0 ? 77 + static_cast<int>(random() % 4)
                                                     : static_cast<int>(random() % 80) + 1;
                video.writeText(static_cast<int>(random() % 25) + 1, column, text);
            }
            PictureContent content = contentOf(video, mode.rows, mode.columns);
            content.pointerShown = random() % 4 != 0;
            content.pointerRow = static_cast<int>(random() % 25);
            content.pointerColumn = static_cast<int>(random() % 80);
            content.cursorOnPointer = random() % 2 == 0;
            if (random() % 3 == 0) {
                content.hint = MouseKeys::hint;
                content.hintAttribute = MouseKeys::hintAttribute;
                content.hintOverlay = true;
            }
            model.feed(render(picture, content));
            TerminalPicture fresh;
            fresh.configure(mode.capabilities, mode.encoding, mode.colors, terminfoParameters);
            TerminalModel whole(mode.rows, mode.columns, mode.charset, margins, glitch);
            whole.feed(render(fresh, content));
            ASSERT_TRUE(model == whole) << mode.name << ", round " << round;
            if (!mode.capabilities.cursorInvisible.empty()) {
                ASSERT_EQ(model.cursorVisible(), content.cursorOnPointer)
                    << mode.name << ", round " << round;
            }
            if (content.cursorOnPointer) {
                const int row = std::min(content.pointerRow, placement.shownRows - 1);
                ASSERT_EQ(model.cursorRow(), placement.originRow + row) << mode.name << round;
                ASSERT_EQ(model.cursorColumn(), placement.originColumn + content.pointerColumn)
                    << mode.name << ", round " << round;
                ASSERT_FALSE(model.wrapPending()) << mode.name << ", round " << round;
            }
        }
        EXPECT_EQ(problemsOf(model), "") << mode.name;
        EXPECT_EQ(model.scrolls(), 0) << mode.name;
    }
}

// What one render sends after another, byte for byte: no move where the
// cursor already stands, the shortest move on a row, a colour alone when
// only it changed, a reset only where bold must go off; a cell in the last
// column of the terminal leaves the cursor unknown, so the next cell is
// addressed.
TEST(TerminalPicture, ChangesSendOnlyWhatDiffers) {
    struct Step {
        const char* name;
        int row, column;  // 1-based DOS cell
        const char* text;
        int foreground, background;
        const char* expected;
    };
    const Step steps[] = {
        {"addressed, both colours", 5, 25, "ab", 12, 3, "\x1b[5;25H\x1b[38;5;203m\x1b[48;5;37mab"},
        {"where the cursor stands", 5, 27, "c", 12, 3, "c"},
        {"foreground alone", 5, 28, "d", 14, 3, "\x1b[38;5;227md"},
        {"background alone", 5, 29, "e", 14, 4, "\x1b[48;5;124me"},
        {"two cells on: written again", 5, 32, "f", 14, 4, "  f"},
        {"far on: column address", 5, 60, "g", 14, 4, "\x1b[60Gg"},
        {"another row", 9, 60, "h", 14, 4, "\x1b[9;60Hh"},
        {"the last column", 6, 80, "i", 14, 4, "\x1b[6;80Hi"},
        {"then the next row's first", 7, 1, "j", 14, 4, "\x1b[7;1Hj"},
    };
    VideoMemory video;
    video.setColors(14, 4);
    video.clear();
    TerminalPicture picture;
    picture.configure(xterm256(), utf8(), true, terminfoParameters);
    TerminalModel model(25, 80, ModelCharset::utf8);
    const PictureContent content = contentOf(video, 25, 80);
    model.feed(render(picture, content));
    for (const Step& step : steps) {
        video.setColors(step.foreground, step.background);
        video.writeText(step.row, step.column, step.text);
        const std::string bytes = render(picture, content);
        EXPECT_EQ(bytes, step.expected) << step.name;
        model.feed(bytes);
        EXPECT_EQ(model.at(step.row - 1, step.column - 1).glyph,
                  static_cast<char32_t>(step.text[0]))
            << step.name;
    }
    EXPECT_EQ(problemsOf(model), "");

    // 8 colours: a bright foreground is bold, which only a reset takes off.
    VideoMemory eight;
    eight.setColors(7, 1);
    eight.clear();
    picture.configure(xterm8(), utf8(), true, terminfoParameters);
    render(picture, contentOf(eight, 25, 80));
    eight.setColors(15, 1);
    eight.writeText(3, 3, "x");
    EXPECT_EQ(render(picture, contentOf(eight, 25, 80)), "\x1b[3;3H\x1b[1mx") << "bold on";
    eight.setColors(7, 1);
    eight.writeText(3, 4, "y");
    EXPECT_EQ(render(picture, contentOf(eight, 25, 80)), "\x1b(B\x1b[m\x1b[37m\x1b[44my")
        << "bold off";

    // Without UTF-8 a frame between two changes is written again only in
    // the line-drawing set.
    picture.configure(xterm256(), asciiOnly(), true, terminfoParameters);
    TerminalModel ascii(25, 80, ModelCharset::ascii);
    eight.setColors(7, 1);
    eight.writeText(4, 4,
                    "a\xC4"
                    "b");
    ascii.feed(render(picture, contentOf(eight, 25, 80)));
    eight.writeText(4, 4, "A");
    eight.writeText(4, 6, "B");
    ascii.feed(render(picture, contentOf(eight, 25, 80)));
    EXPECT_EQ(ascii.text(3, 3, 3), U"A─B");
    EXPECT_EQ(problemsOf(ascii), "");
}

// Mouse keys on: the cursor is shown on the pointer's cell once each render
// is done, follows it at the cost of one move, and is hidden again when they
// are off.
TEST(TerminalPicture, CursorStandsOnThePointerWhileAsked) {
    const VideoMemory video = testScreen();
    TerminalPicture picture, without;
    picture.configure(xterm256(), utf8(), true, terminfoParameters);
    without.configure(xterm256(), utf8(), true, terminfoParameters);
    TerminalModel model(30, 100, ModelCharset::utf8);
    PictureContent content = contentOf(video, 30, 100);
    content.pointerShown = true;
    content.pointerRow = 4;
    content.pointerColumn = 12;
    model.feed(render(picture, content));
    render(without, content);
    EXPECT_FALSE(model.cursorVisible()) << "hidden without mouse keys";
    content.cursorOnPointer = true;
    model.feed(render(picture, content));
    EXPECT_TRUE(model.cursorVisible());
    EXPECT_EQ(model.cursorRow(), 2 + 4);
    EXPECT_EQ(model.cursorColumn(), 10 + 12);
    EXPECT_EQ(render(picture, content), "") << "already there";
    for (const int column : {13, 14, 30, 2}) {
        content.pointerColumn = column;
        const std::string bytes = render(picture, content);
        model.feed(bytes);
        EXPECT_EQ(model.cursorRow(), 2 + 4) << column;
        EXPECT_EQ(model.cursorColumn(), 10 + column) << column;
        EXPECT_TRUE(model.cursorVisible()) << column;
        PictureContent plain = content;
        plain.cursorOnPointer = false;
        EXPECT_LE(bytes.size(), render(without, plain).size() + std::string("\x1b[7;23H").size())
            << column;
    }
    content.pointerShown = false;  // the program hid its pointer: the cell stays the place
    model.feed(render(picture, content));
    EXPECT_EQ(model.cursorColumn(), 10 + 2);
    EXPECT_TRUE(model.cursorVisible());
    content.cursorOnPointer = false;
    model.feed(render(picture, content));
    EXPECT_FALSE(model.cursorVisible());
    EXPECT_EQ(problemsOf(model), "");
}

TEST(TerminalColor, Table) {
    struct Row {
        int dos, colors;
        TerminalColor expected;
    };
    const Row rows[] = {
        // 256 colours: fixed entries near the VGA palette
        {0, 256, {16, false}},
        {1, 256, {19, false}},
        {4, 256, {124, false}},
        {6, 256, {130, false}},
        {7, 256, {248, false}},
        {8, 256, {240, false}},
        {14, 256, {227, false}},
        {15, 256, {231, false}},
        // 16 colours: ANSI order, DOS blue/red and cyan/brown swapped
        {1, 16, {4, false}},
        {3, 16, {6, false}},
        {4, 16, {1, false}},
        {6, 16, {3, false}},
        {9, 16, {12, false}},
        {12, 16, {9, false}},
        {14, 16, {11, false}},
        {15, 16, {15, false}},
        // 8 colours: bold for the bright half
        {1, 8, {4, false}},
        {9, 8, {4, true}},
        {14, 8, {3, true}},
        {7, 8, {7, false}},
        {8, 8, {0, true}},
    };
    for (const Row& row : rows) {
        const TerminalColor got = terminalColor(row.dos, row.colors);
        EXPECT_EQ(got.index, row.expected.index) << row.dos << " on " << row.colors;
        EXPECT_EQ(got.bold, row.expected.bold) << row.dos << " on " << row.colors;
    }
}

}  // namespace
}  // namespace platform
