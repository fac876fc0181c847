// End-to-end tests of the installer's dialogs, run headless: each screen's
// picture, the click regions at their edges with their button tests, the
// ends that write nothing, and the exit into the target directory.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <ostream>
#include <string>

#include "tests/flow/screen_rows.h"
#include "tests/support/archives.h"
#include "tests/support/files.h"
#include "tests/support/temp_folder.h"
#include "tests/support/velins_run.h"
#include "velins/exit_status.h"

namespace {

using testsupport::nothingInstalled;
namespace fs = std::filesystem;
using flowtest::Segment;
using testsupport::Expected;

// The caller gives the rule's length because it does not follow from the heading: "Wohin soll
// VELOR installiert werden ?" has 37 characters over a rule of 41. A negative count would turn
// into a huge size in the cast.
std::string hyphens(int count) {
    return std::string(static_cast<std::size_t>(count), '-');
}

// A dialog window of background 3 with texts at column 12.
std::vector<Expected> dialog(int bottom, const std::vector<std::pair<int, std::string>>& lines,
                             const std::vector<int>& foregrounds) {
    // Pairs lines[i] with foregrounds[i] by position and without a check, so `foregrounds` needs
    // at least as many entries as `lines`. Rows left out are still expected, as blank interior.
    std::vector<std::pair<int, std::vector<Segment>>> rows;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        rows.push_back({lines[i].first, {{12, lines[i].second, foregrounds[i]}}});
    }
    // The interior runs from column 11 to 59. Text starts at 12, so column 11 is expected blank
    // and 48 characters fit before the frame. A line on row 5 or on `bottom` would be dropped,
    // since those rows hold the frame.
    return flowtest::window(5, 10, bottom, 60, 3, rows);
}

// The text field's box on rows 16 to 18 for a text, at the box column given.
std::vector<Expected> fieldBox(const std::string& text, int boxColumn) {
    // One blank on each side of the text. For "C:\velor" that is 8 + 2 = 10, which with the two
    // corners makes a box 12 wide, columns 35 to 46.
    const auto inner = text.size() + 2;
    // The middle row comes in three pieces because the text has its own foreground, 10 against 15
    // for the box. With an empty text at column 39 the left piece covers 39 and 40, and the right
    // piece 41 and 42, closing the box without a gap.
    return {
        {16, boxColumn, "\xDA" + std::string(inner, '\xC4') + "\xBF", 15, 3},
        {17, boxColumn, "\xB3 ", 15, 3},
        {17, boxColumn + 2, text, 10, 3},
        {17, boxColumn + 2 + static_cast<int>(text.size()), " \xB3", 15, 3},
        {18, boxColumn, "\xC0" + std::string(inner, '\xC4') + "\xD9", 15, 3},
    };
}

bool pointerVisible(const testsupport::Dump& dump) {
    return dump.pointer.find("visible") != std::string::npos;
}

// No command-interpreter run moved the current directory away from `start`.
bool stayedIn(const testsupport::RunResult& result, const fs::path& start) {
    // An empty cwdFile counts as having stayed. The output is searched as well, because a
    // directory change shows there as " is " followed by a host path, even if cwdFile names the
    // start.
    return (result.cwdFile.empty() || result.cwdFile == start.string()) &&
           result.out.find(" is /") == std::string::npos;
}

// GoogleTest builds a new fixture object for each test, so no test sees files another one left.
// The folders are members and outlive the run, which lets the test body inspect them afterwards.
class FlowScreens : public testing::Test {
protected:
    // Passes no environment setting. A test that needs one calls runVelins itself with the two
    // folders.
    testsupport::RunResult run(const std::string& script) {
        return testsupport::runVelins(work_.path(), driveC_.path(), script);
    }
    testsupport::TempFolder work_;
    // Stands for drive C: in the run: an installation to C:\velor appears here as the subfolder
    // "velor".
    testsupport::TempFolder driveC_;
};

