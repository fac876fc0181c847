// Tests of the text entry field: the centred box, the editing keys, the
// 60-character limit, keys typed ahead and Esc ending the program.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "screen/text_field.h"
#include "tests/kit/kit_fixture.h"

namespace {

using namespace std::string_literals;
using kit_test::KitRun;
using kit_test::lines;
using platform::makeAttribute;

// Queues keys written as bytes; 00h and the following byte form an extended key.
void script(KitRun& run, const std::string& keys) {
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // A 00h as the very last byte has no partner and is typed as an ordinary key.
        if (keys[i] == '\0' && i + 1 < keys.size()) {
            // The increment consumes the second byte, so it is not typed again as a character of
            // its own.
            run.typeExtended(static_cast<std::uint8_t>(keys[++i]));
        } else {
            run.typeKeys(keys.substr(i, 1));
        }
    }
}

// Edits `start` with the keys given (an idle poll first, so the box is drawn).
std::string edit(KitRun& run, const std::string& start, const std::string& keys) {
    // The desktop gives known cells around the box, which the pictures include as a margin.
    screen::paintDesktop(run.screen, 1, 25);
    // Queue order matters: with a key waiting at the first poll, the field could read it before
    // the box for the start text was drawn.
    run.idleKeyPoll();
    script(run, keys);
    // The field edits its argument in place, so a copy is passed and then returned.
    std::string text = start;
    screen::editTextField(run.screen, text);
    return text;
}

TEST(TextField, BoxForAnEightCharacterText) {
    KitRun run;
    // Enter alone must return the text unchanged.
    EXPECT_EQ(edit(run, "C:\\velor", "\r"), "C:\\velor");
    const platform::Page& page = run.machine.video().page(0);
    const std::string chars = lines({
        "█┌──────────┐█",
        "█│ C:\\velor │█",
        "█└──────────┘█",
    });
    const std::string colors = lines({
        "#ffffffffffff#",
        "#ffttttttttff#",
        "#ffffffffffff#",
    });
    // Border and padding share one colour pair and only the text cells have the other. There is no
    // shadow: the desktop continues right beside the box.
    const kit_test::Legend legend = {
        {'#', makeAttribute(0, 0)}, {'f', makeAttribute(15, 3)}, {'t', makeAttribute(10, 3)}};
    EXPECT_EQ(kit_test::pictureChars(page, 16, 34, 3, 14), chars);
    EXPECT_EQ(kit_test::pictureColors(page, 16, 34, 3, 14, legend), colors);
    // show, show, hide and the redraw's hide, show: hidden at -1.
    EXPECT_EQ(run.machine.mouse().visibility(), -1);
}

// The box is length + 4 columns wide: two borders and a blank on each side of the text. The left
// columns fit 39 - length / 2 with halves going to the even number: length 1 gives 38.5, so 38;
// length 3 gives 37.5, so 38 again; length 5 gives 36.5, so 36.
TEST(TextField, BoxColumnsByLength) {
    struct Case {
        std::size_t length;
        int box;
        int right;
    };
    const Case cases[] = {{0, 39, 42}, {1, 38, 42}, {2, 38, 43},  {3, 38, 44},
                          {4, 37, 44}, {5, 36, 44}, {6, 36, 45},  {7, 36, 46},
                          {8, 35, 46}, {9, 34, 46}, {10, 34, 47}, {60, 9, 72}};
    for (const Case& c : cases) {
        EXPECT_EQ(screen::textFieldBoxColumn(c.length), c.box) << c.length;
        KitRun run;
        edit(run, std::string(c.length, 'x'), "\r");
        const platform::Page& page = run.machine.video().page(0);
        const std::size_t width = c.length + 6;  // box plus one desktop cell each side
        const std::string expected = lines({
            "█┌" + std::string(c.length + 2, '-') + "┐█",
            "█│ " + std::string(c.length, 'x') + " │█",
        });
        // Starting one column left of the box makes a box that is too wide or shifted overwrite an
        // expected desktop cell.
        std::string drawn = kit_test::pictureChars(page, 16, c.box - 1, 2, static_cast<int>(width));
        // Compare the edges as '-' to keep the expected rows short.
        for (std::size_t pos; (pos = drawn.find("─")) != std::string::npos;) {
            drawn.replace(pos, std::string("─").size(), "-");
        }
        EXPECT_EQ(drawn, expected) << "length " << c.length;
        // The bottom right corner fixes the right edge and the height, which the two rows above do
        // not cover.
        EXPECT_EQ(kit_test::cellAt(page, 18, c.right).character, 0xD9) << c.length;
    }
}

