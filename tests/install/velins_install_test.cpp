// Whole installations with the velins program, headless: every file it leaves
// in the target directory and in C:\autoexec.bat, for a fresh directory, a
// second run into the same one, a target whose parent folder is missing, and
// packets that sit in the target directory.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <set>

#include "tests/install/install_fixture.h"
#include "tests/support/archives.h"
#include "tests/support/files.h"
#include "tests/support/temp_folder.h"
#include "tests/support/velins_run.h"
#include "velins/exit_status.h"

namespace {

namespace fs = std::filesystem;
using installtest::crlfLines;
using installtest::repeatedLines;
using testsupport::readFile;

// One unused record, two empty quoted fields. expectedFiles pads its lists with it to a fixed
// length: 20 lines in vel.dat, 40 in each .hrp file.
const std::string freeLine = "\"\",\"\"";

// The day every run of these tests takes as today, whatever the host's date.
constexpr const char* runDate = "12-24-2026";

// Accepts the terms, keeps or types the directory, selects both add-ons,
// installs and answers the autostart question.
std::string installScript(const std::string& typedTarget, bool autostart) {
    // Each wait holds the script until the text of the next screen is there, so a click can't land
    // on the screen before it. The texts must match what the program shows, and the order of the
    // steps follows its dialogs.
    std::string script =
        "date 2026-12-24\nwait \"[ABLEHNEN]\"\nclick 16 12\nwait \"Geben Sie bitte\"\n";
    // An empty target keeps the directory the program proposes. Otherwise the field has to be
    // emptied first: eight Backspaces, one for each character of C:\velor. A longer proposal would
    // need more, or its start would stay in front of the typed path.
    if (!typedTarget.empty()) {
        for (int i = 0; i < 8; ++i) {
            script += "key Backspace\n";
        }
        script += "type \"" + typedTarget + "\"\n";
    }
    // A click is a row, then a column. The packet list starts at row 8, so with EDITOR.VPK,
    // GAMES.VPK and VELINS.VPK the clicks on rows 8 and 9 pick the two add-ons, and row 22 starts
    // the installation.
    script +=
        "key Enter\nwait \"Ist folgender\"\nclick 9 12\nwait \"[Install]\"\nframes 20\n"
        "click 8 13\nframes 5\nclick 9 13\nframes 5\nclick 22 13\n"
        "wait \"Soll VELOR automatisch\"\n";
    // Both answers sit on row 14, and only the column tells yes (12) from no (40).
    script += autostart ? "click 14 12\n" : "click 14 40\n";
    script += "wait \"Installation fertig\"\nclick 10 12\n";
    return script;
}

// The block that one run with autostart adds to autoexec.bat. The date stands in it twice, in the
// form of runDate. The path is fixed, so the block fits only runs that keep C:\velor as the
// target.
std::string autostartBlock(const std::string& date) {
    return crlfLines({"rem ***** " + date + " *********", "@echo VELOR Autostart " + date,
                      "@echo --------------------------", "C:", "cd\\velor", "C:\\velor\\velor.exe",
                      "rem *****************************"});
}

// The target directory's files, by lower-case name.
std::map<std::string, std::string> targetFiles(const fs::path& folder) {
    // Lower-case keys let expectedFiles name each file one way, whatever case the installer gave
    // it. Two files whose names differ only in case would share one key, and the later one would
    // replace the earlier.
    std::map<std::string, std::string> files;
    for (const std::string& name : testsupport::namesIn(folder)) {
        std::string lower = name;
        for (char& c : lower) {
            // Only A to Z change; other bytes of a name, digits and '~' among them, stay as they
            // are.
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        }
        files[lower] = readFile(folder / name);
    }
    return files;
}

std::map<std::string, std::string> expectedFiles(int runs) {
    std::string editorList;
    for (int i = 0; i < runs; ++i) {
        editorList += crlfLines({"\"edit\",\"edit.exe\"", "\"tools\",\"tools.vel\""});
    }
    // The list keeps its 40 lines: after two runs, four records and 36 free lines.
    editorList += repeatedLines(freeLine, 40 - 2 * static_cast<std::size_t>(runs));
    // The games packet enters one record per run, so two runs leave two records and 38 free lines.
    std::string gamesList =
        repeatedLines("\"games\",\"games.exe\"", static_cast<std::size_t>(runs)) +
        repeatedLines(freeLine, 40 - static_cast<std::size_t>(runs));
    // Names are in lower case, as targetFiles returns them. Contents are compared byte for byte,
    // so the CR LF line ends and the blank in the middle of the long maus.dat rows count as well.
    // Those rows hold 16 values each and the last one 6, 70 in all, as many as the routine in the
    // mouse service's tests has bytes.
    return {
        {"pfad.dat", "\"C:\\velor\",\"\",0\r\n1,0,14,3,11,12,4\r\n"},
        {"vel.dat", crlfLines({"\"EDITOR\",\"EDITOR.hrp\"", "\"GAMES\",\"GAMES.hrp\""}) +
                        repeatedLines(freeLine, 18)},
        {"maus.dat",
         "B8,00,00,BB,00,00,B9,00, 00,BA,00,00,CD,00,06,56\r\n"
         "B8,00,00,8E,C0,B8,00,00, 8B,F0,26,88,0C,26,88,6C\r\n"
         "01,B8,00,00,8E,C0,B8,00, 00,8B,F0,26,88,14,26,88\r\n"
         "74,01,B8,00,00,8E,C0,B8, 00,00,8B,F0,26,88,1C,26\r\n"
         "88,7C,01,5E,07,CB\r\n"},
        {"desktop.dat", repeatedLines("0,0,0,0,\"\"", 30)},
        {"vorma.dat",
         crlfLines({"/////////", "/U/////U/", "//T///T//", "///S/S///", "////R////", "///S/S///",
                    "//T///T//", "/U/////U/", "////O////", "////O////", "////O////", "////O////",
                    "/////////", "/Y///////", "/Y///////", "/Z///////", "/ZY[_ace/", "/[///////",
                    "/[///////", "/]/]]]]]/", "/]/]/]///", "/^/^/^///", "/^/^/^^//", "/_//_//_/",
                    "/_///////", "/`/`````/", "/`/`/`/`/", "/a/a/a/a/", "/a/a///a/", "/b/b///b/",
                    "/b///////", "/c/ccccc/", "/c//c////", "/d///d///", "/d//d////", "/e/eeeee/",
                    "/e///////", "/////////"})},
        {"editor.hrp", editorList},
        {"games.hrp", gamesList},
        {"velor.exe", std::string(100, 'V')},
        {"velor.hlp", std::string(3000, 'h')},
        {"edit.exe", std::string(2002, 'E')},
        {"tools.vel", "tools"},
        {"readme.txt", std::string(2001, 'r')},
        {"games.exe", "games"},
        {"setup.exe", "setup"},
    };
}

// Goes through the expected files, so a missing or differing file is reported by name, while a
// surplus file shows only in the count at the end.
void expectSameFiles(const std::map<std::string, std::string>& actual,
                     const std::map<std::string, std::string>& expected) {
    for (const auto& [name, bytes] : expected) {
        const auto found = actual.find(name);
        // Must stop here, because the next line reads through the iterator. ASSERT leaves only
        // this function: the files after the missing one are not compared, but the calling test
        // goes on.
        ASSERT_NE(found, actual.end()) << name << " is missing";
        EXPECT_EQ(found->second, bytes) << name;
    }
    // Every expected name has been found by now, so equal counts mean that there is no further
    // file.
    EXPECT_EQ(actual.size(), expected.size());
}

TEST(VelinsInstall, FreshDirectoryThenASecondRunIntoIt) {
    testsupport::TempFolder root;
    const fs::path work = root.path() / "work";
    const fs::path driveC = root.path() / "c";
    fs::create_directories(work);
    fs::create_directories(driveC);
    testsupport::writeKernelAndAddOns(work);

    // Both runs use the same folders, so the second one meets the files of the first. If a run
    // fails, the ASSERT ends the test, as the next run's expectations build on it.
    for (int run = 1; run <= 2; ++run) {
        const testsupport::RunResult result =
            testsupport::runVelins(work, driveC, installScript("", true));
        ASSERT_EQ(result.status, 0) << "run " << run << "\n" << result.err;

        SCOPED_TRACE("run " + std::to_string(run));
        // vel.dat keeps its records; the program files are entered again.
        expectSameFiles(targetFiles(driveC / "velor"), expectedFiles(run));
        // A run adds its block and leaves the earlier ones alone: after the second run
        // autoexec.bat holds two equal blocks, equal because the script sets the same date each
        // time.
        std::string blocks;
        for (int i = 0; i < run; ++i) {
            blocks += autostartBlock(runDate);
        }
        EXPECT_EQ(readFile(installtest::findFile(driveC, "autoexec.bat")), blocks);
        EXPECT_NE(result.cwdFile.find("velor"), std::string::npos) << result.cwdFile;
        // The archives stay as they were.
        EXPECT_EQ(testsupport::namesIn(work),
                  (std::set<std::string>{"EDITOR.VPK", "GAMES.VPK", "VELINS.VPK"}));
    }
}

TEST(VelinsInstall, MissingParentFolderWritesNothing) {
    testsupport::TempFolder root;
    const fs::path work = root.path() / "work";
    const fs::path driveC = root.path() / "c";
    fs::create_directories(work);
    fs::create_directories(driveC);
    testsupport::writeKernelAndAddOns(work);

    const testsupport::RunResult result =
        testsupport::runVelins(work, driveC, installScript("C:\\nope\\velor", false));
    EXPECT_EQ(result.status, velins::exitCode(velins::ExitStatus::installedIncomplete))
        << result.err;
    EXPECT_TRUE(testsupport::namesIn(driveC).empty());
    EXPECT_EQ(testsupport::namesIn(work).size(), 3u);
}

// Packets in the target directory that hold an entry of their own name (in
// another case, or by the alias the packet goes by): the installer skips that
// entry, since creating it would empty the packet being read, and installs
// the rest; both packets stay as they were.
TEST(VelinsInstall, PacketsInTheTargetKeepTheirBytes) {
    testsupport::TempFolder root;
    const fs::path driveC = root.path() / "c";
    const fs::path target = driveC / "velor";
    fs::create_directories(target);
    testsupport::writeArchive(target / "VELINS.VPK", {{"velor.exe", std::string(100, 'V')},
                                                      {"velins.vpk", std::string(50, 'x')},
                                                      {"velor.hlp", std::string(3000, 'h')}});
    testsupport::writeArchive(target / "verylongaddon.vpk",
                              {{"VERYLO~1.VPK", std::string(50, 'y')}, {"addon.txt", "addon"}});
    const std::string kernel = readFile(target / "VELINS.VPK");
    const std::string addOn = readFile(target / "verylongaddon.vpk");
    const fs::path log = root.path() / "log";

    // The list is VELINS.VPK, VERYLO~1.VPK: select the add-on, install.
    const std::string script =
        "wait \"[ABLEHNEN]\"\nclick 16 12\nwait \"Geben Sie bitte\"\nkey Enter\n"
        "wait \"Ist folgender\"\nclick 9 12\nwait \"[Install]\"\nframes 20\n"
        "click 9 13\nframes 5\nclick 22 13\nwait \"Soll VELOR automatisch\"\nclick 14 40\n"
        "wait \"Installation fertig\"\nclick 10 12\n";
    const testsupport::RunResult result =
        testsupport::runVelins(target, driveC, script, "VELINS_LOG=" + log.string());
    // The two entries were not unpacked: the installation is incomplete.
    ASSERT_EQ(result.status, velins::exitCode(velins::ExitStatus::installedIncomplete))
        << result.err;
    EXPECT_NE(result.out.find("incomplete: 2 files could not be written (C:\\VELOR\\VELINS.VPK, "
                              "C:\\VELOR\\VERYLO~1.VPK)"),
              std::string::npos)
        << result.out;
    EXPECT_EQ(readFile(target / "VELINS.VPK"), kernel);
    EXPECT_EQ(readFile(target / "verylongaddon.vpk"), addOn);
    EXPECT_EQ(readFile(target / "velor.exe"), std::string(100, 'V'));
    EXPECT_EQ(readFile(target / "velor.hlp"), std::string(3000, 'h'));
    EXPECT_EQ(readFile(target / "addon.txt"), "addon");
    const std::string skips = readFile(log);
    EXPECT_NE(skips.find("skipped create C:\\velor\\velins.vpk: the file is open for reading"),
              std::string::npos)
        << skips;
    EXPECT_NE(skips.find("skipped create C:\\velor\\VERYLO~1.VPK: the file is open for reading"),
              std::string::npos)
        << skips;
}

}  // namespace