// Esc in the directory dialog ends the run with nothingInstalled. Being a string_view, it has to
// be made a std::string before it can be joined with +.
constexpr std::string_view leaveDirectory = "key Esc\n";

TEST_F(FlowScreens, TermsScreen) {
    // The dump comes before the first click, and the rest only ends the run. The wait for "[OK]"
    // matters: 16 12 lies on "[AKZEPTIEREN]" while the terms are still up, so a click sent too
    // early would accept them.
    const auto result =
        run(std::string(testsupport::toTerms) + "dump\nclick 16 49\nwait \"[OK]\"\nclick 16 12\n");
    ASSERT_EQ(result.status, nothingInstalled) << result.err;
    // Has to be an ASSERT, since dumps[0] is read next and would be out of range if the script had
    // stopped early.
    ASSERT_EQ(result.dumps.size(), 1u);
    // The literal with \x84 is split because a hex escape takes in every hex digit that follows,
    // and the "f" of "fts" is one. "h\x84ngt" and "Ung\x81ltiges" need no split, as "n" and "l"
    // are not hex digits.
    const auto expected = dialog(17,
                                 {{6, "Willkommen zur VELOR v3.00 Installation"},
                                  {7, hyphens(39)},
                                  {9,
                                   "Allgemeine Gesch\x84"
                                   "ftsbedingungen:"},
                                  {16, "[AKZEPTIEREN]                        [ABLEHNEN]"}},
                                 {10, 10, 15, 14});
    // The differences come back as text, so comparing with "" makes a failure print them.
    EXPECT_EQ(testsupport::mismatches(result.dumps[0], expected), "");
    EXPECT_TRUE(pointerVisible(result.dumps[0])) << result.dumps[0].pointer;
}

TEST_F(FlowScreens, DeclineScreenEndsWithNothingWritten) {
    // Gives the run an archive it could install from, so that unchanged folders mean more than an
    // empty work folder would. It is written before the listings and therefore belongs to both
    // sides of the comparison.
    testsupport::writeSmallArchive(work_.path() / "VELINS.VPK");
    const auto beforeWork = testsupport::listing(work_.path());
    const auto beforeC = testsupport::listing(driveC_.path());
    // The wait ends on a word of the heading. The five further frames keep the dump from depending
    // on how much of the screen was drawn by then.
    const auto result = run(std::string(testsupport::toTerms) +
                            "click 16 49\nwait \"abgelehnt\"\nframes 5\ndump\nclick 16 12\n");
    ASSERT_EQ(result.status, nothingInstalled) << result.err;
    ASSERT_EQ(result.dumps.size(), 1u);
    const auto expected = dialog(17,
                                 {{6, "Sie haben die Bedingungen abgelehnt"},
                                  {7, hyphens(35)},
                                  {9, "Da Sie die Bedingungen nicht akzeptieren, kann"},
                                  {10, "die VELOR Installation nicht fortfahren."},
                                  {16, "[OK]"}},
                                 {10, 10, 15, 15, 14});
    EXPECT_EQ(testsupport::mismatches(result.dumps[0], expected), "");
    EXPECT_TRUE(pointerVisible(result.dumps[0]));
    EXPECT_EQ(testsupport::listing(work_.path()), beforeWork);
    EXPECT_EQ(testsupport::listing(driveC_.path()), beforeC);
    EXPECT_TRUE(stayedIn(result, work_.path()));
}

TEST_F(FlowScreens, DirectoryDialogWithTextField) {
    const auto result =
        run(std::string(testsupport::toDirectory) + "dump\n" + std::string(leaveDirectory));
    ASSERT_EQ(result.status, nothingInstalled) << result.err;
    ASSERT_EQ(result.dumps.size(), 1u);
    auto expected = dialog(10,
                           {{6, "Wohin soll VELOR installiert werden ?"},
                            {7, hyphens(41)},
                            {9, "Geben Sie bitte Laufwerk und Pfad ein !"}},
                           {10, 10, 15});
    // The window ends on row 10 and the box starts on row 16, so the two lists claim no cell
    // twice.
    flowtest::append(expected, fieldBox("C:\\velor", 35));
    EXPECT_EQ(testsupport::mismatches(result.dumps[0], expected), "");
    // The pointer is hidden while the text field has the input, unlike on the screens with buttons
    // to choose from.
    EXPECT_FALSE(pointerVisible(result.dumps[0]));
}

