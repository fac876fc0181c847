// End-to-end tests of the terminal front end in a real terminal: the driver
// program runs in a tmux pane on a private server; the tests read the pane
// cell by cell, click with raw mouse reports, type, resize and end it, and
// check that the terminal gets its modes back. Skipped where tmux is missing.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/shell.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tmux.h"

namespace {

using testsupport::runForOutput;
using testsupport::shellQuoted;
using testsupport::waitFor;

std::u32string u32(const char* utf8) {
    return testsupport::decodeUtf8(utf8);
}

class TmuxPane : public ::testing::Test, protected testsupport::TmuxSession {
protected:
    TmuxPane() : TmuxSession("terminal") {}
    void SetUp() override {
        if (!testsupport::haveTmux()) {
            GTEST_SKIP() << "tmux is not installed";
        }
    }
    // The programs end before their folders go.
    void TearDown() override { killServer(); }

    // Starts `program` in a detached pane of `columns` x `rows` and waits for
    // `ready` on the screen; after the program ends the pane shows
    // "exit=STATUS" (or "signal=NAME") and stays open.
    void startProgram(int columns, int rows, const std::string& program, const std::string& ready,
                      const std::string& folder = ".") {
        launch(columns, rows, program, folder);
        ASSERT_TRUE(waitFor([&] { return screenHas(ready); })) << "program did not come up:\n"
                                                               << capture();
    }
    // The same without waiting. The locale and NO_COLOR are the test's own,
    // whatever the environment running the tests has.
    void launch(int columns, int rows, const std::string& program, const std::string& folder) {
        newSession(columns, rows, programCommand(folder, program));
    }
    // The installer, on an empty folder with drive C: in a scratch folder
    // (removed afterwards), as the command for startProgram or launch.
    std::string installer() {
        scratch_.emplace();
        std::filesystem::create_directories(*scratch_ / "c");
        std::filesystem::create_directories(*scratch_ / "src");
        return "XDG_DATA_HOME=" + shellQuoted(scratch_->path()) + " " + VELINS_PROGRAM +
               " --drive C=" + shellQuoted(*scratch_ / "c");
    }
    std::string installerFolder() const { return *scratch_ / "src"; }
    // The test driver: a box, colours, and keys and mouse echoed on screen.
    void start(int columns, int rows, const std::string& arguments = "") {
        startProgram(columns, rows, std::string(TERMINAL_DRIVER) + " " + arguments, "Mouse: row");
    }

    // After the driver ended: how it ended shown ("exit=0", "signal=INT"),
    // and the terminal's modes back.
    void expectEndedAndRestored(const std::string& end) {
        EXPECT_TRUE(waitFor([&] { return screenHas(end); })) << capture();
        EXPECT_EQ(flags(), "0 0 0 1") << "alternate screen, any-motion, SGR, cursor";
        EXPECT_EQ(capture().find("Terminal test"), std::string::npos) << "normal screen back";
    }

