// The answer file parser, the script made from the answers and the answer
// file made from a run's report, as data: nothing runs here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "installer/layout.h"
#include "velins/answers.h"
#include "velins/outcome.h"
#include "velins/unattended_script.h"

namespace {

using platform::ScriptCommand;
using velins::Answers;

// The kernel packet stands last, as in the sorted list. Its index matters: wantedSelection gives
// flags in this order, and the generated script clicks rows in it. SOUND.VPK is left out on
// purpose, as the rejection cases ask for it.
const std::vector<std::string> demoList = {"EDITOR.VPK", "GAMES.VPK", "VELINS.VPK"};

// One accepted file and the answers it must give. The rows fill this by position, so reordering
// the fields means reordering the values in each row.
struct GoodCase {
    const char* name;
    std::string text;
    std::string target;
    // Stays apart from the packet names: "packets = ALL" sets it and leaves the list of names
    // empty.
    bool all;
    std::vector<std::string> packets;
    // True when the file says nothing about it, even if its packets line names only add-ons.
    bool kernel;
    bool autostart;
};

// Each row states all five answers, so a key left out of the text is checked for its default too.
// The length limit counts the drive prefix: "C:\" is 3 characters, and 57 more make exactly 60.
// The CP437 row turns the two UTF-8 bytes C3 9C into the single byte 9Ah; its literals are split
// before "ber" because the hex escape would otherwise swallow the b and e.
TEST(AnswerFile, AcceptsGoodFiles) {
    const std::vector<GoodCase> cases = {
        {"empty file gives the defaults", "", "C:\\velor", false, {}, true, false},
        {"comments, blank lines, any case, no blanks around =",
         "# answers\n\n  # indented comment\nTARGET=D:\\x\\\nPackets = editor.vpk,games.VPK\n"
         "kernel=No\nAutostart = YES\n",
         "D:\\x\\",
         false,
         {"EDITOR.VPK", "GAMES.VPK"},
         false,
         true},
        {"all", "packets = ALL\n", "C:\\velor", true, {}, true, false},
        {"blanks and commas mixed, a name twice",
         "packets =  games.vpk  editor.vpk, , games.vpk",
         "C:\\velor",
         false,
         {"GAMES.VPK", "EDITOR.VPK"},
         true,
         false},
        {"CR LF line ends",
         "target = C:\\a b\r\nautostart = yes\r\n",
         "C:\\a b",
         false,
         {},
         true,
         true},
        {"CP437 letters",
         "target = C:\\\xC3\x9C"
         "ber\n",
         "C:\\\x9A"
         "ber",
         false,
         {},
         true,
         false},
        {"60 characters",
         "target = C:\\" + std::string(57, 'x'),
         "C:\\" + std::string(57, 'x'),
         false,
         {},
         true,
         false},
        {"the kernel named with kernel = yes",
         "packets = velins.vpk\nkernel = yes",
         "C:\\velor",
         false,
         {"VELINS.VPK"},
         true,
         false},
    };
    for (const GoodCase& c : cases) {
        // Fresh for each row, so that a value parsed from an earlier row cannot pass for a
        // default.
        Answers answers;
        std::string error;
        // A refused file ends the test here, since the fields compared below would mean nothing.
        ASSERT_TRUE(velins::parseAnswers(c.text, demoList, answers, error))
            << c.name << ": " << error;
        // The target keeps its spelling, trailing backslash included: "D:\x\" is not shortened.
        EXPECT_EQ(answers.target, c.target) << c.name;
        EXPECT_EQ(answers.allPackets, c.all) << c.name;
        // Names come back in the list's upper case but in the order of the file, each once:
        // "games.vpk editor.vpk, , games.vpk" gives GAMES.VPK, then EDITOR.VPK.
        EXPECT_EQ(answers.packets, c.packets) << c.name;
        EXPECT_EQ(answers.kernel, c.kernel) << c.name;
        EXPECT_EQ(answers.autostart, c.autostart) << c.name;
    }
}

TEST(AnswerFile, RejectsBadFilesWithLineAndReason) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"colour = red", "line 1: unknown key 'colour'"},
        {"just some text", "line 1: expected key = value"},
        {"target = C:\\a\n# c\nTarget = C:\\b",
         "line 3: 'target' is given twice (first on line 1)"},
        {"\nautostart = maybe", "line 2: autostart must be yes or no, not 'maybe'"},
        {"kernel =", "line 1: kernel must be yes or no, not ''"},
        {"packets = editor.vpk sound.vpk", "line 1: no packet sound.vpk in the current folder"},
        {"packets = editor", "line 1: no packet editor in the current folder"},
        {"packets = all, editor.vpk", "line 1: 'all' cannot be combined with packet names"},
        {"target = velor",
         "line 1: target 'velor' is not a directory the installer takes (a drive, \":\\\" and a "
         "name, as C:\\velor)"},
        {"target = C:\\",
         "line 1: target 'C:\\' is not a directory the installer takes (a drive, "
         "\":\\\" and a name, as C:\\velor)"},
        {"target =",
         "line 1: target '' is not a directory the installer takes (a drive, "
         "\":\\\" and a name, as C:\\velor)"},
        {"target = C:\\" + std::string(58, 'x'), "line 1: target is longer than 60 characters"},
        {"target = C:\\\xE2\x82\xAC", "line 1: target holds characters that CP437 lacks"},
        {"target = C:\\a\tb", "line 1: target holds a control character"},
        {"kernel = no\npackets = editor.vpk velins.vpk",
         "line 2: kernel = no, but packets names VELINS.VPK"},
    };
    for (const auto& [text, expected] : cases) {
        Answers answers;
        std::string error;
        EXPECT_FALSE(velins::parseAnswers(text, demoList, answers, error)) << text;
        EXPECT_EQ(error, expected) << text;
    }
}