TEST_F(FlowScreens, InvalidDirectoryMessageKeepsTheFieldBox) {
    // Eight Backspaces empty the field; the idle passes draw the empty box.
    std::string script(testsupport::toDirectory);
    // Eight is the length of the preset text "C:\velor"; a longer preset would need more
    // Backspaces to reach the empty field.
    for (int i = 0; i < 8; ++i) {
        script += "key Backspace\n";
    }
    // The frames before Enter are needed: the message leaves the box as it was last drawn, so
    // without them the old text could still be standing in it.
    script += "frames 5\nkey Enter\nwait \"Verzeichnis eingegeben\"\nframes 5\ndump\n";
    // The message takes any button at its "[OK]" although the pointer is hidden.
    script += "click 9 12 right\nwait \"Geben Sie bitte\"\nframes 5\ndump\nkey Esc\n";
    const auto result = run(script);
    ASSERT_EQ(result.status, nothingInstalled) << result.err;
    ASSERT_EQ(result.dumps.size(), 2u);
    auto expected =
        dialog(10, {{6, "Ung\x81ltiges Verzeichnis eingegeben !"}, {7, hyphens(35)}, {9, "[OK]"}},
               {10, 10, 15});
    // The box column moves with the length of the text: 39 for an empty one, 35 for 8 characters,
    // 34 for 9.
    flowtest::append(expected, fieldBox("", 39));
    EXPECT_EQ(testsupport::mismatches(result.dumps[0], expected), "");
    EXPECT_FALSE(pointerVisible(result.dumps[0]));
    // The second dump only has to show that the directory dialog is back, so the first word of its
    // heading is enough.
    EXPECT_EQ(result.dumps[1].textAt(6, 12, 5), "Wohin");
}

TEST_F(FlowScreens, ConfirmationThenNeinKeepsTheEntryWithoutItsBackslash) {
    std::string script(testsupport::toDirectory);
    // The backslash is escaped twice, once for C++ and once for the script: the script line reads
    // "\\" and one backslash is typed. The field then holds 9 characters, "C:\velor\".
    script += "type \"\\\\\"\nframes 5\nkey Enter\nwait \"Ist folgender\"\nframes 5\ndump\n";
    // Column 45 is the last one of "[NEIN]": the label starts at 12 + 4 + 24 = 40 and is 6 wide.
    script += "click 9 45\nwait \"Geben Sie bitte\"\nframes 5\ndump\nkey Esc\n";
    const auto result = run(script);
    ASSERT_EQ(result.status, nothingInstalled) << result.err;
    ASSERT_EQ(result.dumps.size(), 2u);
    auto expected = dialog(10,
                           {{6, "Ist folgender Pfad richtig ?"},
                            {7, hyphens(28)},
                            {9, "[JA]                        [NEIN]"}},
                           {10, 10, 15});
    // The box shows the text as the field last drew it, backslash included.
    flowtest::append(expected, fieldBox("C:\\velor\\", 34));
    EXPECT_EQ(testsupport::mismatches(result.dumps[0], expected), "");
    EXPECT_TRUE(pointerVisible(result.dumps[0]));
    // Lists the field's box alone. Its column is 35 again, not 34, because the text is back to 8
    // characters.
    EXPECT_EQ(testsupport::mismatches(result.dumps[1], fieldBox("C:\\velor", 35)), "");
}

// --- click regions ---------------------------------------------------------------