    std::optional<testsupport::TempFolder> scratch_;  // made by installer()
};

TEST_F(TmuxPane, ExactSizeShowsScreenCellForCellThenEscRestores) {
    ASSERT_NO_FATAL_FAILURE(start(80, 25));
    ASSERT_TRUE(waitFor([&] { return at(25, 71, 10) == u32("row 25 end"); })) << capture();
    EXPECT_EQ(at(1, 1, 14), u32(" Terminal test"));
    // Box corners and sides line up, umlauts in between.
    EXPECT_EQ(at(3, 10, 3), u32("╔══"));
    EXPECT_EQ(at(3, 41, 1), u32("╗"));
    EXPECT_EQ(at(4, 10, 20), u32("║ Grüße aus Köln äöü"));
    EXPECT_EQ(at(4, 41, 1), u32("║"));
    EXPECT_EQ(at(5, 41, 1), u32("╝"));
    EXPECT_EQ(at(7, 10, 8), u32("░▒▓█▄▀▌▐"));
    EXPECT_EQ(at(25, 1, 10), u32("bottom row"));
    // Yellow on red as fixed palette entries; brown as brown.
    const std::string colours = capture(true);
    EXPECT_NE(colours.find("38;5;227"), std::string::npos);
    EXPECT_NE(colours.find("48;5;124"), std::string::npos);
    EXPECT_NE(colours.find("38;5;130"), std::string::npos);
    EXPECT_EQ(flags(), "1 1 1 0");

    // A click sent as one burst (press and release together) still counts;
    // the pointer cell shows inverted colours (15 on 1 becomes 8 on 6).
    sendLiteral("\x1b[<0;13;16M\x1b[<0;13;16m");
    EXPECT_TRUE(waitFor([&] { return screenHas("Mouse: row 16 col 13 buttons 0 clicks 1"); }))
        << capture();
    std::istringstream rows(capture(true));
    std::string line;
    for (int row = 1; row <= 16 && std::getline(rows, line); ++row) {
    }
    EXPECT_NE(line.find("38;5;240m\x1b[48;5;130m "), std::string::npos) << line;

    // Right button held, then left: both bits.
    sendLiteral("\x1b[<2;20;5M");
    EXPECT_TRUE(waitFor([&] { return screenHas("row 5 col 20 buttons 2"); })) << capture();
    sendLiteral("\x1b[<0;20;5M");
    EXPECT_TRUE(waitFor([&] { return screenHas("buttons 3"); })) << capture();
    sendLiteral("\x1b[<2;20;5m\x1b[<0;20;5m");
    EXPECT_TRUE(waitFor([&] { return screenHas("row 5 col 20 buttons 0"); })) << capture();

    sendLiteral("abc\xC3\xA4");
    EXPECT_TRUE(waitFor([&] { return screenHas("Text: abcä"); })) << capture();
    sendKeys("BSpace");
    EXPECT_TRUE(waitFor([&] { return at(13, 1, 20) == u32("Text: abc"); })) << capture();
    sendKeys("Up");
    EXPECT_TRUE(waitFor([&] { return screenHas("Key: 00 48"); })) << capture();
    sendKeys("F11");
    EXPECT_TRUE(waitFor([&] { return screenHas("Key: 00 85"); })) << capture();
    sendKeys("Enter");
    EXPECT_TRUE(waitFor([&] { return screenHas("Key: 0D"); })) << capture();

    sendKeys("Escape");
    expectEndedAndRestored("exit=0");
}

TEST_F(TmuxPane, LargerPaneCentresAndResizesKeepState) {
    ASSERT_NO_FATAL_FAILURE(start(100, 30));
    // Origin: row (30 - 25) / 2 = 2, column (100 - 80) / 2 = 10, both 0-based.
    ASSERT_TRUE(waitFor([&] { return at(3, 11, 14) == u32(" Terminal test"); })) << capture();
    EXPECT_EQ(at(5, 20, 1), u32("╔"));
    EXPECT_EQ(at(27, 81, 10), u32("row 25 end"));
    // Terminal cell 23,18 (1-based) is DOS cell 13,16.
    sendLiteral("\x1b[<0;23;18M\x1b[<0;23;18m");
    EXPECT_TRUE(waitFor([&] { return screenHas("Mouse: row 16 col 13 buttons 0 clicks 1"); }))
        << capture();
    // Outside the DOS screen the pointer stays on its edge.
    sendLiteral("\x1b[<35;1;1M");
    EXPECT_TRUE(waitFor([&] { return screenHas("Mouse: row 1 col 1 "); })) << capture();
    sendLiteral("hello");
    EXPECT_TRUE(waitFor([&] { return screenHas("Text: hello"); })) << capture();

    // 80 x 24: top left, row 25 not shown, but the pointer reaches it.
    resize(80, 24);
    EXPECT_TRUE(waitFor([&] { return at(1, 1, 14) == u32(" Terminal test"); })) << capture();
    EXPECT_EQ(at(3, 10, 1), u32("╔"));
    EXPECT_FALSE(screenHas("bottom row"));
    sendLiteral("\x1b[<35;40;24M");
    EXPECT_TRUE(waitFor([&] { return screenHas("Mouse: row 24 col 40"); })) << capture();
    sendLiteral("\x1b[<35;40;25M");
    EXPECT_TRUE(waitFor([&] { return screenHas("Mouse: row 25 col 40"); })) << capture();

    // Too small: a notice; the program's state is kept for the next resize.
    resize(60, 20);
    EXPECT_TRUE(waitFor([&] { return screenHas("Terminal too small"); })) << capture();
    sendLiteral("!");
    resize(80, 25);
    EXPECT_TRUE(waitFor([&] { return screenHas("Text: hello!"); })) << capture();
    EXPECT_TRUE(waitFor([&] { return at(25, 1, 10) == u32("bottom row"); })) << capture();
    EXPECT_FALSE(screenHas("Terminal too small"));

    sendKeys("Escape");
    expectEndedAndRestored("exit=0");
}

TEST_F(TmuxPane, PasteBeyondTypeAheadArrivesWhole) {
    ASSERT_NO_FATAL_FAILURE(start(80, 25, "--late"));
    const std::string text = "C:\\velor\\" + std::string(30, 'a') + std::string(31, 'b');
    ASSERT_EQ(text.size(), 70u);
    sendLiteral(text);
    EXPECT_TRUE(waitFor([&] { return screenHas("Text: " + text); })) << capture();
    sendKeys("Escape");
    expectEndedAndRestored("exit=0");
}

TEST_F(TmuxPane, LegacyMouseReports) {
    ASSERT_NO_FATAL_FAILURE(start(80, 25));
    // Button byte 32 (left) and 35 (release); coordinates + 33, here 13,16.
    sendLiteral("\x1b[M -0\x1b[M#-0");
    EXPECT_TRUE(waitFor([&] { return screenHas("Mouse: row 16 col 13 buttons 0 clicks 1"); }))
        << capture();
    sendKeys("Escape");
    expectEndedAndRestored("exit=0");
}

// Ctrl-C is a key in the raw terminal; it ends the run as SIGINT does, and
// the process dies of SIGINT after its end path, as a shell expects.
TEST_F(TmuxPane, CtrlCEndsAsSigint) {
    ASSERT_NO_FATAL_FAILURE(start(80, 25));
    sendKeys("C-c");
    expectEndedAndRestored("signal=INT");
}

// End signals end the run through its end path, then the process dies of
// the signal; crash signals restore the terminal and take their default
// action.
TEST_F(TmuxPane, SignalsRestoreTheTerminal) {
    for (const char* signal : {"INT", "TERM", "HUP", "QUIT", "SEGV", "ABRT"}) {
        SCOPED_TRACE(signal);
        ASSERT_NO_FATAL_FAILURE(start(80, 25));
        const int pid = programPid();
        ASSERT_GT(pid, 0);
        runForOutput(std::string("kill -") + signal + " " + std::to_string(pid));
        expectEndedAndRestored(std::string("signal=") + signal);
        freshServer();
    }
}

// A program that makes no device call for long (stalled for 30 seconds): a
// second end signal within a second of the first waits for the end path; a
// later one gives the terminal back and ends the process at once, dying of
// the first signal.
TEST_F(TmuxPane, ALateSecondSignalEndsAStalledProgram) {
    const testsupport::TempFolder marks;
    const std::filesystem::path stalled = marks.path() / "stalled";
    ASSERT_NO_FATAL_FAILURE(start(80, 25, "--stall " + shellQuoted(stalled)));
    const int pid = programPid();
    ASSERT_GT(pid, 0);
    sendLiteral("x");
    ASSERT_TRUE(waitFor([&] { return screenHas("Stalling"); })) << capture();
    // The driver makes the file once it has made its last device call.
    ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(stalled); })) << capture();
    // Both at once, well within the second, however slow the test's steps.
    ::kill(pid, SIGTERM);
    ::kill(pid, SIGTERM);
    // Real time for the end path to have begun, were the second one to end it.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_EQ(::kill(pid, 0), 0) << "a signal within the second ended it";
    EXPECT_EQ(flags(), "1 1 1 0");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    runForOutput("kill -INT " + std::to_string(pid));
    EXPECT_TRUE(waitFor([&] { return screenHas("signal=TERM"); }, std::chrono::seconds(10)))
        << capture();
    EXPECT_EQ(flags(), "0 0 0 1") << "alternate screen, any-motion, SGR, cursor";
    EXPECT_EQ(capture().find("Terminal test"), std::string::npos) << "normal screen back";
}