// A name missing from the list can fail in two ways, and the optional callback tells them apart:
// it says whether the folder holds an archive that the list does not show.
TEST(AnswerFile, OnlyTheFirstThousandArchivesCanBeChosen) {
    // The list shows 1000; P2000.VPK lies in the folder beyond them.
    std::vector<std::string> many;
    for (int i = 0; i < 1000; ++i) {
        // Adding 1000 keeps four digits throughout, so the names run from P1000 to P1999 in sorted
        // order, and P1999 is the last that can be chosen.
        many.push_back("P" + std::to_string(1000 + i) + ".VPK");
    }
    const velins::UnlistedArchive inFolder = [](std::string_view name) {
        // An exact comparison: the parser has to pass the name in upper case, although the file
        // says p2000.vpk and the message quotes it that way.
        return name == "P2000.VPK";
    };
    Answers answers;
    std::string error;
    EXPECT_TRUE(velins::parseAnswers("packets = p1999.vpk", many, answers, error, inFolder))
        << error;
    EXPECT_FALSE(velins::parseAnswers("packets = p3000.vpk", many, answers, error, inFolder));
    EXPECT_EQ(error, "line 1: no packet p3000.vpk in the current folder");
    EXPECT_FALSE(velins::parseAnswers("packets = p2000.vpk", many, answers, error, inFolder));
    EXPECT_EQ(error,
              "line 1: packet p2000.vpk is beyond the first 1000 archives, which are all "
              "the list shows");
    // Starts over from the defaults, as the parses above have used this object.
    answers = Answers{};
    answers.allPackets = true;
    // The selection has one flag for each listed archive, so it is as long as the list and has no
    // place for P2000.
    EXPECT_EQ(velins::wantedSelection(answers, many).size(), 1000u);
}

// The script as one short line per command.
std::vector<std::string> commandLines(const platform::Script& script) {
    std::vector<std::string> lines;
    for (const ScriptCommand& c : script.commands) {
        switch (c.kind) {
            case ScriptCommand::Kind::wait:
                lines.push_back("wait " + c.text);
                break;
            case ScriptCommand::Kind::click:
                // The button does not appear in the text line, so it is checked here, for each
                // click of each script.
                EXPECT_EQ(c.buttons, 1);
                lines.push_back("click " + std::to_string(c.row) + " " + std::to_string(c.column));
                break;
            case ScriptCommand::Kind::key:
                // Character code, then scan code: Backspace reads 8/14 and Enter 13/28.
                lines.push_back("key " + std::to_string(c.code) + "/" + std::to_string(c.scanCode));
                break;
            case ScriptCommand::Kind::type:
                lines.push_back("type " + c.text);
                break;
            case ScriptCommand::Kind::frames:
                lines.push_back("frames " + std::to_string(c.count));
                break;
            default:
                // No expected script holds this word, so a command of another kind makes the
                // comparison fail instead of vanishing from it.
                lines.push_back("other");
                break;
        }
    }
    return lines;
}

