// The headless front end: the script parser, the text dump of the screen and
// the front end that runs the program in virtual time, carrying out one
// script command after another at the program's device polls.
#include "platform/frontend/headless.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <utility>

#include "platform/dos/cp437.h"
#include "platform/machine/machine.h"

namespace platform {

namespace {

// --- script parser -------------------------------------------------------------

constexpr std::int64_t maxFrames = 10'000'000;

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
                const char d = line[i++];
                if (d == '"') {
                    closed = true;
                    break;
                }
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
            if (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '#') {
                reason = "no blank after a string";
                return false;
            }
        } else {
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

struct KeyName {
    const char* name;
    std::uint8_t code;
    std::uint8_t scanCode;
};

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

// A quoted text in UTF-8 as CP437; false when a character has no CP437 code
// (or is NUL, which the keyboard cannot send and the screen does not show).
bool toCp437(const std::string& utf8, std::string& cp437) {
    bool complete = true;
    cp437 = utf8ToCp437(utf8, &complete);
    return complete && cp437.find('\0') == std::string::npos;
}

// Parses the words of one line into `command`; false with `reason` on failure.
bool parseCommand(const std::vector<Token>& tokens, ScriptCommand& command, std::string& reason) {
    using Kind = ScriptCommand::Kind;
    const Token& head = tokens.front();
    const std::string name = head.quoted ? std::string() : head.text;
    const std::size_t arguments = tokens.size() - 1;
    auto expectArguments = [&](std::size_t low, std::size_t high, const char* usage) {
        if (arguments < low || arguments > high) {
            reason = std::string("usage: ") + usage;
            return false;
        }
        return true;
    };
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
        if (!count || *count > maxFrames) {
            reason = "frames needs a count of 0 to " + std::to_string(maxFrames);
            return false;
        }
        command.count = *count;
        return true;
    }
    if (name == "dump") {
        command.kind = Kind::dump;
        if (!expectArguments(1, 1, "dump FILE") || tokens[1].text.empty()) {
            reason = "usage: dump FILE";
            return false;
        }
        command.text = tokens[1].text;
        return true;
    }
    reason = "unknown command '" + head.text + "'";
    return false;
}

// --- screen --------------------------------------------------------------------

// The characters of one row of page 0 as CP437, NUL shown as a blank.
std::string rowCharacters(const Machine& machine, int row) {
    std::string text;
    text.reserve(screenColumns);
    for (int column = 1; column <= screenColumns; ++column) {
        const std::uint8_t c = machine.video.cell(row, column).character;
        text += static_cast<char>(c == 0 ? 0x20 : c);
    }
    return text;
}

// Whether `text` shows on a row of page 0. `seen` holds the page's cells as
// they were at the previous search of the same text, which found nothing,
// or is empty: only rows whose cells differ from it are searched, and it
// becomes the current page. A wait searches the page after every change, and
// during an installation each change touches a few rows.
bool pageShows(const Machine& machine, const std::string& text, std::string& seen) {
    const Page& page = machine.video.page(0);
    constexpr std::size_t rowBytes = screenColumns * sizeof(Cell);
    const bool everyRow = seen.size() != page.size() * sizeof(Cell);
    if (everyRow) {
        seen.assign(page.size() * sizeof(Cell), '\0');
    }
    for (int row = 0; row < screenRows; ++row) {
        const Cell* cells = page.data() + row * screenColumns;
        char* before = seen.data() + static_cast<std::size_t>(row) * rowBytes;
        if (!everyRow && std::memcmp(cells, before, rowBytes) == 0) {
            continue;
        }
        std::memcpy(before, cells, rowBytes);
        std::array<char, screenColumns> characters{};
        for (int column = 0; column < screenColumns; ++column) {
            const std::uint8_t c = cells[column].character;
            characters[static_cast<std::size_t>(column)] = static_cast<char>(c == 0 ? 0x20 : c);
        }
        if (std::string_view(characters.data(), characters.size()).find(text) !=
            std::string_view::npos) {
            return true;
        }
    }
    return false;
}

// --- SVG picture -------------------------------------------------------------------

constexpr int cellWidthPx = 9;
constexpr int cellHeightPx = 16;
// Where a cell's text sits: the baseline below the cell's top edge.
constexpr int baselinePx = 13;

// The 16 colours of the VGA text-mode palette.
constexpr std::array<const char*, 16> vgaColours = {
    "#000000", "#0000AA", "#00AA00", "#00AAAA", "#AA0000", "#AA00AA", "#AA5500", "#AAAAAA",
    "#555555", "#5555FF", "#55FF55", "#55FFFF", "#FF5555", "#FF55FF", "#FFFF55", "#FFFFFF",
};

// How a cell is drawn: as a glyph, or as a block of its foreground colour
// over the whole cell, its upper or its lower half. Fonts draw the block
// characters with gaps or at the wrong height; rectangles line up.
enum class CellShape { glyph, fullBlock, upperHalf, lowerHalf };

CellShape shapeOf(std::uint8_t character) {
    switch (character) {
        case 0xDB:
            return CellShape::fullBlock;
        case 0xDF:
            return CellShape::upperHalf;
        case 0xDC:
            return CellShape::lowerHalf;
        default:
            return CellShape::glyph;
    }
}

// One row as it shows: the characters and the attributes, the pointer's cell
// inverted and the blink bit dropped (the screen shows 8 backgrounds).
struct ShownRow {
    std::array<std::uint8_t, screenColumns> character{};
    std::array<std::uint8_t, screenColumns> attribute{};

