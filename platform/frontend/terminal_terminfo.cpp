// The terminfo entry through curses: tigetstr, tigetnum and tigetflag for the
// capabilities, tiparm for the parameter strings.
#include "platform/frontend/terminal_terminfo.h"

#define NCURSES_NOMACROS 1
#include <curses.h>

namespace platform {

std::string terminfoString(const char* name) {
    const char* value = ::tigetstr(name);
    if (value == nullptr || value == reinterpret_cast<char*>(-1)) {
        return {};
    }
    return value;
}

std::string terminfoCapability(const char* name) {
    const std::string raw = terminfoString(name);
    return raw.empty() ? raw : withoutPadding(terminfoParameters(raw, 0, 0));
}

TerminalCapabilities terminfoCapabilities() {
    TerminalCapabilities capabilities;
    capabilities.cursorAddress = terminfoString("cup");
    capabilities.columnAddress = terminfoString("hpa");
    capabilities.cursorRight = terminfoString("cuf");
    capabilities.cursorLeft = terminfoString("cub1");
    capabilities.clearScreen = terminfoString("clear");
    if (capabilities.clearScreen.empty()) {
        capabilities.clearScreen = "\x1b[H\x1b[2J";
    }
    capabilities.exitAttributes = terminfoString("sgr0");
    capabilities.bold = terminfoString("bold");
    capabilities.reverse = terminfoString("rev");
    capabilities.setForeground = terminfoString("setaf");
    capabilities.setBackground = terminfoString("setab");
    capabilities.enterLineDrawing = terminfoString("smacs");
    capabilities.exitLineDrawing = terminfoString("rmacs");
    capabilities.lineDrawingChars = terminfoString("acsc");
    capabilities.cursorInvisible = terminfoString("civis");
    capabilities.cursorNormal = terminfoString("cnorm");
    capabilities.colors = ::tigetnum("colors");
    capabilities.autoMargins = ::tigetflag("am") == 1;
    capabilities.eatNewlineGlitch = ::tigetflag("xenl") == 1;
    return capabilities;
}

std::string terminfoParameters(const std::string& format, int first, int second) {
    if (format.empty()) {
        return {};
    }
    // All nine parameters are passed: tiparm reads as many as the string
    // names, and an entry may name more than the picture means to give.
    const char* expanded = ::tiparm(format.c_str(), first, second, 0, 0, 0, 0, 0, 0, 0);
    return expanded != nullptr ? expanded : std::string();
}

}  // namespace platform