struct ClickCase {
    // Becomes the last part of the test's name, so it must be unique in the table and made of
    // letters, digits or underscores.
    const char* name;
    std::string_view toScreen;  // script lines reaching the screen
    const char* click;          // "ROW COL [left|right|both]"
    // Row 6 is the heading row of the dialogs, where the screens differ.
    int markerRow;              // where the screen expected afterwards shows...
    // For a hit this is the text of the next screen, for a miss that of the screen clicked on.
    const char* marker;         // ...this text at column 12
    // Must fit the screen the marker names, not the one that was clicked; otherwise the run does
    // not reach its end with nothingInstalled.
    const char* leave;          // script lines that end the run from there
};
// GoogleTest finds this through the parameter's namespace and prints the case name in failures,
// where it would otherwise show the struct's raw bytes.
void PrintTo(const ClickCase& c, std::ostream* out) {
    *out << c.name;
}

constexpr const char* termsMarker = "Willkommen";
constexpr const char* declineMarker = "Sie haben";
constexpr const char* directoryMarker = "Wohin soll";
constexpr const char* confirmMarker = "Ist folgender";
constexpr const char* leaveTerms = "click 16 49\nwait \"abgelehnt\"\nclick 16 12\n";
constexpr const char* leaveDecline = "click 16 12\n";
constexpr const char* leaveDialog = "key Esc\n";
// Goes back through "[NEIN]" to the directory dialog, because Esc is a way out there.
constexpr const char* leaveConfirm = "click 9 40\nwait \"Geben Sie\"\nkey Esc\n";
// Starts from the beginning of the program, so it can be used as a toScreen value or as the start
// of a whole script.
constexpr std::string_view toDecline = "wait \"[ABLEHNEN]\"\nclick 16 49\nwait \"abgelehnt\"\n";
// Six Backspaces cut "C:\velor" down to "C:", a drive without a path, which the dialog rejects as
// well as an empty field.
constexpr std::string_view toInvalid =
    "wait \"[ABLEHNEN]\"\nclick 16 12\nwait \"Geben Sie bitte\"\nkey Backspace\nkey Backspace\n"
    "key Backspace\nkey Backspace\nkey Backspace\nkey Backspace\nkey Enter\n"
    "wait \"eingegeben\"\n";
// Stops before the \x81 of the heading, which keeps the marker plain ASCII.
constexpr const char* invalidMarker = "Ung";
constexpr const char* leaveInvalid = "click 9 12\nwait \"Geben Sie\"\nkey Esc\n";

class ClickRegions : public testing::TestWithParam<ClickCase> {};

TEST_P(ClickRegions, HitOrMiss) {
    const ClickCase& c = GetParam();
    testsupport::TempFolder work;
    testsupport::TempFolder driveC;
    // A miss produces no text to wait for, so hits and misses alike get 150 frames in which a
    // change of screen would show. The dump then tells them apart.
    const std::string script =
        std::string(c.toScreen) + "frames 5\nclick " + c.click + "\nframes 150\ndump\n" + c.leave;
    const auto result = testsupport::runVelins(work.path(), driveC.path(), script);
    ASSERT_EQ(result.status, nothingInstalled) << result.err;
    ASSERT_EQ(result.dumps.size(), 1u);
    const std::string marker = c.marker;
    // Reads exactly as many cells as the marker has characters, so the rest of the heading does
    // not matter.
    EXPECT_EQ(result.dumps[0].textAt(c.markerRow, 12, static_cast<int>(marker.size())), marker);
}