// The steps shared by every script up to the confirmed path: accept the terms, replace the
// proposed directory, confirm it. Each click follows a wait for its screen's text, so it cannot
// land on the screen before.
std::vector<std::string> scriptStart(const std::string& target) {
    std::vector<std::string> lines = {"wait [AKZEPTIEREN]", "click 16 13",
                                      "wait Geben Sie bitte Laufwerk und Pfad ein !"};
    // One Backspace for each of the 8 characters of the proposed "C:\velor". The field is emptied
    // and retyped even when the target is that same path.
    lines.insert(lines.end(), 8, "key 8/14");
    lines.insert(lines.end(), {"type " + target, "key 13/28", "wait Ist folgender Pfad richtig ?",
                               "click 9 13"});
    return lines;
}

// The closing steps after the packet list. Yes and no are buttons on the same row, so the answer
// changes only the column of the click.
std::vector<std::string> scriptEnd(bool autostart) {
    return {"wait Soll VELOR automatisch starten ?", autostart ? "click 14 13" : "click 14 41",
            "wait Installation fertig !", "click 10 13"};
}

// Takes the first list by value and appends to that copy. The third list may be left out for a run
// that has no packet list between start and end.
std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b,
                                const std::vector<std::string>& c = {}) {
    a.insert(a.end(), b.begin(), b.end());
    a.insert(a.end(), c.begin(), c.end());
    return a;
}

// Uses EXPECT because gtest's ASSERT macros can only return from functions without a result. After
// a failed parse the caller still goes on with whatever the answers hold.
Answers parsed(const std::string& text, const std::vector<std::string>& listed) {
    Answers answers;
    std::string error;
    EXPECT_TRUE(velins::parseAnswers(text, listed, answers, error)) << error;
    return answers;
}

// With no archive listed, the script goes from the confirmed path straight to the autostart
// question: a wait for the packet list would never be met.
TEST(UnattendedScript, WithoutArchivesThereIsNoList) {
    const auto answers = parsed("target = D:\\v\nautostart = yes", {});
    EXPECT_EQ(commandLines(velins::unattendedScript(answers, {})),
              joined(scriptStart("D:\\v"), scriptEnd(true)));
}

// The kernel is already selected when the list opens, so keeping it needs no click on its row; a
// click there would deselect it.
TEST(UnattendedScript, TheKernelAloneIsJustInstall) {
    const std::vector<std::string> listed = {"VELINS.VPK"};
    EXPECT_EQ(commandLines(velins::unattendedScript(parsed("", listed), listed)),
              joined(scriptStart("C:\\velor"),
                     {"wait Please select Packets to install", "click 22 14"}, scriptEnd(false)));
}

TEST(UnattendedScript, ScrollsToPacketsBelowTheList) {
    std::vector<std::string> listed;
    for (int i = 1; i <= 14; ++i) {
        listed.push_back("P" + std::to_string(10 + i) + ".VPK");
    }
    // P12 is on the list's second line; P24, the 14th, needs one scroll.
    EXPECT_EQ(
        commandLines(velins::unattendedScript(parsed("packets = p24.vpk p12.vpk", listed), listed)),
        joined(scriptStart("C:\\velor"),
               {"wait Please select Packets to install", "click 9 14", "frames 5", "click 22 35",
                "frames 10", "click 20 14", "frames 5", "click 22 14"},
               scriptEnd(false)));
}

// Here "all" means the add-ons on rows 8 and 9, which need a click to be selected, while the click
// on row 10 takes the kernel out. That click opens a warning, so the script waits for its text and
// dismisses it before it goes on to Install.
TEST(UnattendedScript, DeselectingTheKernelDismissesItsWarning) {
    EXPECT_EQ(commandLines(velins::unattendedScript(parsed("kernel = no\npackets = all", demoList),
                                                    demoList)),
              joined(scriptStart("C:\\velor"),
                     {"wait Please select Packets to install", "click 8 14", "frames 5",
                      "click 9 14", "frames 5", "click 10 14", "wait ACHTUNG !", "click 12 40",
                      "frames 5", "click 22 14"},
                     scriptEnd(false)));
}

