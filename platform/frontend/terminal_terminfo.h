// The terminal's terminfo entry, read through curses: its string
// capabilities, what the picture needs of it, and curses' tiparm for the
// parameter strings.
#pragma once

#include <string>

#include "platform/frontend/terminal_render.h"

namespace platform {

// A string capability of the terminal whose entry curses has loaded, as the
// entry has it (parameters and padding in it), or "" when the terminal lacks
// it.
std::string terminfoString(const char* name);

// A capability without parameters as the terminal is to receive it (put
// through tiparm, padding removed), or "" when the terminal lacks it.
std::string terminfoCapability(const char* name);

// What the picture needs of the loaded entry.
TerminalCapabilities terminfoCapabilities();

// curses' tiparm with the two parameters the picture uses (the rest 0): the
// TiparmFunction the terminal front end hands the picture. Needs no entry
// loaded. "" when tiparm fails.
std::string terminfoParameters(const std::string& format, int first, int second);

}  // namespace platform
