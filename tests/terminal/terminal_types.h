// The terminal types the picture is tested on and measured for: the terminfo
// strings of their entries, with the locale's character set and whether
// colours are wanted (NO_COLOR), and how the terminal model takes its text.
#pragma once

#include <string>
#include <vector>

#include "platform/frontend/terminal_render.h"
#include "tests/terminal/terminal_model.h"

namespace platform::testterminals {

// xterm-256color's strings, as its terminfo entry has them.
inline TerminalCapabilities xterm256() {
    TerminalCapabilities c;
    c.cursorAddress = "\x1b[%i%p1%d;%p2%dH";
    c.columnAddress = "\x1b[%i%p1%dG";
    c.cursorRight = "\x1b[%p1%dC";
    c.cursorLeft = "\x08";
    c.clearScreen = "\x1b[H\x1b[2J";
    c.exitAttributes = "\x1b(B\x1b[m";
    c.bold = "\x1b[1m";
    c.reverse = "\x1b[7m";
    c.setForeground = "\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m";
    c.setBackground = "\x1b[%?%p1%{8}%<%t4%p1%d%e%p1%{16}%<%t10%p1%{8}%-%d%e48;5;%p1%d%;m";
    c.enterLineDrawing = "\x1b(0";
    c.exitLineDrawing = "\x1b(B";
    c.lineDrawingChars = "``aaffggiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~";
    c.cursorInvisible = "\x1b[?25l";
    c.cursorNormal = "\x1b[?12l\x1b[?25h";
    c.colors = 256;
    c.autoMargins = true;
    c.eatNewlineGlitch = true;
    return c;
}

// xterm-16color: the same strings, 16 colours.
inline TerminalCapabilities xterm16() {
    TerminalCapabilities c = xterm256();
    c.setForeground = "\x1b[%?%p1%{8}%<%t3%p1%d%e9%p1%{8}%-%d%;m";
    c.setBackground = "\x1b[%?%p1%{8}%<%t4%p1%d%e10%p1%{8}%-%d%;m";
    c.colors = 16;
    return c;
}

// xterm: 8 colours, bold for the bright foregrounds.
inline TerminalCapabilities xterm8() {
    TerminalCapabilities c = xterm256();
    c.setForeground = "\x1b[3%p1%dm";
    c.setBackground = "\x1b[4%p1%dm";
    c.colors = 8;
    return c;
}

// vt100's: no colours, padding, the line-drawing set by SO and SI, no
// column address and no cursor visibility.
inline TerminalCapabilities vt100() {
    TerminalCapabilities c;
    c.cursorAddress = "\x1b[%i%p1%d;%p2%dH$<5>";
    c.cursorRight = "\x1b[%p1%dC";
    c.cursorLeft = "\x08";
    c.clearScreen = "\x1b[H\x1b[J$<50>";
    c.exitAttributes = "\x1b[m\x0f$<2>";
    c.bold = "\x1b[1m$<2>";
    c.reverse = "\x1b[7m$<2>";
    c.enterLineDrawing = "\x0e";
    c.exitLineDrawing = "\x0f";
    c.lineDrawingChars = "``aaffggjjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~";
    c.colors = -1;
    c.autoMargins = true;
    c.eatNewlineGlitch = true;
    return c;
}

inline TextEncoding utf8() {
    return TextEncoding{};
}
inline TextEncoding asciiOnly() {
    TextEncoding encoding;
    encoding.utf8 = false;
    return encoding;
}
inline TextEncoding latin1() {
    TextEncoding encoding;
    encoding.utf8 = false;
    encoding.localeByte = [](char32_t c) { return c <= 0xFF ? static_cast<int>(c) : -1; };
    return encoding;
}

struct TerminalType {
    std::string name;
    TerminalCapabilities capabilities;
    TextEncoding encoding;
    bool colors = true;  // false: NO_COLOR
    testmodel::ModelCharset charset = testmodel::ModelCharset::utf8;
};

// Every colour depth (256, 16, 8, none by NO_COLOR and by the entry) and
// every kind of character set (UTF-8, Latin-1, ASCII with line drawing).
inline std::vector<TerminalType> terminalTypes() {
    using testmodel::ModelCharset;
    return {
        {"xterm-256color", xterm256(), utf8(), true, ModelCharset::utf8},
        {"xterm-16color", xterm16(), utf8(), true, ModelCharset::utf8},
        {"xterm", xterm8(), utf8(), true, ModelCharset::utf8},
        {"xterm-256color NO_COLOR", xterm256(), utf8(), false, ModelCharset::utf8},
        {"xterm-256color Latin-1", xterm256(), latin1(), true, ModelCharset::latin1},
        {"xterm LANG=C", xterm8(), asciiOnly(), true, ModelCharset::ascii},
        {"vt100 LANG=C", vt100(), asciiOnly(), true, ModelCharset::ascii},
    };
}

}  // namespace platform::testterminals