// A fatal error gives the terminal back first; its message then stands on
// the normal screen.
TEST_F(TmuxPane, FatalErrorRestoresTheTerminalThenPrints) {
    ASSERT_NO_FATAL_FAILURE(start(80, 25, "--fatal"));
    sendLiteral("x");
    expectEndedAndRestored("signal=ABRT");
    EXPECT_TRUE(screenHas("internal error: the driver was told to fail")) << capture();
}

TEST_F(TmuxPane, UnusableTerminalTypeFailsWithMessage) {
    struct Row {
        const char* term;
        const char* message;
    };
    for (const Row row : {Row{"no-such-terminal", "cannot initialise the terminal"},
                          Row{"dumb", "cannot place the cursor"}}) {
        SCOPED_TRACE(row.term);
        const std::string command = std::string("env TERM=") + row.term + " " + TERMINAL_DRIVER +
                                    "; echo exit=$?; sleep 600";
        newSession(80, 25, command);
        EXPECT_TRUE(waitFor([&] { return screenHas("exit=1"); })) << capture();
        EXPECT_TRUE(screenHas(row.message)) << capture();
        EXPECT_EQ(flags(), "0 0 0 1");
        freshServer();
    }
}

// The installer itself, once it is built: its first screen cell for cell,
// a click on a label, and a paste into the directory field.
TEST_F(TmuxPane, InstallerTermsScreenClickAndPaste) {
    if (::access(VELINS_PROGRAM, X_OK) != 0) {
        GTEST_SKIP() << "velins is not built";
    }
    const std::string command = installer();
    ASSERT_NO_FATAL_FAILURE(startProgram(80, 25, command, "[AKZEPTIEREN]", installerFolder()));
    EXPECT_EQ(at(16, 12, 13), u32("[AKZEPTIEREN]"));
    EXPECT_EQ(at(5, 10, 2), u32("┌─"));
    EXPECT_EQ(at(5, 60, 1), u32("┐"));
    EXPECT_EQ(at(17, 60, 3), u32("┘▒▒"));
    EXPECT_EQ(flags(), "1 1 1 0");

    sendLiteral("\x1b[<0;12;16M\x1b[<0;12;16m");
    ASSERT_TRUE(waitFor([&] { return screenHas("C:\\velor"); })) << capture();
    for (int i = 0; i < 8; ++i) {
        sendKeys("BSpace");
    }
    // 70 characters: the field takes its 60, none is lost on the way.
    std::string path = "C:";
    while (path.size() < 70) {
        path += "\\abcdefghi";
    }
    path.resize(70);
    sendLiteral(path);
    EXPECT_TRUE(waitFor([&] { return screenHas(path.substr(0, 60) + " "); })) << capture();

    sendKeys("Escape");
    EXPECT_TRUE(waitFor([&] { return screenHas("exit="); })) << capture();
    EXPECT_EQ(flags(), "0 0 0 1");
}

