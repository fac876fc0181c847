// The headless front end: the script parser as a table, the screen dump,
// scripts carried out against a program loop that the test drives itself,
// and its part in the PC's answer whether a run of drawings goes unseen.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "mouse/mouse.h"
#include "platform/frontend/headless.h"
#include "platform/machine/machine.h"
#include "platform/machine/process_end.h"
#include "tests/support/files.h"
#include "tests/support/temp_folder.h"

namespace {

using platform::FrameTiming;
using platform::HeadlessFrontEnd;
using platform::Machine;
using platform::Registers;
using platform::Script;
using platform::ScriptCommand;
using Kind = platform::ScriptCommand::Kind;

// Uses EXPECT because ASSERT can't be used in a function that returns a value. After a failed
// parse the test is marked failed but goes on with whatever the script then holds.
Script parsed(const std::string& text) {
    Script script;
    std::string error;
    EXPECT_TRUE(platform::parseScript(text, script, error)) << error;
    return script;
}

// The status the rig's program gives a failed script (velins gives 3);
// every other end keeps the run's own.
int rigStatus(const platform::ProgramEnd& why) {
    return why.cause == platform::ProgramEnd::Cause::scriptFailed ? 3
                                                                  : platform::plainExitCode(why);
}

// A machine on the headless front end, with no drives mapped, ending through
// an end path whose closing work maps the end as a program would.
struct Rig {
    explicit Rig(const std::string& scriptText)
        : frontEnd(parsed(scriptText)),
          machine(platform::DriveTable{}, testing::TempDir(), frontEnd),
          end("velins", machine.files(), frontEnd, rigStatus) {
        frontEnd.attach(machine);
        frontEnd.setProgramName("velins");
        machine.setEndPath(end);
    }
    // One read of the mouse as the program's routine makes it.
    Registers readMouse() {
        Registers registers{3, 0, 0, 0};
        machine.mouseInterrupt(registers);
        return registers;
    }
    // One frame of the program's retrace wait.
    void waitRetrace() {
        while ((machine.readPort(0x3DA) & 8) == 0) {
        }
        while ((machine.readPort(0x3DA) & 8) != 0) {
        }
    }
    HeadlessFrontEnd frontEnd;
    Machine machine;
    platform::ProcessEnd end;
};

TEST(ParseScript, AcceptsEveryCommand) {
    const Script script = parsed(
        "# a comment line\n"
        "\n"
        "wait \"Zielverzeichnis # not a comment\"   # but this is\r\n"
        "click 25 80\n"
        "click 3 4 right\n"
        "move 1 1\n"
        "press both\n"
        "release\n"
        "key Enter\n"
        "key f12\n"
        "key PgDn\n"
        "type \"Grüße \\\"x\\\"\"\n"
        "frames 0\n"
        "dump out/screen.txt\n"
        "dump \"with blank.txt\"\n");
    const auto& c = script.commands;
    ASSERT_EQ(c.size(), 13u);
    EXPECT_EQ(c[0].kind, Kind::wait);
    EXPECT_EQ(c[0].line, 3);
    EXPECT_EQ(c[0].text, "Zielverzeichnis # not a comment");
    EXPECT_EQ(c[1].kind, Kind::click);
    EXPECT_EQ(c[1].row, 25);
    EXPECT_EQ(c[1].column, 80);
    // Buttons are a bit mask: 1 is left, the default when none is named, 2 is right and 3 is both.
    EXPECT_EQ(c[1].buttons, 1);
    EXPECT_EQ(c[2].buttons, 2);
    EXPECT_EQ(c[3].kind, Kind::move);
    EXPECT_EQ(c[4].kind, Kind::press);
    EXPECT_EQ(c[4].buttons, 3);
    EXPECT_EQ(c[5].kind, Kind::release);
    EXPECT_EQ(c[6].code, 0x0D);
    // F12 has no character, so its code is 0 and the scan code tells it apart, unlike Enter with
    // its plain 0Dh.
    EXPECT_EQ(c[7].code, 0);
    EXPECT_EQ(c[7].scanCode, 0x86);
    EXPECT_EQ(c[8].scanCode, 0x51);
    // The literal is split before the "e" because e is a hex digit and would otherwise be taken
    // into the \xE1 escape.
    EXPECT_EQ(c[9].text,
              "Gr\x81\xE1"
              "e \"x\"");  // CP437: ü 81h, ß E1h
    EXPECT_EQ(c[10].kind, Kind::frames);
    EXPECT_EQ(c[10].count, 0);
    EXPECT_EQ(c[11].text, "out/screen.txt");
    EXPECT_EQ(c[12].text, "with blank.txt");
}

TEST(ParseScript, RejectsBadLinesNamingTheLine) {
    struct Case {
        const char* text;
        const char* error;
    };
    // Messages are compared in full. A count too large for 32 bits gets the same range message as
    // a negative one, and leading blank lines count towards the reported line number.
    const std::vector<Case> cases = {
        {"jump 1 2", "line 1: unknown command 'jump'"},
        {"\n\nwait \"open", "line 3: unterminated string"},
        {"wait Zielverzeichnis", "line 1: usage: wait \"TEXT\""},
        {"wait \"\"", "line 1: empty text"},
        {"wait \"a\"b", "line 1: no blank after a string"},
        {"wait \"a\" \"b\"", "line 1: usage: wait \"TEXT\""},
        {"type \"\xE2\x82\xAC\"", "line 1: text has characters outside code page 437"},
        {"click 26 1", "line 1: row must be 1 to 25"},
        {"click 0 1", "line 1: row must be 1 to 25"},
        {"move 1 81", "line 1: column must be 1 to 80"},
        {"click 1", "line 1: usage: click ROW COL [left|right|both]"},
        {"click one 1", "line 1: usage: click ROW COL [left|right|both]"},
        {"click 1 1 middle", "line 1: unknown button 'middle' (left, right or both)"},
        {"press", "line 1: usage: press left|right|both"},
        {"release now", "line 1: usage: release"},
        {"key Space", "line 1: unknown key 'Space'"},
        {"key F13", "line 1: unknown key 'F13'"},
        {"frames -1", "line 1: frames needs a count of 0 to 10000000"},
        {"frames 99999999999", "line 1: frames needs a count of 0 to 10000000"},
        {"dump", "line 1: usage: dump FILE"},
        {"dump a\"b", "line 1: quote inside a word"},
    };
    for (const Case& c : cases) {
        Script script;
        std::string error;
        EXPECT_FALSE(platform::parseScript(c.text, script, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

TEST(DumpScreen, CharactersAttributesAndPointer) {
    Rig rig("");
    rig.machine.video().setColors(15, 1);
    rig.machine.video().writeText(1, 1, "\xDA\x84 ok");
    rig.machine.video().setColors(14, 4);
    rig.machine.video().writeText(25, 80, "X");
    rig.machine.mouse().moveToCell(24, 79);
    const std::string dump = platform::dumpScreen(rig.machine);

    std::vector<std::string> lines;
    std::istringstream in(dump);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), 51u);
    EXPECT_EQ(lines[0], "┌ä ok" + std::string(75, ' '));
    EXPECT_EQ(lines[24], std::string(79, ' ') + "X");
    EXPECT_EQ(lines[25].substr(0, 12), "1F1F1F1F1F07");
    EXPECT_EQ(lines[25].size(), 160u);
    EXPECT_EQ(lines[49].substr(156), "074E");
    EXPECT_EQ(lines[50], "pointer 25 80 hidden");
    EXPECT_EQ(dump.back(), '\n');

    Registers show{1, 0, 0, 0};
    rig.machine.mouseInterrupt(show);
    EXPECT_NE(platform::dumpScreen(rig.machine).find("pointer 25 80 visible"), std::string::npos);
}

TEST(HeadlessFrontEnd, KeysBeyondTheBufferWaitInOrder) {
    Rig rig("type \"abcdefghijklmnopqrst\"\nkey Up\nkey Enter\n");
    std::string received;
    for (int polls = 0; polls < 100 && received.size() < 23; ++polls) {
        received += rig.machine.readKey();
        EXPECT_LE(rig.machine.keyboard().size(), 15u);
    }
    EXPECT_EQ(received, std::string("abcdefghijklmnopqrst\0\x48\r", 23));
    EXPECT_TRUE(rig.frontEnd.scriptDone());
}

TEST(HeadlessFrontEnd, ClickReleasesOnceThePressWasRead) {
    Rig rig("click 5 10\nclick 25 80 right\n");
    // Other polls do not release the button.
    for (int i = 0; i < 5; ++i) {
        rig.machine.readKey();
        rig.machine.readPort(0x3DA);
    }
    Registers first = rig.readMouse();
    EXPECT_EQ(first, (Registers{3, 1, 72, 32}));
    // The next poll releases the first click; the second one presses only
    // once the program has read the button up.
    EXPECT_EQ(rig.readMouse().bx, 0);
    Registers second = rig.readMouse();
    EXPECT_EQ(second, (Registers{3, 2, 632, 192}));
    EXPECT_FALSE(rig.frontEnd.scriptDone());
    Registers after = rig.readMouse();
    EXPECT_EQ(after.bx, 0);
    EXPECT_TRUE(rig.frontEnd.scriptDone());
}

// When a click ends, by the sequence of polls a program makes between two
// clicks: M reads the mouse (the button it read follows in brackets), K
// polls the keyboard, S the status port, H hides the pointer. The second
// click (right button) presses only once the first one has ended: after a
// reading of the button up, or at a poll of the keyboard or the status port
// after the one that raised the button; hiding the pointer ends nothing.
TEST(HeadlessFrontEnd, ClickEndsOnceTheReleaseWasReadOrTheProgramWentOn) {
    struct Case {
        const char* name;
        const char* polls;
    };
    const Case cases[] = {
        {"only mouse reads", "M1 M0 M2 M0"},
        {"the list's loop, its redraw and its wait for the release", "M1 K H H M0 M2 K M0"},
        {"a window closed, then only keys read", "M1 H H K K M2"},
        {"a window closed, then a retrace waited for", "M1 H S M2"},
        {"the release offered at a key poll, then keys", "M1 K K M2"},
        {"the release offered at a retrace, then one", "M1 S S M2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig("click 5 10\nclick 25 80 right\n");
        std::istringstream polls(c.polls);
        for (std::string poll; polls >> poll;) {
            SCOPED_TRACE(poll);
            if (poll == "K") {
                rig.machine.readKey();
            } else if (poll == "S") {
                rig.machine.readPort(0x3DA);
            } else if (poll == "H") {
                Registers hide{2, 0, 0, 0};
                rig.machine.mouseInterrupt(hide);
            } else {
                EXPECT_EQ(rig.readMouse().bx, std::stoi(poll.substr(1)));
            }
        }
    }
}

TEST(HeadlessFrontEnd, FramesHoldTheNextCommand) {
    Rig rig("frames 10\nkey Esc\n");
    int frames = 0;
    while (rig.machine.readKey().empty()) {
        rig.waitRetrace();
        ++frames;
        // Ends the test if the key never arrives.
        ASSERT_LT(frames, 100);
    }
    EXPECT_GE(rig.frontEnd.now(), FrameTiming::frameStart(10));
    // One frame either way is allowed, because the loop's waits need not line up with the start of
    // the ten-frame hold.
    EXPECT_GE(frames, 9);
    EXPECT_LE(frames, 11);
}

TEST(HeadlessFrontEnd, FramesPassWhileTheProgramBusyPolls) {
    Rig rig("frames 2\nkey Esc\n");
    int polls = 0;
    // There is no port read or retrace wait here, so the key polls alone have to carry the clock
    // through the two frames.
    while (rig.machine.readKey().empty()) {
        ++polls;
    }
    // Each poll costs pollCostNs of virtual time.
    const auto expected = FrameTiming::frameStart(2) / HeadlessFrontEnd::pollCostNs;
    EXPECT_NEAR(polls, static_cast<double>(expected), 2.0);
}

TEST(HeadlessFrontEnd, WaitHoldsUntilTheTextShows) {
    Rig rig("wait \"Bäume\"\nkey Enter\n");  // the script's UTF-8 stands for CP437
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(rig.machine.readKey(), "");
    }
    rig.machine.video().writeText(12, 30, "B\x84ume");
    EXPECT_EQ(rig.machine.readKey(), "\r");
}

// A wait finds its text after one wide write (searched as a stretch of the
// row, skipping ahead by the text's last character), wherever in or around
// the write the text lies, and misses texts that only nearly show.
TEST(HeadlessFrontEnd, WaitFindsItsTextAroundAWideWrite) {
    struct Case {
        const char* name;
        std::string text;
        std::string before;  // written at column 1 before the wait starts
        int column;          // where the wide write goes
        std::string written;
        bool found;
    };
    const std::string pad(20, '.');
    const std::vector<Case> cases = {
        {"inside", "abcab", "", 10, pad + "abcab" + pad, true},
        {"only near misses", "abcab", "", 10, "abcaabcaXcabca" + pad, false},
        {"found behind near misses", "abcab", "", 10, "abcaXabcbabcab" + pad, true},
        {"starting before the write", "Soll VELOR", "Soll ", 1, "", true},
        {"ending on column 80", "end", "", 61, pad.substr(0, 17) + "end", true},
        {"cut by column 80", "ends", "", 61, pad.substr(0, 17) + "ends", false},
        {"a 00h shown as a blank", "a b", "", 5, "a" + std::string(1, '\0') + "b" + pad, true},
        {"one character", "Z", "", 30, pad + "Z", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig("wait \"" + c.text + "\"\nkey Enter\n");
        if (!c.before.empty()) {
            rig.machine.video().writeText(7, 1, c.before);
        }
        EXPECT_EQ(rig.machine.readKey(), "");
        if (c.written.empty()) {
            // The rest of the text, wide, after what was there.
            rig.machine.video().writeText(7, static_cast<int>(c.before.size()) + 1, "VELOR" + pad);
        } else {
            rig.machine.video().writeText(7, c.column, c.written);
        }
        EXPECT_EQ(rig.machine.readKey(), c.found ? "\r" : "");
    }
}

// Runs a program loop that only reads keys until the front end ends the process.
[[noreturn]] void runUntilEnd(const std::string& scriptText, bool readMouse = false) {
    // The loop has no exit of its own. Its polls drive the script and the virtual clock until the
    // front end ends the process, so it may be called only inside a death test.
    Rig rig(scriptText);
    while (true) {
        rig.machine.readKey();
        if (readMouse) {
            rig.readMouse();
        }
    }
}

TEST(HeadlessFrontEndDeathTest, FailuresEndWithStatusThree) {
    // EXPECT_EXIT runs the statement in a child process and matches its stderr against the
    // pattern. The 600 seconds are virtual time, so the polls use them up without a real wait of
    // that length.
    EXPECT_EXIT(runUntilEnd("\n# waits in vain\nwait \"never\"\n"), testing::ExitedWithCode(3),
                "velins: script line 3: \"never\" did not appear within 600 seconds");
    EXPECT_EXIT(runUntilEnd("click 1 1\n"), testing::ExitedWithCode(3),
                "script line 1: the program did not read the mouse within 600 seconds");
    // The key is delivered and the script is done, but the program keeps running; the message then
    // names the last command's line.
    EXPECT_EXIT(runUntilEnd("key Enter\n"), testing::ExitedWithCode(3),
                "script line 1: the program did not end within 600 seconds after the script");
    EXPECT_EXIT(runUntilEnd("dump /nonexistent-folder/x.txt\n"), testing::ExitedWithCode(3),
                "script line 1: cannot write the dump to /nonexistent-folder/x.txt");
}

TEST(HeadlessFrontEndDeathTest, EndingBeforeTheScriptIsDoneFails) {
    auto endAfterReads = [](const std::string& scriptText, int status, int reads = 2) {
        // Two reads are the default because a click needs one to see the press and another to
        // release it.
        Rig rig(scriptText);
        for (int i = 0; i < reads; ++i) {
            rig.readMouse();
        }
        rig.machine.exit(status);
    };
    EXPECT_EXIT(endAfterReads("click 1 1\n", 0), testing::ExitedWithCode(0), "");
    // A command still waiting turns the program's status 0 into 3. The parentheses are escaped
    // because the expected text is a regular expression.
    EXPECT_EXIT(endAfterReads("click 1 1\nwait \"x\"\n", 0), testing::ExitedWithCode(3),
                "script line 2: the program ended \\(status 0\\) before this command");
    // With no commands left over, the program's own status passes through unchanged.
    EXPECT_EXIT(endAfterReads("", 5), testing::ExitedWithCode(5), "");
    // A click read just before the end, and time still to pass, are no failure.
    EXPECT_EXIT(endAfterReads("click 1 1\nframes 10\n", 0, 1), testing::ExitedWithCode(0), "");
    // The unfinished frames command is passed over, and the click behind it, which never took
    // place, is the one reported.
    EXPECT_EXIT(endAfterReads("frames 100\nclick 2 2\n", 0), testing::ExitedWithCode(3),
                "script line 2: the program ended");
}

TEST(HeadlessFrontEnd, DumpWritesTheShownPage) {
    const testsupport::TempFolder scratch;
    const std::string file = (scratch / "dump.txt").string();
    Rig rig("dump " + file + "\n");
    rig.machine.video().writeText(2, 3, "dumped");
    rig.machine.readKey();
    EXPECT_EQ(testsupport::readFile(file), platform::dumpScreen(rig.machine));
}

// Whether a run of drawings of the progress cells would go unseen, as the
// PC answers it on the headless front end once the program has shown the
// pointer (and so made its first polls): only while the pair would change
// nothing, the pointer stands outside the cells and no wait under way has a
// character among those the drawings write.
TEST(DrawingsUnseen, OnlyWhereNoPollCouldSeeThem) {
    const platform::CellArea area{16, 13, 18, 57};
    struct Case {
        const char* name;
        std::string script;
        std::string written;
        int pointerRow, pointerColumn;  // 0-based
        bool collapseAllowed;
        bool unseen;
    };
    const std::string digits = "0123456789";
    const std::string waitSoll = "wait \"Soll VELOR\"\n";
    const std::vector<Case> cases = {
        {"a wait for a text without digits", waitSoll, digits, 0, 0, true, true},
        {"a wait for a percentage", "wait \" 50 %\"\n", digits, 0, 0, true, false},
        {"a wait for one digit among letters", "wait \"Disk 2\"\n", digits, 0, 0, true, false},
        {"blanks written, the text has one", waitSoll, " ", 0, 0, true, false},
        {"a 00h written, which shows as a blank", waitSoll, std::string(1, '\0'), 0, 0, true,
         false},
        {"letters written that the text lacks", waitSoll, "xyz", 0, 0, true, true},
        {"frames to let pass", "frames 5\n", digits, 0, 0, true, true},
        {"a wait still to come", "frames 5\nwait \"7\"\n", digits, 0, 0, true, true},
        {"the script done", "", digits, 0, 0, true, true},
        {"keys that wait for room in the buffer", "type \"abcdefghijklmnopqrst\"\nframes 5\n",
         digits, 0, 0, true, false},
        {"the pointer on a drawn cell", waitSoll, digits, 16, 40, true, false},
        {"the pointer beside them", waitSoll, digits, 16, 57, true, true},
        {"the collapse turned off", waitSoll, digits, 0, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(c.script);
        rig.machine.allowDrawingCollapse(c.collapseAllowed);
        mouse::MouseService service(rig.machine);
        mouse::buildInterruptStub(service);
        rig.machine.mouse().moveToCell(c.pointerRow, c.pointerColumn);
        mouse::mouseShow(service);
        EXPECT_EQ(rig.machine.drawingsUnseen(area, platform::CharacterSet::of(c.written)),
                  c.unseen);
    }
}

}  // namespace