TEST(TextField, EditingKeys) {
    // One below the limit, so the first added character fits and the second does not.
    const std::string a59(59, 'a');
    // Already over the limit: the first k is ignored, Backspace leaves 64, and the second k is
    // ignored too because 64 is still not below 60.
    const std::string a65(65, 'a');
    struct Case {
        const char* name;
        std::string start;
        std::string keys;
        std::string expected;
    };
    // Key strings with 00h need the s suffix; a plain literal would end at the first 00h and lose
    // the remaining keys.
    const Case cases[] = {
        {"Enter on an empty text", "", "\r", ""},
        {"Backspace on an empty text", "", "\b\b\r", ""},
        {"Backspace then typing", "", "\b\bq\r", "q"},
        {"Backspace removes the last", "abc", "\b\b\r", "a"},
        {"Tab is ignored", "ab", "\t\r", "ab"},
        {"extended keys are ignored", "ab", "\0K\0H\0;\0S\0\x86\r"s, "ab"},
        {"typing goes on after an extended key", "", "a\0Mb\r"s, "ab"},
        {"a control character is appended", "ab", "\x01\r", "ab\x01"},
        {"blanks, signs and high characters", "", " 9-\x84\x94\x81\xFF\r", " 9-\x84\x94\x81\xFF"},
        {"Enter gives the latest change", "", "xyz\r", "xyz"},
        {"the 61st character is ignored", a59, "xy\r", a59 + "x"},
        {"Backspace makes room again", a59, "xy\bz\r", a59 + "z"},
        {"control characters count", a59, "\x01\x02\r", a59 + "\x01"},
        {"a longer start text only shortens", a65, "k\bk\r", std::string(64, 'a')},
    };
    for (const Case& c : cases) {
        KitRun run;
        EXPECT_EQ(edit(run, c.start, c.keys), c.expected) << c.name;
        // The pointer must end hidden however many redraws the keys caused, so hides and shows
        // have to stay balanced.
        EXPECT_EQ(run.machine.mouse().visibility(), -1) << c.name;
    }
}

// Starts from an empty text, so the box grows from its smallest to its largest size during the
// typing.
TEST(TextField, TypingSixtyOneCharactersKeepsSixty) {
    KitRun run;
    const std::string typed = "C:\\" + std::string(58, 'd');  // 61 characters
    const std::string text = edit(run, "", typed + "\r");
    EXPECT_EQ(text, typed.substr(0, 60));
    // The pass that read the ignored key drew the full box.
    const platform::Page& page = run.machine.video().page(0);
    // At 60 characters the box spans columns 9 to 72, and the desktop must still be visible at 8
    // and 73. The text begins two columns inside, at 11.
    EXPECT_EQ(kit_test::pictureChars(page, 16, 8, 1, 2), "█┌\n");
    EXPECT_EQ(kit_test::pictureChars(page, 16, 72, 1, 2), "┐█\n");
    EXPECT_EQ(kit_test::pictureChars(page, 17, 11, 1, 3), "C:\\\n");
}