// Mouse keys beside the DOS screen: the hint below it, arrows and Space go
// to the pointer and not to the program, other keys pass, F12 takes it away.
// While they are on, the terminal cursor is shown on the pointer's cell.
TEST_F(TmuxPane, MouseKeysBesideTheScreen) {
    ASSERT_NO_FATAL_FAILURE(start(100, 30));
    ASSERT_TRUE(waitFor([&] { return screenHas("Mouse: row 1 col 1 buttons 0 clicks 0"); }))
        << capture();
    // Origin row 2, column 10 (0-based): the hints end where the screen does.
    EXPECT_TRUE(waitFor([&] { return at(28, 70, 21) == u32("F12: keyboard pointer"); }))
        << capture();
    EXPECT_EQ(cursor().substr(cursor().rfind(' ') + 1), "0") << "the cursor hidden";
    sendKeys("F12");
    EXPECT_TRUE(waitFor([&] { return at(28, 70, 21) == u32(" MOUSE KEYS (F12 off)"); }))
        << capture();
    EXPECT_TRUE(waitFor([&] { return cursor() == "10 2 1"; })) << cursor();
    sendKeys("Down Down Right Space");
    EXPECT_TRUE(waitFor([&] { return screenHas("Mouse: row 3 col 2 buttons 0 clicks 1"); }))
        << capture();
    EXPECT_TRUE(waitFor([&] { return cursor() == "11 4 1"; })) << cursor();
    EXPECT_FALSE(screenHas("Key:")) << "arrows and Space reached the program";
    sendKeys("Enter");
    EXPECT_TRUE(waitFor([&] { return screenHas("Key: 0D"); })) << capture();
    // Shift with an arrow: 4 rows or 8 columns.
    sendLiteral("\x1b[1;2B\x1b[1;2C");
    EXPECT_TRUE(waitFor([&] { return screenHas("Mouse: row 7 col 10 "); })) << capture();
    EXPECT_TRUE(waitFor([&] { return cursor() == "19 8 1"; })) << cursor();
    sendKeys("F12");
    EXPECT_TRUE(waitFor([&] { return !screenHas("MOUSE KEYS"); })) << capture();
    EXPECT_TRUE(waitFor([&] { return cursor().back() == '0'; })) << "hidden again";
    EXPECT_TRUE(waitFor([&] { return screenHas("F12: keyboard pointer"); })) << capture();
    sendKeys("Up");
    EXPECT_TRUE(waitFor([&] { return screenHas("Key: 00 48"); })) << capture();
    EXPECT_TRUE(screenHas("Mouse: row 7 col 10 ")) << "the pointer stays put once the mode is off";
    sendKeys("Tab");
    EXPECT_TRUE(waitFor([&] { return screenHas("Key: 09"); })) << "Tab reaches the program";
    sendKeys("Escape");
    expectEndedAndRestored("exit=0");
}