    int foreground(int column) const { return attribute[static_cast<std::size_t>(column)] & 15; }
    int background(int column) const { return attribute[static_cast<std::size_t>(column)] >> 4; }
    CellShape shape(int column) const {
        return shapeOf(character[static_cast<std::size_t>(column)]);
    }
    // The colour that fills the whole cell below any glyph or half block.
    int fill(int column) const {
        return shape(column) == CellShape::fullBlock ? foreground(column) : background(column);
    }
    // Whether the cell needs a glyph of the text layer.
    bool hasGlyph(int column) const {
        const std::uint8_t c = character[static_cast<std::size_t>(column)];
        return c != 0x00 && c != 0x20 && shape(column) == CellShape::glyph;
    }
};

ShownRow shownRow(const Page& page, int row, int pointerRow, int pointerColumn,
                  bool pointerVisible) {
    ShownRow shown;
    for (int column = 0; column < screenColumns; ++column) {
        const Cell& cell = page[static_cast<std::size_t>(row * screenColumns + column)];
        std::uint8_t attribute = static_cast<std::uint8_t>(cell.attribute & 0x7F);
        if (pointerVisible && row == pointerRow && column == pointerColumn) {
            attribute ^= 0x77;  // the text-mode pointer inverts its cell
        }
        shown.character[static_cast<std::size_t>(column)] = cell.character;
        shown.attribute[static_cast<std::size_t>(column)] = attribute;
    }
    return shown;
}

void appendRect(std::string& svg, int x, int y, int width, int height, int colour) {
    svg += "<rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" width=\"" +
           std::to_string(width) + "\" height=\"" + std::to_string(height) + "\" fill=\"" +
           vgaColours[static_cast<std::size_t>(colour)] + "\"/>\n";
}

// Appends one character as XML text: UTF-8, with & < > escaped.
void appendXmlCharacter(std::string& svg, std::uint8_t character) {
    const char32_t unicode = cp437ToUnicode(character);
    switch (unicode) {
        case U'&':
            svg += "&amp;";
            break;
        case U'<':
            svg += "&lt;";
            break;
        case U'>':
            svg += "&gt;";
            break;
        default:
            appendUtf8(svg, unicode == 0 ? U' ' : unicode);
            break;
    }
}

// The cell fills: one rectangle of the commonest colour under the whole
// picture, then one per run of equal fill in another colour, then the half
// blocks, one per run of equal shape and colour.
void appendCellFills(std::string& svg, const std::array<ShownRow, screenRows>& rows) {
    std::array<int, 16> uses{};
    for (const ShownRow& shown : rows) {
        for (int column = 0; column < screenColumns; ++column) {
            ++uses[static_cast<std::size_t>(shown.fill(column))];
        }
    }
    int commonest = 0;
    for (int colour = 1; colour < 16; ++colour) {
        if (uses[static_cast<std::size_t>(colour)] > uses[static_cast<std::size_t>(commonest)]) {
            commonest = colour;
        }
    }
    appendRect(svg, 0, 0, screenColumns * cellWidthPx, screenRows * cellHeightPx, commonest);
    for (int row = 0; row < screenRows; ++row) {
        const ShownRow& shown = rows[static_cast<std::size_t>(row)];
        for (int column = 0; column < screenColumns;) {
            const int colour = shown.fill(column);
            int end = column + 1;
            while (end < screenColumns && shown.fill(end) == colour) {
                ++end;
            }
            if (colour != commonest) {
                appendRect(svg, column * cellWidthPx, row * cellHeightPx,
                           (end - column) * cellWidthPx, cellHeightPx, colour);
            }
            column = end;
        }
        for (int column = 0; column < screenColumns;) {
            const CellShape shape = shown.shape(column);
            const int colour = shown.foreground(column);
            int end = column + 1;
            while (end < screenColumns && shown.shape(end) == shape &&
                   shown.foreground(end) == colour) {
                ++end;
            }
            if (shape == CellShape::upperHalf || shape == CellShape::lowerHalf) {
                const int top = row * cellHeightPx + (shape == CellShape::lowerHalf ? 8 : 0);
                appendRect(svg, column * cellWidthPx, top, (end - column) * cellWidthPx,
                           cellHeightPx / 2, colour);
            }
            column = end;
        }
    }
}

// The glyphs: one text element per run of cells with glyphs of one colour
// (blanks between them included), each cell placed at its own x so that the
// glyphs keep to the grid whatever their width in the font.
void appendText(std::string& svg, const std::array<ShownRow, screenRows>& rows) {
    for (int row = 0; row < screenRows; ++row) {
        const ShownRow& shown = rows[static_cast<std::size_t>(row)];
        int column = 0;
        while (column < screenColumns) {
            if (!shown.hasGlyph(column)) {
                ++column;
                continue;
            }
            const int colour = shown.foreground(column);
            int last = column;
            for (int next = column + 1; next < screenColumns; ++next) {
                if (shown.hasGlyph(next)) {
                    if (shown.foreground(next) != colour) {
                        break;
                    }
                    last = next;
                }
            }
            svg += "<text x=\"";
            for (int cell = column; cell <= last; ++cell) {
                if (cell != column) {
                    svg += ' ';
                }
                svg += std::to_string(cell * cellWidthPx);
            }
            svg += "\" y=\"" + std::to_string(row * cellHeightPx + baselinePx) + "\" fill=\"" +
                   vgaColours[static_cast<std::size_t>(colour)] + "\">";
            for (int cell = column; cell <= last; ++cell) {
                // Blocks inside a run are drawn as rectangles: a blank here.
                const std::uint8_t c = shown.hasGlyph(cell)
                                           ? shown.character[static_cast<std::size_t>(cell)]
                                           : std::uint8_t{0x20};
                appendXmlCharacter(svg, c);
            }
            svg += "</text>\n";
            column = last + 1;
        }
    }
}

bool endsWithSvg(const std::string& fileName) {
    return fileName.size() >= 4 && asciiLower(fileName.substr(fileName.size() - 4)) == ".svg";
}

}  // namespace