// The saved file must parse back to the same choices. It takes the target as typed, with the
// backslash that report.target lacks, and writes it in UTF-8. The kernel is left out of the
// packets line and gets its own key.
TEST(SavedAnswers, ReproduceTheSelection) {
    installer::InstallReport report;
    report.typedTarget =
        "D:\\\x9A"
        "ber\\";
    report.target =
        "D:\\\x9A"
        "ber";
    report.autostart = true;
    report.finished = true;
    report.packets = {{.name = "EDITOR.VPK", .selected = false},
                      {.name = "GAMES.VPK", .selected = true},
                      {.name = "VELINS.VPK", .selected = false}};
    const std::string text = velins::answerFileText(report);
    EXPECT_EQ(text,
              "# velins answers: replay with velins --unattended FILE\n"
              "target = D:\\\xC3\x9C"
              "ber\\\npackets = GAMES.VPK\nkernel = no\nautostart = yes\n");
    // Parsing the text again proves both directions at once: the comment line is skipped and C3 9C
    // becomes 9Ah again.
    const Answers answers = parsed(text, demoList);
    EXPECT_EQ(answers.target, report.typedTarget);
    EXPECT_EQ(velins::wantedSelection(answers, demoList), (std::vector<bool>{false, true, false}));

    // Every add-on chosen names each: replayed beside more archives, the
    // answers choose no more. None chosen is an empty list.
    report.packets[0].selected = true;
    EXPECT_NE(velins::answerFileText(report).find("packets = EDITOR.VPK, GAMES.VPK\n"),
              std::string::npos);
    // SOUND.VPK moves the kernel from index 2 to 3. The expected flags leave both off: the new
    // archive was not named, and kernel = no still holds.
    const std::vector<std::string> moreArchives = {"EDITOR.VPK", "GAMES.VPK", "SOUND.VPK",
                                                   "VELINS.VPK"};
    EXPECT_EQ(
        velins::wantedSelection(parsed(velins::answerFileText(report), moreArchives), moreArchives),
        (std::vector<bool>{true, true, false, false}));
    report.packets[0].selected = report.packets[1].selected = false;
    // An empty packets value has to parse as no add-ons, not as an error.
    const Answers none = parsed(velins::answerFileText(report), demoList);
    EXPECT_EQ(velins::wantedSelection(none, demoList), (std::vector<bool>{false, false, false}));
}

TEST(UnattendedOutput, ListsPacketsThenTheSummary) {
    installer::InstallReport report;
    report.target = "C:\\velor";
    report.autostart = true;
    report.termsAccepted = report.targetConfirmed = report.selectionMade = true;
    report.finished = true;
    using installer::PacketResult;
    // Entry counts of 3 and 1 cover the plural and the singular. The packet that was not selected
    // keeps its default result and is reported by its selection alone.
    report.packets = {
        {.name = "EDITOR.VPK", .selected = true, .result = PacketResult::unpacked, .entries = 3},
        {.name = "GAMES.VPK", .selected = false},
        {.name = "VELINS.VPK", .selected = true, .result = PacketResult::unpacked, .entries = 1}};
    const velins::OutcomePlaces places{.hostFolder = "/c/velor"};
    EXPECT_EQ(velins::outcomeLines(report, "velins", places),
              "EDITOR.VPK: installed, 3 files\nGAMES.VPK: not selected\n"
              "VELINS.VPK: installed, 1 file\n"
              "velins: installed 2 packets into C:\\velor (/c/velor); autostart yes\n");
    // One unwritten file outside the packets is enough to make the installation incomplete,
    // although the run finished and both chosen packets were unpacked.
    report.failedFiles = {"C:\\VELOR\\PFAD.DAT"};
    EXPECT_FALSE(velins::installationComplete(report));
    const std::string output = velins::outcomeLines(report, "velins", places);
    // Cuts off the packet lines. The search is case-sensitive, so a line that starts with
    // VELINS.VPK does not match.
    EXPECT_EQ(output.substr(output.rfind("velins:")),
              "velins: the installation into C:\\velor is incomplete: 1 file could not be "
              "written (C:\\VELOR\\PFAD.DAT) (set VELINS_LOG=FILE for a log of what failed)\n");
}