// The columns follow from the labels: "[AKZEPTIEREN]" is 13 wide, so 12 and 24 hit while 11 and 25
// miss; "[ABLEHNEN]" covers 49 to 58. Terms and decline screens take the left button alone, the
// invalid-path message and the confirmation also others. A hit on the decline screen's "[OK]"
// would end the run before the dump, so its rows are misses.
INSTANTIATE_TEST_SUITE_P(
    Table, ClickRegions,
    testing::Values(
        ClickCase{"AkzeptierenFirst", testsupport::toTerms, "16 12", 6, directoryMarker,
                  leaveDialog},
        ClickCase{"AkzeptierenLast", testsupport::toTerms, "16 24", 6, directoryMarker,
                  leaveDialog},
        ClickCase{"AkzeptierenLeftOf", testsupport::toTerms, "16 11", 6, termsMarker, leaveTerms},
        ClickCase{"AkzeptierenRightOf", testsupport::toTerms, "16 25", 6, termsMarker, leaveTerms},
        ClickCase{"AkzeptierenAbove", testsupport::toTerms, "15 12", 6, termsMarker, leaveTerms},
        ClickCase{"AkzeptierenBelow", testsupport::toTerms, "17 12", 6, termsMarker, leaveTerms},
        ClickCase{"AkzeptierenRight", testsupport::toTerms, "16 12 right", 6, termsMarker,
                  leaveTerms},
        ClickCase{"AkzeptierenBoth", testsupport::toTerms, "16 12 both", 6, termsMarker,
                  leaveTerms},
        ClickCase{"AblehnenFirst", testsupport::toTerms, "16 49", 6, declineMarker, leaveDecline},
        ClickCase{"AblehnenLast", testsupport::toTerms, "16 58", 6, declineMarker, leaveDecline},
        ClickCase{"AblehnenLeftOf", testsupport::toTerms, "16 48", 6, termsMarker, leaveTerms},
        ClickCase{"AblehnenRight", testsupport::toTerms, "16 49 right", 6, termsMarker, leaveTerms},
        ClickCase{"DeclineOkLeftOf", toDecline, "16 11", 6, declineMarker, leaveDecline},
        ClickCase{"DeclineOkAbove", toDecline, "15 12", 6, declineMarker, leaveDecline},
        ClickCase{"DeclineOkBoth", toDecline, "16 12 both", 6, declineMarker, leaveDecline},
        ClickCase{"DeclineOkRight", toDecline, "16 15 right", 6, declineMarker, leaveDecline},
        ClickCase{"InvalidOkLast", toInvalid, "9 15 both", 6, directoryMarker, leaveDialog},
        ClickCase{"InvalidOkLeftOf", toInvalid, "9 11", 6, invalidMarker, leaveInvalid},
        ClickCase{"InvalidOkAbove", toInvalid, "8 12", 6, invalidMarker, leaveInvalid},
        ClickCase{"NeinFirstRight", testsupport::toConfirmation, "9 40 right", 6, directoryMarker,
                  leaveDialog},
        ClickCase{"NeinLast", testsupport::toConfirmation, "9 45", 6, directoryMarker, leaveDialog},
        ClickCase{"NeinLeftOf", testsupport::toConfirmation, "9 39", 6, confirmMarker,
                  leaveConfirm},
        ClickCase{"NeinBelow", testsupport::toConfirmation, "10 40", 6, confirmMarker,
                  leaveConfirm},
        ClickCase{"JaLeftOf", testsupport::toConfirmation, "9 11", 6, confirmMarker, leaveConfirm},
        ClickCase{"JaAbove", testsupport::toConfirmation, "8 12", 6, confirmMarker, leaveConfirm}),
    [](const testing::TestParamInfo<ClickCase>& row) { return std::string(row.param.name); });

// --- the ends that write nothing ---------------------------------------------------

struct AbandonCase {
    const char* name;
    // A std::string, not a view, because the scripts are joined at run time and the case has to
    // own the result. It runs through to the end of the program.
    std::string script;
};
void PrintTo(const AbandonCase& c, std::ostream* out) {
    *out << c.name;
}

class AbandonWritesNothing : public testing::TestWithParam<AbandonCase> {};

