// The headless script parser: words and quoted strings per line, checked
// into commands with their cells, buttons, keys, texts and counts.
#include "platform/frontend/script.h"

#include <array>
#include <optional>

#include "platform/dos/cp437.h"
#include "platform/machine/devices.h"

namespace platform {

namespace {

// The largest count `frames` takes. The nine-digit cap in parseNumber would still let 999999999
// through, so parseCommand checks this narrower limit separately.
constexpr std::int64_t maxFrames = 10'000'000;

// The text has its quotes removed and escapes resolved, so `quoted` is the only trace of how it
// was written; `key enter` is accepted and `key "enter"` refused on that flag alone. Only a quoted
// token can have empty text.
struct Token {
    std::string text;
    bool quoted = false;
};

// Splits one line into words and quoted strings; a '#' outside a string ends
// the line. Inside a string \" and \\ stand for " and \.
bool tokenize(std::string_view line, std::vector<Token>& tokens, std::string& reason) {
    std::size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (c == ' ' || c == '\t') {
            ++i;
            continue;
        }
        if (c == '#') {
            break;
        }
        Token token;
        if (c == '"') {
            token.quoted = true;
            ++i;
            bool closed = false;
            while (i < line.size()) {
                // The index moves past `d` at once, so `line[i]` in the escape test below is
                // already the character after the backslash.
                const char d = line[i++];
                if (d == '"') {
                    closed = true;
                    break;
                }
                // A backslash before any other character stays as it is: "C:\dir" keeps its
                // backslash. One directly before the closing quote escapes that quote, so "C:\" is
                // reported as unterminated.
                if (d == '\\' && i < line.size() && (line[i] == '"' || line[i] == '\\')) {
                    token.text += line[i++];
                    continue;
                }
                token.text += d;
            }
            if (!closed) {
                reason = "unterminated string";
                return false;
            }
            // `"a"b` is refused instead of being split into two tokens, while a comment may follow
            // the closing quote directly.
            if (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '#') {
                reason = "no blank after a string";
                return false;
            }
        } else {
            // A '#' ends the word even without a blank before it: `dump a#b` gives the file name
            // `a`. The index stays on the delimiter, which the outer loop then skips or treats as
            // the start of a comment.
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '#') {
                if (line[i] == '"') {
                    reason = "quote inside a word";
                    return false;
                }
                token.text += line[i++];
            }
        }
        tokens.push_back(std::move(token));
    }
    return true;
}

