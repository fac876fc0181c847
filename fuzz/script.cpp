// libFuzzer target for the headless script parser: each input is a script.
// Accepted scripts must hold only commands the front end can carry out; they
// are then run for a bounded number of device polls, and every wait text is
// checked to be found on a screen that shows it, and to be written back from
// that screen's dump as the same text.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/dos/cp437.h"
#include "platform/frontend/headless.h"
#include "platform/machine/machine.h"

namespace {

namespace fs = std::filesystem;
using platform::ScriptCommand;
using Kind = ScriptCommand::Kind;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "script invariant broken: %s\n", what);
    std::abort();
}

// A scratch folder: the machine's current folder and the place of every dump.
const std::string& scratch() {
    // Never destroyed: the exit handler that removes it runs after the
    // destructors of statics made later than its registration.
    static const std::string* made = [] {
        char pattern[] = "/tmp/vfscrXXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            std::abort();
        }
        std::atexit([] { fs::remove_all(scratch()); });
        return new std::string(pattern);
    }();
    return *made;
}

std::size_t lineCount(std::string_view text) {
    std::size_t lines = 0;
    for (const char c : text) {
        lines += c == '\n' ? 1 : 0;
    }
    return lines + (text.empty() || text.back() == '\n' ? 0 : 1);
}

void checkRejection(std::string_view text, const platform::Script& untouched,
                    const std::string& error) {
    if (untouched.commands.size() != 1) {
        fail("a rejected script changed the result");
    }
    // "line N: reason", N a line of the text.
    std::size_t pos = 5;
    std::size_t number = 0;
    if (error.rfind("line ", 0) != 0) {
        fail("an error does not start with 'line N: '");
    }
    while (pos < error.size() && error[pos] >= '0' && error[pos] <= '9') {
        number = number * 10 + static_cast<std::size_t>(error[pos] - '0');
        ++pos;
    }
    if (number < 1 || number > lineCount(text) || error.compare(pos, 2, ": ") != 0 ||
        error.size() <= pos + 2) {
        fail("an error names no line of the script");
    }
}

void checkCommands(const platform::Script& script) {
    int lastLine = 0;
    for (const ScriptCommand& c : script.commands) {
        if (c.line <= lastLine) {
            fail("line numbers do not increase");
        }
        lastLine = c.line;
        switch (c.kind) {
            case Kind::click:
            case Kind::move:
                if (c.row < 1 || c.row > 25 || c.column < 1 || c.column > 80) {
                    fail("a cell off the screen");
                }
                [[fallthrough]];
            case Kind::press:
                if (c.buttons < 1 || c.buttons > 3) {
                    fail("no button");
                }
                break;
            case Kind::wait:
                if (c.text.empty()) {
                    fail("an empty wait");
                }
                [[fallthrough]];
            case Kind::type:
                if (c.text.find('\0') != std::string::npos) {
                    fail("a NUL in a text");
                }
                break;
            case Kind::frames:
                if (c.count < 0 || c.count > 10'000'000) {
                    fail("a frame count out of range");
                }
                break;
            case Kind::key:
                if (c.code == 0 && c.scanCode == 0) {
                    fail("a key without a code");
                }
                break;
            case Kind::dump:
                if (c.text.empty()) {
                    fail("a dump without a file name");
                }
                break;
            case Kind::date:
                if (c.date.year < 1980 || c.date.year > 2099 || c.date.month < 1 ||
                    c.date.month > 12 || c.date.day < 1 || c.date.day > 31) {
                    fail("a date DOS cannot hold");
                }
                break;
            case Kind::release:
                break;
        }
    }
}

// The UTF-8 text quoted for a script line.
std::string scriptString(std::string_view utf8) {
    std::string result = "\"";
    for (const char c : utf8) {
        if (c == '"' || c == '\\') {
            result += '\\';
        }
        result += c;
    }
    return result + "\"";
}

// A wait text shown on row 1 is found there, the dump shows it, and the
// dump's text written as a wait line parses back to the same CP437 text.
void checkWaitRoundTrip(const std::string& text) {
    if (text.size() > 80) {
        return;  // cannot stand on one row
    }
    platform::Script one;
    ScriptCommand wait;
    wait.kind = Kind::wait;
    wait.line = 1;
    wait.text = text;
    one.commands.push_back(wait);
    platform::HeadlessFrontEnd frontEnd(one);
    platform::Machine machine(platform::DriveTable{}, scratch(), frontEnd);
    frontEnd.attach(machine);
    machine.video().writeText(1, 1, text);
    machine.readKey();
    if (!frontEnd.scriptDone()) {
        fail("a wait does not find its text on the screen");
    }
    const std::string dump = platform::dumpScreen(machine);
    const std::string shown = platform::cp437ToUtf8(text);
    if (dump.compare(0, shown.size(), shown) != 0) {
        fail("the dump does not show the text");
    }
    platform::Script again;
    std::string error;
    if (!platform::parseScript("wait " + scriptString(shown), again, error) ||
        again.commands.size() != 1 || again.commands[0].text != text) {
        fail("the dump's text does not parse back to the same wait");
    }
}

// Carries the script out against a program that reads every device in turn,
// for a bounded number of polls (a wait that never matches just stays).
void run(platform::Script script) {
    for (ScriptCommand& c : script.commands) {
        if (c.kind == Kind::dump) {
            c.text = scratch() + "/DUMP.TXT";
        }
    }
    platform::HeadlessFrontEnd frontEnd(std::move(script));
    platform::Machine machine(platform::DriveTable{}, scratch(), frontEnd);
    frontEnd.attach(machine);
    for (int i = 0; i < 400 && !frontEnd.scriptDone(); ++i) {
        machine.readKey();
        platform::Registers read{3, 0, 0, 0};
        machine.mouseInterrupt(read);
        if (read.cx > 639 || read.dx > 199 || read.bx > 3) {
            fail("a mouse reading off the screen");
        }
        machine.readPort(0x3DA);
        machine.video().writeText((i % 25) + 1, 1, "Zielverzeichnis [JA] [Install]");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    platform::Script script;
    script.commands.emplace_back();  // must stay when the script is rejected
    std::string error;
    if (!platform::parseScript(text, script, error)) {
        checkRejection(text, script, error);
        return 0;
    }
    checkCommands(script);
    for (const ScriptCommand& c : script.commands) {
        if (c.kind == Kind::wait) {
            checkWaitRoundTrip(c.text);
        }
    }
    run(std::move(script));
    return 0;
}