TEST_P(AbandonWritesNothing, FoldersUnchanged) {
    testsupport::TempFolder work;
    testsupport::TempFolder driveC;
    testsupport::writeSmallArchive(work.path() / "VELINS.VPK");
    testsupport::writeSmallArchive(work.path() / "other.vpk");
    // A directory with an archive's extension lies among the real archives and has to survive the
    // run as well.
    fs::create_directory(work.path() / "X.VPK");
    // Taken after the set-up, so that the archives and the directory are part of the expected
    // state.
    const auto beforeWork = testsupport::listing(work.path());
    const auto beforeC = testsupport::listing(driveC.path());
    const auto result = testsupport::runVelins(work.path(), driveC.path(), GetParam().script);
    // EXPECT is enough here: nothing below indexes into the result, and the folder comparisons are
    // still worth seeing when the status is wrong.
    EXPECT_EQ(result.status, nothingInstalled) << result.err;
    EXPECT_EQ(testsupport::listing(work.path()), beforeWork);
    EXPECT_EQ(testsupport::listing(driveC.path()), beforeC);
    EXPECT_TRUE(stayedIn(result, work.path()));
}

// Covers leaving at the terms, in the text field and in the packet list, the last with a packet
// already selected, and once with the Esc sent ahead of the click on "[JA]".
INSTANTIATE_TEST_SUITE_P(
    Table, AbandonWritesNothing,
    testing::Values(AbandonCase{"Decline", std::string(toDecline) + "click 16 12\n"},
                    AbandonCase{"EscInTextField",
                                std::string(testsupport::toDirectory) + "type \"abc\"\nkey Esc\n"},
                    // OTHER.VPK selected, then Esc.
                    AbandonCase{"EscInPacketList",
                                std::string(testsupport::toList) + "click 8 13\nkey Esc\n"},
                    // An Esc typed while the confirmation waits is read when the list polls.
                    AbandonCase{"EscTypedAhead", std::string(testsupport::toConfirmation) +
                                                     "key Esc\nclick 9 12\n"}),
    [](const testing::TestParamInfo<AbandonCase>& row) { return std::string(row.param.name); });

// --- the whole run and the exit ------------------------------------------------------