TEST(TextField, TypedAheadKeysAndEnterBeforeTheRedraw) {
    KitRun run;
    screen::paintDesktop(run.screen, 1, 25);
    // The s suffix also matters here: looping over a plain literal would push its closing 00h as
    // one more key. All keys are waiting before the field starts, with no idle poll between them.
    for (char c : "abc\r"s) {
        run.machine.keyboard().push(platform::Key{static_cast<std::uint8_t>(c), 0});
    }
    std::string text;
    screen::editTextField(run.screen, text);
    // The result comes from the edited text, not from what the box last showed.
    EXPECT_EQ(text, "abc");
    // The box was last drawn for "ab": Enter came before the next redraw.
    EXPECT_EQ(kit_test::pictureChars(run.machine.video().page(0), 17, 37, 1, 8), "█│ ab │█\n");
}

// Seven Backspaces take ten characters to three. The ignored Tab gives the field one more pass, so
// the box for "abc" is drawn before Enter ends the editing. Comparing with a field that began at
// "abc" shows whether the wider box was fully painted over.
TEST(TextField, ShorterTextLeavesNoRemains) {
    KitRun shrunk;
    EXPECT_EQ(edit(shrunk, "abcdefghij", "\b\b\b\b\b\b\b\t\r"), "abc");
    KitRun direct;
    EXPECT_EQ(edit(direct, "abc", "\r"), "abc");
    EXPECT_EQ(
        kit_test::pageDifference(shrunk.machine.video().page(0), direct.machine.video().page(0)),
        "");
}

// Five idle polls keep the field waiting. A redraw on each of them would change the video version
// recorded at the polls.
TEST(TextField, IdleFieldDoesNotWrite) {
    KitRun run;
    screen::paintDesktop(run.screen, 1, 25);
    for (int i = 0; i < 5; ++i) {
        run.idleKeyPoll();
    }
    run.typeKeys("\r");
    std::string text = "ab";
    screen::editTextField(run.screen, text);
    const auto& versions = run.frontEnd.videoVersionAtKeyPolls;
    // ASSERT ends the test here if the list is too short, before index 2 is read.
    ASSERT_GE(versions.size(), 4u);
    // Every poll after the first draw sees the same screen.
    EXPECT_EQ(versions[2], versions.back());
}

// Checked in the ending process: the wipe ran and the screen is cleared.
std::string checkEnded(const KitRun& run) {
    // The wipe records 40 frames, one per step, so another count means that the program ended some
    // other way or too early.
    if (run.frontEnd.frames.size() != 40) {
        return "frames " + std::to_string(run.frontEnd.frames.size());
    }
    for (int row = 1; row <= 25; ++row) {
        if (!kit_test::rowIsBlank(run.machine.video().page(0), row, makeAttribute(7, 0))) {
            return "row " + std::to_string(row);
        }
    }
    return "ended by the wipe";
}

// The Esc follows real edits and has z and Enter behind it. If it did not end the program, those
// keys would finish the field, "returned" would be printed and the expected exit would not take
// place.
TEST(TextFieldDeathTest, EscEndsTheProgramThroughTheWipe) {
    EXPECT_EXIT(
        {
            KitRun run;
            run.frontEnd.onEnd = [&run] { std::fprintf(stderr, "%s\n", checkEnded(run).c_str()); };
            std::string text = "C:\\velor";
            edit(run, text,
                 "\bxy\x1b"
                 "z\r");
            std::fprintf(stderr, "returned\n");
        },
        ::testing::ExitedWithCode(0), "ended by the wipe");
}

// Here the Esc is in the buffer before the field starts, so it must also work when no idle poll
// comes first. The key literal is split after \x1b because the b that follows is a hex digit and
// would otherwise become part of the escape.
TEST(TextFieldDeathTest, EscTypedAheadEndsTheProgram) {
    EXPECT_EXIT(
        {
            KitRun run;
            run.frontEnd.onEnd = [&run] { std::fprintf(stderr, "%s\n", checkEnded(run).c_str()); };
            for (char c :
                 "a\x1b"
                 "b\r"s) {
                run.machine.keyboard().push(platform::Key{static_cast<std::uint8_t>(c), 0});
            }
            std::string text;
            screen::editTextField(run.screen, text);
            std::fprintf(stderr, "returned\n");
        },
        ::testing::ExitedWithCode(0), "ended by the wipe");
}

}  // namespace