bool parseScript(std::string_view text, Script& script, std::string& error) {
    Script result;
    int lineNumber = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        std::vector<Token> tokens;
        std::string reason;
        if (!tokenize(line, tokens, reason)) {
            error = "line " + std::to_string(lineNumber) + ": " + reason;
            return false;
        }
        if (tokens.empty()) {
            continue;
        }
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

std::string dumpScreen(const Machine& machine) {
    std::string dump;
    for (int row = 1; row <= screenRows; ++row) {
        dump += cp437ToUtf8(rowCharacters(machine, row));
        dump += '\n';
    }
    static constexpr char hexDigits[] = "0123456789ABCDEF";
    for (int row = 1; row <= screenRows; ++row) {
        for (int column = 1; column <= screenColumns; ++column) {
            const std::uint8_t attribute = machine.video.cell(row, column).attribute;
            dump += hexDigits[attribute >> 4];
            dump += hexDigits[attribute & 15];
        }
        dump += '\n';
    }
    dump += "pointer " + std::to_string(machine.mouse.pointerRow() + 1) + " " +
            std::to_string(machine.mouse.pointerColumn() + 1) + " " +
            (machine.mouse.pointerVisible() ? "visible" : "hidden") + "\n";
    return dump;
}

std::string screenSvg(const Page& page, int pointerRow, int pointerColumn, bool pointerVisible) {
    std::array<ShownRow, screenRows> rows{};
    for (int row = 0; row < screenRows; ++row) {
        rows[static_cast<std::size_t>(row)] =
            shownRow(page, row, pointerRow, pointerColumn, pointerVisible);
    }
    const int widthPx = screenColumns * cellWidthPx;
    const int heightPx = screenRows * cellHeightPx;
    std::string svg;
    svg.reserve(32 * 1024);
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(widthPx) +
           "\" height=\"" + std::to_string(heightPx) + "\" viewBox=\"0 0 " +
           std::to_string(widthPx) + " " + std::to_string(heightPx) + "\">\n";
    svg += "<g shape-rendering=\"crispEdges\">\n";
    appendCellFills(svg, rows);
    svg += "</g>\n";
    svg +=
        "<g font-family=\"DejaVu Sans Mono, monospace\" font-size=\"15\" "
        "xml:space=\"preserve\">\n";
    appendText(svg, rows);
    svg += "</g>\n</svg>\n";
    return svg;
}

std::string dumpScreenSvg(const Machine& machine) {
    return screenSvg(machine.video.page(0), machine.mouse.pointerRow(),
                     machine.mouse.pointerColumn(), machine.mouse.pointerVisible());
}

// --- front end -------------------------------------------------------------------

HeadlessFrontEnd::HeadlessFrontEnd(Script script) : script_(std::move(script)) {}

void HeadlessFrontEnd::setOnEnd(void (*onEnd)(int, void*), void* context) {
    onEnd_ = onEnd;
    onEndContext_ = context;
}

void HeadlessFrontEnd::waitUntil(std::uint64_t time) {
    if (time > now_) {
        now_ = time;
    }
    step();
}

void HeadlessFrontEnd::poll(PollKind kind) {
    if (kind != PollKind::other) {
        advance(pollCostNs);
    }
    // The common case during long work: a `wait` whose page has not changed
    // since it was last searched and that has not timed out. A step would
    // find nothing to do; the program polls several times per unpacked byte.
    if (machine_ != nullptr && !stepping_ && pendingKeys_.empty() && commandActive_ &&
        pageChecked_ && next_ < script_.commands.size() &&
        script_.commands[next_].kind == ScriptCommand::Kind::wait &&
        checkedVersion_ == machine_->video.version() && now_ - commandStarted_ < timeoutNs) {
        return;
    }
    step();
}

void HeadlessFrontEnd::advance(std::uint64_t nanoseconds) {
    now_ += nanoseconds;
}

bool HeadlessFrontEnd::scriptDone() const {
    return next_ >= script_.commands.size() && !pendingRelease_;
}

void HeadlessFrontEnd::endProgram(int status) {
    if (machine_ != nullptr) {
        machine_->files.closeAll();  // no buffered byte is lost at the end
    }
    int finalStatus = status;
    // Only letting time pass may be left undone: everything else the script
    // still held was an outcome it expected and never saw.
    std::size_t open = next_;
    if (pendingRelease_ && machine_ != nullptr && machine_->mouse.readCount() > releaseAfterRead_) {
        ++open;  // the click's press was read: it is done
    }
    while (open < script_.commands.size() &&
           script_.commands[open].kind == ScriptCommand::Kind::frames) {
        ++open;
    }
    if (open < script_.commands.size()) {
        std::fprintf(stderr,
                     "%s: script line %d: the program ended (status %d) before this command\n",
                     programName_.c_str(), script_.commands[open].line, status);
        finalStatus = 3;
    }
    if (onEnd_ != nullptr) {
        auto callback = std::exchange(onEnd_, nullptr);
        callback(finalStatus, onEndContext_);
    }
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(finalStatus);
}

void HeadlessFrontEnd::failScript(int line, const std::string& reason) {
    std::fprintf(stderr, "%s: script line %d: %s\n", programName_.c_str(), line, reason.c_str());
    if (machine_ != nullptr) {
        machine_->files.closeAll();
    }
    script_.commands.clear();  // nothing left to report at the end
    next_ = 0;
    pendingRelease_ = false;
    if (onEnd_ != nullptr) {
        auto callback = std::exchange(onEnd_, nullptr);
        callback(3, onEndContext_);
    }
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(3);
}

void HeadlessFrontEnd::feedKeys() {
    while (!pendingKeys_.empty() && !machine_->keyboard.full()) {
        machine_->keyboard.push(pendingKeys_.front());
        pendingKeys_.pop_front();
    }
}

void HeadlessFrontEnd::step() {
    if (machine_ == nullptr || stepping_) {
        return;
    }
    stepping_ = true;
    using Kind = ScriptCommand::Kind;
    MouseDriver& mouse = machine_->mouse;
    feedKeys();
    while (true) {
        if (next_ >= script_.commands.size()) {
            if (!scriptDone_) {
                scriptDone_ = true;
                scriptDoneAt_ = now_;
            }
            if (now_ - scriptDoneAt_ >= timeoutNs) {
                const int lastLine = script_.commands.empty() ? 0 : script_.commands.back().line;
                failScript(lastLine, "the program did not end within 600 seconds after the script");
            }
            break;
        }
        const ScriptCommand& command = script_.commands[next_];
        const bool starting = !commandActive_;
        if (starting) {
            commandActive_ = true;
            commandStarted_ = now_;
        }
        const bool timedOut = now_ - commandStarted_ >= timeoutNs;
        bool done = true;
        switch (command.kind) {
            case Kind::wait:
                if (starting) {
                    pageChecked_ = false;
                    checkedCells_.clear();
                }
                if (pageChecked_ && checkedVersion_ == machine_->video.version()) {
                    done = false;
                } else {
                    pageChecked_ = true;
                    checkedVersion_ = machine_->video.version();
                    done = pageShows(*machine_, command.text, checkedCells_);
                }
                if (!done) {
                    if (timedOut) {
                        failScript(command.line, "\"" + cp437ToUtf8(command.text) +
                                                     "\" did not appear within 600 seconds");
                    }
                    done = false;
                }
                break;
            case Kind::click:
                if (starting) {
                    mouse.moveToCell(command.row - 1, command.column - 1);
                    mouse.setButtons(command.buttons);
                    releaseAfterRead_ = mouse.readCount();
                    pendingRelease_ = true;
                }
                if (mouse.readCount() > releaseAfterRead_) {
                    mouse.setButtons(0);
                    pendingRelease_ = false;
                } else {
                    if (timedOut) {
                        failScript(command.line,
                                   "the program did not read the mouse within 600 seconds");
                    }
                    done = false;
                }
                break;
            case Kind::move:
                mouse.moveToCell(command.row - 1, command.column - 1);
                break;
            case Kind::press:
                mouse.setButtons(command.buttons);
                break;
            case Kind::release:
                mouse.setButtons(0);
                break;
            case Kind::key:
                pendingKeys_.push_back(Key{command.code, command.scanCode});
                break;
            case Kind::type:
                for (const char c : command.text) {
                    pendingKeys_.push_back(Key{static_cast<std::uint8_t>(c), 0});
                }
                break;
            case Kind::frames:
                if (starting) {
                    framesUntil_ =
                        now_ + FrameTiming::frameStart(static_cast<std::uint64_t>(command.count));
                }
                done = now_ >= framesUntil_;
                break;
            case Kind::dump: {
                std::ofstream out(command.text, std::ios::binary | std::ios::trunc);
                out << (endsWithSvg(command.text) ? dumpScreenSvg(*machine_)
                                                  : dumpScreen(*machine_));
                out.close();
                if (!out) {
                    failScript(command.line, "cannot write the dump to " + command.text);
                }
                break;
            }
        }
        if (!done) {
            break;
        }
        ++next_;
        commandActive_ = false;
        feedKeys();
    }
    stepping_ = false;
}

}  // namespace platform