// The installer without a mouse: the pointer walked to [AKZEPTIEREN] with
// the arrows and clicked with Space; the hint overlays the bottom row.
TEST_F(TmuxPane, InstallerWithMouseKeys) {
    if (::access(VELINS_PROGRAM, X_OK) != 0) {
        GTEST_SKIP() << "velins is not built";
    }
    const std::string command = installer();
    ASSERT_NO_FATAL_FAILURE(startProgram(80, 25, command, "[AKZEPTIEREN]", installerFolder()));
    sendKeys("F12");
    EXPECT_TRUE(waitFor([&] { return at(25, 61, 20) == u32("MOUSE KEYS (F12 off)"); }))
        << capture();
    // Into the top left corner whatever the start (the edges stop it), then
    // to row 16, column 12, the label's first cell.
    std::string walk;
    for (int i = 0; i < 25; ++i) {
        walk += " Up";
    }
    for (int i = 0; i < 80; ++i) {
        walk += " Left";
    }
    for (int i = 0; i < 15; ++i) {
        walk += " Down";
    }
    for (int i = 0; i < 11; ++i) {
        walk += " Right";
    }
    sendKeys(walk);
    EXPECT_TRUE(waitFor([&] { return cursor() == "11 15 1"; })) << "on the pointer: " << cursor();
    sendKeys("Space");
    ASSERT_TRUE(waitFor([&] { return screenHas("C:\\velor"); })) << capture();
    EXPECT_EQ(at(25, 61, 20), u32("MOUSE KEYS (F12 off)"));
    // Other keys still reach the program; Space does not type.
    sendLiteral("x");
    sendKeys("Space");
    sendLiteral("y");
    EXPECT_TRUE(waitFor([&] { return screenHas("C:\\velorxy"); })) << capture();
    sendKeys("F12");
    EXPECT_TRUE(waitFor([&] { return !screenHas("MOUSE KEYS"); })) << capture();
    sendKeys("Space z");
    EXPECT_TRUE(waitFor([&] { return screenHas("C:\\velorxy z"); })) << capture();

    sendKeys("Escape");
    EXPECT_TRUE(waitFor([&] { return screenHas("exit="); })) << capture();
    EXPECT_EQ(flags(), "0 0 0 1");
}