// The summary and the status: only unpacked packets count as installed, a
// run without archives is no success, and the log is named only when there
// is one.
TEST(UnattendedOutput, TheSummaryCountsWhatWasInstalled) {
    using installer::PacketOutcome;
    using installer::PacketResult;
    const PacketOutcome kernel{
        .name = "VELINS.VPK", .selected = true, .result = PacketResult::unpacked, .entries = 2};
    // Selected and handled without a failure, yet not counted: beside the kernel the summary says
    // 1 packet, alone it says 0, and the status is 0 both times.
    const PacketOutcome empty{
        .name = "ZERO.VPK", .selected = true, .result = PacketResult::emptyRemoved};
    const PacketOutcome missing{
        .name = "GONE.VPK", .selected = true, .result = PacketResult::notFound, .incomplete = true};
    struct Case {
        const char* name;
        std::vector<PacketOutcome> packets;
        // Left empty, a failure's summary explains how to get a log; when set, it names the file.
        // The row without archives has a log too, but its summary does not mention it.
        std::string logFile;
        std::string summary;
        int status;
    };
    // The ending shared by the summaries that are not failures of a packet or file. The incomplete
    // ones name only the DOS path.
    const std::string into = " into C:\\velor (/c/velor)";
    const std::vector<Case> cases = {
        {"an empty archive installs nothing",
         {kernel, empty},
         "",
         "velins: installed 1 packet" + into + "; autostart no\n",
         0},
        {"only empty archives",
         {empty},
         "",
         "velins: installed 0 packets" + into + "; autostart no\n",
         0},
        {"no archive at all",
         {},
         "/logs/v.log",
         "velins: no packet archive (*.vpk) in /pk\u2190[2J, so nothing but the data files was "
         "installed" +
             into + "; name the archives' folder with --packets DIR\n",
         4},
        {"a failure, with a log",
         {kernel, missing},
         "/logs/v\x9B.log",
         "velins: the installation into C:\\velor is incomplete: 1 packet not installed whole "
         "(GONE.VPK) (see the log /logs/v\u00A2.log)\n",
         4},
        {"a failure, without a log",
         {missing},
         "",
         "velins: the installation into C:\\velor is incomplete: 1 packet not installed whole "
         "(GONE.VPK) (set VELINS_LOG=FILE for a log of what failed)\n",
         4},
    };
    for (const Case& c : cases) {
        installer::InstallReport report;
        report.target = "C:\\velor";
        report.termsAccepted = report.targetConfirmed = report.selectionMade = true;
        report.finished = true;
        report.packets = c.packets;
        // The folder name carries a raw Esc in every row, though only the row without archives
        // prints it, as a left arrow. Byte 9Bh in the log's name likewise becomes the cent sign,
        // its CP437 glyph.
        const velins::OutcomePlaces places{
            .hostFolder = "/c/velor", .packetFolder = "/pk\x1B[2J", .logFile = c.logFile};
        const std::string output = velins::outcomeLines(report, "velins", places);
        const std::string summary = output.substr(output.rfind("velins:"));
        EXPECT_EQ(summary, c.summary) << c.name;
        EXPECT_EQ(output.find('\x1B'), std::string::npos) << c.name;
        // The program end is the default one in each row, so the differences in status come from
        // the reports: 0 for a complete installation, 4 for an incomplete one or one without
        // archives.
        EXPECT_EQ(velins::outcomeStatus(report, platform::ProgramEnd{}), c.status) << c.name;
    }
}

// Names from archives reach the host as glyphs: an escape sequence, a bell,
// a C1 control or a line end in an entry's name never gets to the terminal raw.
TEST(UnattendedOutput, NamesFromArchivesAreShownAsGlyphs) {
    installer::InstallReport report;
    report.target = "C:\\velor";
    report.termsAccepted = report.targetConfirmed = report.selectionMade = true;
    report.finished = true;
    installer::PacketOutcome packet;
    packet.name = "EVIL.VPK";
    packet.selected = true;
    packet.result = installer::PacketResult::unpacked;
    packet.entries = 1;
    // Esc ] 0 ; up to the bell is the terminal sequence that sets a window title. Printed as
    // glyphs, it becomes a left arrow and a bullet around harmless text.
    packet.failedFiles = {"C:\\VELOR\\\x1B]0;X\x07"};
    packet.earlyEnd = installer::EarlyEnd::entryCutShort;
    // 9Bh is the one-byte form of Esc [, so with 2J it would clear the screen. The literal is
    // split because the 2 would otherwise count as part of the hex escape. The line end must show
    // as a glyph too, or it would break the packet's line in two.
    packet.cutEntry =
        "\x9B"
        "2J\nX";
    packet.cutPresentBytes = 1;
    packet.cutWholeBytes = 2;
    packet.incomplete = true;
    report.packets = {packet};
    // The same path is recorded twice because the two lines use it differently: the packet's line
    // gives only the count, the summary also names the file.
    report.failedFiles = packet.failedFiles;
    EXPECT_EQ(velins::outcomeLines(report, "velins", {.hostFolder = "/c/velor"}),
              "EVIL.VPK: 1 file could not be written; the archive is cut short: "
              "\u00A2"
              "2J\u25D9X has 1 of 2 bytes\n"
              "velins: the installation into C:\\velor is incomplete: 1 file could not be "
              "written (C:\\VELOR\\\u2190]0;X\u2022); 1 packet not installed whole (EVIL.VPK) "
              "(set VELINS_LOG=FILE for a log of what failed)\n");
}

}  // namespace