TEST_F(FlowScreens, FullRunEndsInTheTargetDirectory) {
    // One archive with a single file is enough for the run to count as a full installation with
    // status 0.
    testsupport::writeArchive(work_.path() / "VELINS.VPK", {{"velor.exe", "MZ program"}});
    std::string script(testsupport::toList);
    script += "click 22 13\nwait \"Soll VELOR automatisch\"\nframes 5\ndump\n";
    // 14 12 is "[JA]" of the autostart question, 10 12 the "[OK]" of the closing window. Each wait
    // keeps a click from landing on the previous screen.
    script += "click 14 12\nwait \"Installation fertig\"\nframes 5\ndump\nclick 10 12\n";
    const auto result = run(script);
    ASSERT_EQ(result.status, 0) << result.err;
    ASSERT_EQ(result.dumps.size(), 2u);

    // The button row has foreground 15 here, not 14 as on the terms screen.
    const auto autostart = dialog(15,
                                  {{6, "Soll VELOR automatisch starten ?"},
                                   {7, hyphens(36)},
                                   {8, "Wenn Sie auf Ja klicken, wird an die Datei"},
                                   {9, "autoexec.bat ein Autostart-Eintrag ange-"},
                                   {10, "h\x84ngt."},
                                   {14, "[JA]                        [NEIN]"}},
                                  {10, 10, 15, 15, 15, 15});
    EXPECT_EQ(testsupport::mismatches(result.dumps[0], autostart), "");
    EXPECT_TRUE(pointerVisible(result.dumps[0]));
    // Row 8 carries the reboot line because autostart was accepted; after "[NEIN]" the same window
    // is expected without it.
    const auto finish = dialog(11,
                               {{6, "Installation fertig !"},
                                {7, hyphens(35)},
                                {8, "Booten Sie ihren Computer neu."},
                                {10, "[OK]"}},
                               {10, 10, 15, 15});
    EXPECT_EQ(testsupport::mismatches(result.dumps[1], finish), "");
    EXPECT_TRUE(pointerVisible(result.dumps[1]));

    // "C:" then "cd\velor": the run ends with C:\velor current.
    const std::string target = (driveC_.path() / "velor").string();
    EXPECT_EQ(result.cwdFile, target);
    // The DOS path is compared in upper case, so the test does not depend on how the interpreter
    // spells it. The host path below is searched in the untouched output, because its case
    // matters.
    std::string upperOut = result.out;
    for (char& c : upperOut) {
        // The cast to unsigned char is required: toupper is undefined for negative values, which
        // CP437 characters above 127 can be where char is signed.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    EXPECT_NE(upperOut.find("C:\\VELOR IS"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find(target), std::string::npos) << result.out;
    EXPECT_TRUE(fs::exists(driveC_.path() / "autoexec.bat"));
}

TEST_F(FlowScreens, NeinToAutostartLeavesAutoexecAloneAndNoRebootLine) {
    // The right button at 14 40, the first column of "[NEIN]", answers the question, so this also
    // covers the button test of that screen.
    const auto result = run(std::string(testsupport::toConfirmation) +
                            "click 9 12\nwait \"Soll VELOR automatisch\"\nclick 14 40 right\nwait "
                            "\"Installation fertig\"\n"
                            "frames 5\ndump\nclick 10 12\n");
    // No archive here: the no-packets message leads straight to the steps,
    // and a run that installed no packet ends with 4.
    ASSERT_EQ(result.status, 4) << result.err;
    ASSERT_EQ(result.dumps.size(), 1u);
    // Row 8 is not listed, which makes `window` expect blanks there: a reboot line would show up
    // as a mismatch.
    const auto finish =
        dialog(11, {{6, "Installation fertig !"}, {7, hyphens(35)}, {10, "[OK]"}}, {10, 10, 15});
    EXPECT_EQ(testsupport::mismatches(result.dumps[0], finish), "");
    EXPECT_FALSE(fs::exists(driveC_.path() / "autoexec.bat"));
    // The run still ends in the target directory, although no packet was installed.
    EXPECT_EQ(result.cwdFile, (driveC_.path() / "velor").string());
}

}  // namespace

namespace {

TEST_F(FlowScreens, FailingExitCommandsAreLoggedAndTheRunEnds) {
    // Drive Q: is not mapped: the interpreter prints its own message for both
    // exit commands, the failure rule records them, and the program ends normally.
    const testsupport::TempFolder logFolder;
    const fs::path log = logFolder / "velins.log";
    std::string script(testsupport::toDirectory);
    // Clears the 8 characters of "C:\velor" so that the new path does not get appended to them.
    for (int i = 0; i < 8; ++i) {
        script += "key Backspace\n";
    }
    // After both levels of escaping the field receives "Q:\x", which the exit turns into the two
    // commands "Q:" and "cd\x".
    script += "type \"Q:\\\\x\"\nkey Enter\nwait \"Ist folgender\"\nclick 9 12\n";
    script += "wait \"Soll VELOR automatisch\"\nclick 14 40\nwait \"Installation fertig\"\n";
    script += "click 10 12\n";
    // Calls runVelins directly because the log path has to be passed as an environment setting,
    // which run() does not offer.
    const auto result =
        testsupport::runVelins(work_.path(), driveC_.path(), script, "VELINS_LOG=" + log.string());
    // Read before the first ASSERT, and printed by the log checks below when an entry is absent.
    const std::string text = testsupport::readFile(log);
    ASSERT_EQ(result.status, velins::exitCode(velins::ExitStatus::installedIncomplete))
        << result.err;
    // Drive change and directory change are separate commands, and both must be in the log: the
    // failure of the first does not keep the second from being run.
    EXPECT_NE(text.find("command Q:"), std::string::npos) << text;
    EXPECT_NE(text.find("command cd\\x"), std::string::npos) << text;
    // Neither command took effect, so the run ends where it started.
    EXPECT_TRUE(stayedIn(result, work_.path()));
}

}  // namespace