// A locale without UTF-8 and NO_COLOR: frames in the terminal's
// line-drawing set, the nearest ASCII for the rest, and no colours at all.
TEST_F(TmuxPane, AsciiLocaleAndNoColor) {
    ASSERT_NO_FATAL_FAILURE(
        startProgram(80, 25, std::string("LC_ALL=C NO_COLOR=1 ") + TERMINAL_DRIVER, "Mouse: row"));
    ASSERT_TRUE(waitFor([&] { return screenHas("x Gruse aus Koln aou"); })) << capture();
    const std::string shown = capture(true);
    // tmux marks cells of the line-drawing set by SO and SI in its capture.
    EXPECT_NE(shown.find("\x0elqqqqqqqqqq"), std::string::npos) << shown;
    EXPECT_NE(shown.find("\x0e\x61\x61\x61"), std::string::npos) << "shades: " << shown;
    for (const char* colour : {"38;5;", "48;5;"}) {
        EXPECT_EQ(shown.find(colour), std::string::npos) << colour;
    }
    for (const char c : capture()) {
        ASSERT_LT(static_cast<unsigned char>(c), 0x80) << "no byte the terminal cannot show";
    }
    sendKeys("Escape");
    expectEndedAndRestored("exit=0");
}

// A click made while the terms window zooms open, before its labels exist,
// is lost: the next click, on [ABLEHNEN], is the one that counts.
TEST_F(TmuxPane, InstallerClickWhileTheTermsWindowOpensIsLost) {
    if (::access(VELINS_PROGRAM, X_OK) != 0) {
        GTEST_SKIP() << "velins is not built";
    }
    bool sentEarly = false;
    for (int attempt = 0; attempt < 3 && !sentEarly; ++attempt) {
        if (attempt > 0) {
            freshServer();
        }
        const std::string command = installer();
        launch(80, 25, command, installerFolder());
        // The title bar comes before the window zooms open.
        ASSERT_TRUE(waitFor([&] { return screenHas("VELOR v3.00 Setup"); })) << capture();
        click(16, 12);
        sentEarly = !screenHas("Willkommen") && !screenHas("[AKZEPTIEREN]");
        // A kept click would lead on to the directory dialog.
        ASSERT_TRUE(waitFor([&] { return screenHas("[AKZEPTIEREN]") || screenHas("Geben Sie"); }))
            << capture();
        ASSERT_FALSE(screenHas("Geben Sie")) << "the early click was kept";
    }
    if (!sentEarly) {
        GTEST_SKIP() << "the window was open before the click could be sent";
    }
    click(16, 49);
    ASSERT_TRUE(waitFor([&] { return screenHas("abgelehnt") || screenHas("Geben Sie bitte"); }))
        << capture();
    EXPECT_TRUE(screenHas("Sie haben die Bedingungen abgelehnt")) << capture();
}