// A whole number of at most nine digits.
std::optional<std::int64_t> parseNumber(const Token& token) {
    // With nine digits the value is at most 999999999, so neither the sum below nor the later
    // casts to int can overflow. Leading zeros are accepted but count towards the nine.
    if (token.quoted || token.text.empty() || token.text.size() > 9) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    for (const char c : token.text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

// The result is a bit mask, left 1 and right 2, so both is 1 + 2 = 3. Upper and lower case are
// equal here, but a quoted name is refused.
std::optional<int> parseButtons(const Token& token) {
    const std::string name = asciiLower(token.text);
    if (token.quoted) {
        return std::nullopt;
    }
    if (name == "left") {
        return 1;
    }
    if (name == "right") {
        return 2;
    }
    if (name == "both") {
        return 3;
    }
    return std::nullopt;
}

// Names must be in lower case, because parseCommand lowers the script's word before comparing.
// Keys with `code` 0 are told apart by their scan code alone.
struct KeyName {
    const char* name;
    std::uint8_t code;
    std::uint8_t scanCode;
};

// The size must match the number of entries: with too few, the rest would have null names, which
// the comparison in parseCommand must not meet. F2 to F10 count up from scan::f1; F11 and F12 have
// scan codes of their own.
constexpr std::array<KeyName, 26> keyNames = {{
    {"enter", 0x0D, 0x1C},    {"esc", 0x1B, 0x01},       {"backspace", 0x08, 0x0E},
    {"tab", 0x09, 0x0F},      {"up", 0, scan::up},       {"down", 0, scan::down},
    {"left", 0, scan::left},  {"right", 0, scan::right}, {"home", 0, scan::home},
    {"end", 0, scan::end},    {"pgup", 0, scan::pageUp}, {"pgdn", 0, scan::pageDown},
    {"ins", 0, scan::insert}, {"del", 0, scan::del},     {"f1", 0, scan::f1},
    {"f2", 0, scan::f1 + 1},  {"f3", 0, scan::f1 + 2},   {"f4", 0, scan::f1 + 3},
    {"f5", 0, scan::f1 + 4},  {"f6", 0, scan::f1 + 5},   {"f7", 0, scan::f1 + 6},
    {"f8", 0, scan::f1 + 7},  {"f9", 0, scan::f1 + 8},   {"f10", 0, scan::f1 + 9},
    {"f11", 0, scan::f11},    {"f12", 0, scan::f12},
}};

// A day as YYYY-MM-DD within the years DOS dates can hold (1980 to 2099).
bool parseDate(const Token& token, DosDate& date) {
    const std::string& text = token.text;
    // The length is tested first, so the fixed positions read here and in `number` exist. Months
    // and days need two digits: 1999-1-5 fails.
    if (token.quoted || text.size() != 10 || text[4] != '-' || text[7] != '-') {
        return false;
    }
    // A non-digit gives -1, which the range checks on year, month and day below all reject, so it
    // needs no test of its own.
    const auto number = [&](std::size_t from, std::size_t length) {
        int value = 0;
        for (std::size_t i = from; i < from + length; ++i) {
            if (text[i] < '0' || text[i] > '9') {
                return -1;
            }
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    const int year = number(0, 4);
    const int month = number(5, 2);
    const int day = number(8, 2);
    if (year < 1980 || year > 2099 || month < 1 || month > 12 || day < 1) {
        return false;
    }
    static constexpr std::array<int, 12> monthDays = {31, 28, 31, 30, 31, 30,
                                                      31, 31, 30, 31, 30, 31};
    const bool leap = year % 4 == 0;  // within 1980-2099 every fourth year is one
    // The month has passed its range check, so the index is 0 to 11. For February 2024 this gives
    // 28 + 1 = 29; for 2023 it stays 28 and the 29th is refused.
    const int last = monthDays[static_cast<std::size_t>(month - 1)] + (month == 2 && leap ? 1 : 0);
    if (day > last) {
        return false;
    }
    date = DosDate{month, day, year};
    return true;
}

// A quoted text in UTF-8 as CP437; false when a character has no CP437 code
// (or is NUL, which the keyboard cannot send and the screen does not show).
bool toCp437(const std::string& utf8, std::string& cp437) {
    // `cp437` is overwritten even when the result is false, so a caller must go by the return
    // value.
    bool complete = true;
    cp437 = utf8ToCp437(utf8, &complete);
    return complete && cp437.find('\0') == std::string::npos;
}

// Parses the words of one line into `command`; false with `reason` on failure.
bool parseCommand(const std::vector<Token>& tokens, ScriptCommand& command, std::string& reason) {
    using Kind = ScriptCommand::Kind;
    // Needs at least one token; parseScript skips lines that have none. The subtraction below
    // relies on this too, as the count is unsigned.
    const Token& head = tokens.front();
    // A quoted first word matches no command and ends up in the unknown-command message. Command
    // names are case-sensitive, unlike button and key names.
    const std::string name = head.quoted ? std::string() : head.text;
    const std::size_t arguments = tokens.size() - 1;
    // Has to succeed before the helpers below run, since they index `tokens` without checking its
    // size; the && chains in the commands keep that order.
    auto expectArguments = [&](std::size_t low, std::size_t high, const char* usage) {
        if (arguments < low || arguments > high) {
            reason = std::string("usage: ") + usage;
            return false;
        }
        return true;
    };
    // Row and column stay 1-based in the command and are stored only once both are in range.
    auto parseCell = [&](const char* usage) {
        const auto row = parseNumber(tokens[1]);
        const auto column = parseNumber(tokens[2]);
        if (!row || !column) {
            reason = std::string("usage: ") + usage;
            return false;
        }
        if (*row < 1 || *row > 25) {
            reason = "row must be 1 to 25";
            return false;
        }
        if (*column < 1 || *column > 80) {
            reason = "column must be 1 to 80";
            return false;
        }
        command.row = static_cast<int>(*row);
        command.column = static_cast<int>(*column);
        return true;
    };
    auto parseButtonArgument = [&](const Token& token) {
        const auto buttons = parseButtons(token);
        if (!buttons) {
            reason = "unknown button '" + token.text + "' (left, right or both)";
            return false;
        }
        command.buttons = *buttons;
        return true;
    };
    // The empty-text test is separate because `type ""` is accepted while `wait ""` is an error.
    auto parseText = [&](const char* usage, bool allowEmpty) {
        if (!tokens[1].quoted) {
            reason = std::string("usage: ") + usage;
            return false;
        }
        if (!allowEmpty && tokens[1].text.empty()) {
            reason = "empty text";
            return false;
        }
        if (!toCp437(tokens[1].text, command.text)) {
            reason = "text has characters outside code page 437";
            return false;
        }
        return true;
    };

    if (name == "wait") {
        command.kind = Kind::wait;
        return expectArguments(1, 1, "wait \"TEXT\"") && parseText("wait \"TEXT\"", false);
    }
    if (name == "click") {
        command.kind = Kind::click;
        constexpr const char* usage = "click ROW COL [left|right|both]";
        // Without a third argument the command keeps its default of 1, the left button, and
        // tokens[3] is never touched.
        return expectArguments(2, 3, usage) && parseCell(usage) &&
               (arguments == 2 || parseButtonArgument(tokens[3]));
    }
    if (name == "move") {
        command.kind = Kind::move;
        return expectArguments(2, 2, "move ROW COL") && parseCell("move ROW COL");
    }
    if (name == "press") {
        command.kind = Kind::press;
        return expectArguments(1, 1, "press left|right|both") && parseButtonArgument(tokens[1]);
    }
    if (name == "release") {
        command.kind = Kind::release;
        return expectArguments(0, 0, "release");
    }
    if (name == "key") {
        command.kind = Kind::key;
        if (!expectArguments(1, 1, "key NAME")) {
            return false;
        }
        const std::string key = asciiLower(tokens[1].text);
        for (const KeyName& entry : keyNames) {
            if (!tokens[1].quoted && key == entry.name) {
                command.code = entry.code;
                command.scanCode = entry.scanCode;
                return true;
            }
        }
        reason = "unknown key '" + tokens[1].text + "'";
        return false;
    }
    if (name == "type") {
        command.kind = Kind::type;
        return expectArguments(1, 1, "type \"TEXT\"") && parseText("type \"TEXT\"", true);
    }
    if (name == "frames") {
        command.kind = Kind::frames;
        if (!expectArguments(1, 1, "frames N")) {
            return false;
        }
        const auto count = parseNumber(tokens[1]);
        // A count of ten or more digits has already failed in parseNumber and gets the same
        // message. Zero is accepted.
        if (!count || *count > maxFrames) {
            reason = "frames needs a count of 0 to " + std::to_string(maxFrames);
            return false;
        }
        command.count = *count;
        return true;
    }
    if (name == "dump") {
        command.kind = Kind::dump;
        // An empty name can only come from `dump ""`. Quotes are otherwise optional, and needed
        // only for names with blanks or '#'.
        if (!expectArguments(1, 1, "dump FILE") || tokens[1].text.empty()) {
            reason = "usage: dump FILE";
            return false;
        }
        // The file name is kept byte for byte, without the CP437 conversion that `wait` and `type`
        // texts go through.
        command.text = tokens[1].text;
        return true;
    }
    if (name == "date") {
        command.kind = Kind::date;
        // parseDate gives no reason of its own, so one message covers a wrong argument count, a
        // malformed date and a day that does not exist.
        if (!expectArguments(1, 1, "date YYYY-MM-DD") || !parseDate(tokens[1], command.date)) {
            reason = "usage: date YYYY-MM-DD (a day from 1980-01-01 to 2099-12-31)";
            return false;
        }
        return true;
    }
    reason = "unknown command '" + head.text + "'";
    return false;
}

}  // namespace

bool parseScript(std::string_view text, Script& script, std::string& error) {
    // Commands gather in a local script, so the caller's `script` is unchanged when a line fails.
    // Parsing stops at the first bad line.
    Script result;
    int lineNumber = 0;
    std::size_t start = 0;
    // A final newline adds no extra line, and an empty text succeeds with no commands. For "a\nb"
    // the starts are 0 and 2, then 4, which is past the size of 3.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++lineNumber;
        // Accepts CRLF line ends. The tokenizer treats only space and tab as blanks, so a '\r'
        // left here would join the last word and `release` would be unknown.
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        std::vector<Token> tokens;
        std::string reason;
        if (!tokenize(line, tokens, reason)) {
            error = "line " + std::to_string(lineNumber) + ": " + reason;
            return false;
        }
        // Blank and comment lines give no command but have been counted, so reported numbers match
        // the script as written.
        if (tokens.empty()) {
            continue;
        }
        // A fresh command for each line, so fields a command does not set keep their defaults
        // instead of values from an earlier line.
        ScriptCommand command;
        command.line = lineNumber;
        if (!parseCommand(tokens, command, reason)) {
            error = "line " + std::to_string(lineNumber) + ": " + reason;
            return false;
        }
        result.commands.push_back(std::move(command));
    }
    script = std::move(result);
    return true;
}

}  // namespace platform
