// The headless front end's script language: one command per line, parsed
// into commands that the front end carries out at the program's polls.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine/front_end.h"

namespace platform {

// One script command. Rows and columns are 1-based screen cells.
struct ScriptCommand {
    enum class Kind { wait, click, move, press, release, key, type, frames, dump, date };
    Kind kind = Kind::frames;
    int line = 0;      // line of the script it came from
    std::string text;  // wait: CP437 text; type: CP437 text; dump: file name
                       // (a name ending in ".svg" gets the SVG picture)
    int row = 0, column = 0;
    int buttons = 1;                      // click/press: 1 left, 2 right, 3 both
    std::uint8_t code = 0, scanCode = 0;  // key
    std::int64_t count = 0;               // frames
    DosDate date;                         // date: the day the program is to read
};

struct Script {
    std::vector<ScriptCommand> commands;
};

// Parses a script: one command per line, '#' starts a comment, strings in
// double quotes. On failure returns false with "line N: reason" in `error`.
bool parseScript(std::string_view text, Script& script, std::string& error);

}  // namespace platform