// A double click on [OK] of the invalid-directory message: the second click
// falls into the opening of the next window and is lost, so it cannot
// answer the confirmation that follows.
TEST_F(TmuxPane, InstallerDoubleClickIsNotKeptForTheNextScreen) {
    if (::access(VELINS_PROGRAM, X_OK) != 0) {
        GTEST_SKIP() << "velins is not built";
    }
    const std::string command = installer();
    ASSERT_NO_FATAL_FAILURE(startProgram(80, 25, command, "[AKZEPTIEREN]", installerFolder()));
    click(16, 12);
    ASSERT_TRUE(waitFor([&] { return screenHas("C:\\velor"); })) << capture();
    sendKeys("BSpace BSpace BSpace BSpace BSpace BSpace BSpace BSpace");
    sendLiteral("x\r");
    ASSERT_TRUE(waitFor([&] { return screenHas("Verzeichnis eingegeben"); })) << capture();
    click(9, 12);
    std::this_thread::sleep_for(std::chrono::milliseconds(120));  // a person's double click
    click(9, 12);
    ASSERT_TRUE(waitFor([&] { return screenHas("Geben Sie bitte"); })) << capture();
    sendKeys("BSpace");
    sendLiteral("C:\\velor");
    ASSERT_TRUE(waitFor([&] { return screenHas("C:\\velor "); })) << capture();
    sendKeys("Enter");
    ASSERT_TRUE(waitFor([&] { return screenHas("Ist folgender Pfad richtig"); })) << capture();
    // A kept click would answer [JA] before this [NEIN] is seen.
    click(9, 40);
    ASSERT_TRUE(waitFor([&] { return screenHas("Geben Sie bitte") || screenHas("Packets"); }))
        << capture();
    EXPECT_TRUE(screenHas("Geben Sie bitte")) << capture();
    sendKeys("Escape");
    EXPECT_TRUE(waitFor([&] { return screenHas("exit="); })) << capture();
}

// Alt with Enter, Tab or Backspace in the directory field is no Esc and
// changes nothing; Ctrl-J is a character of its own there, not Enter.
TEST_F(TmuxPane, InstallerAltChordsAndCtrlJInTheField) {
    if (::access(VELINS_PROGRAM, X_OK) != 0) {
        GTEST_SKIP() << "velins is not built";
    }
    const std::string command = installer();
    ASSERT_NO_FATAL_FAILURE(startProgram(80, 25, command, "[AKZEPTIEREN]", installerFolder()));
    click(16, 12);
    ASSERT_TRUE(waitFor([&] { return screenHas("C:\\velor"); })) << capture();
    sendLiteral("\x1b\r");
    sendLiteral("\x1b\t");
    sendLiteral("\x1b\x7f");
    sendLiteral("y");
    EXPECT_TRUE(waitFor([&] { return screenHas("C:\\velory "); })) << capture();
    sendLiteral("\n");
    EXPECT_TRUE(waitFor([&] { return screenHas("C:\\velory\u25d9"); })) << capture();
    EXPECT_FALSE(screenHas("exit=")) << capture();
    EXPECT_FALSE(screenHas("Ist folgender")) << capture();
    sendKeys("Escape");
    EXPECT_TRUE(waitFor([&] { return screenHas("exit="); })) << capture();
}

// Mouse keys with Tab stops: from the top left corner Shift-Tab wraps to
// the last label, [ABLEHNEN], a second one goes back to [AKZEPTIEREN].
TEST_F(TmuxPane, InstallerTabStops) {
    if (::access(VELINS_PROGRAM, X_OK) != 0) {
        GTEST_SKIP() << "velins is not built";
    }
    const std::string command = installer();
    ASSERT_NO_FATAL_FAILURE(startProgram(80, 25, command, "[AKZEPTIEREN]", installerFolder()));
    sendKeys("F12");
    EXPECT_TRUE(waitFor([&] { return screenHas("MOUSE KEYS"); })) << capture();
    sendKeys("BTab BTab Space");
    ASSERT_TRUE(waitFor([&] { return screenHas("C:\\velor"); })) << capture();
    sendKeys("Enter");
    ASSERT_TRUE(waitFor([&] { return screenHas("Ist folgender Pfad richtig"); })) << capture();
    sendKeys("Tab Tab Space");  // [JA], then [NEIN]
    ASSERT_TRUE(waitFor([&] { return screenHas("Geben Sie bitte"); })) << capture();
    sendKeys("Escape");
    EXPECT_TRUE(waitFor([&] { return screenHas("exit="); })) << capture();
}

}  // namespace
