// The installation steps: the step screen, the five data files, step 7's
// slot loop, and the autostart block appended to C:\autoexec.bat.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>

#include "mouse/mouse.h"
#include "tests/install/install_fixture.h"
#include "tests/support/archives.h"
#include "tests/support/files.h"

namespace {

using installtest::crlfLines;
using installtest::InstallRun;
using installtest::repeatedLines;
using testsupport::readFile;

const std::string mausDat =
    "B8,00,00,BB,00,00,B9,00, 00,BA,00,00,CD,00,06,56\r\n"
    "B8,00,00,8E,C0,B8,00,00, 8B,F0,26,88,0C,26,88,6C\r\n"
    "01,B8,00,00,8E,C0,B8,00, 00,8B,F0,26,88,14,26,88\r\n"
    "74,01,B8,00,00,8E,C0,B8, 00,00,8B,F0,26,88,1C,26\r\n"
    "88,7C,01,5E,07,CB\r\n";

const std::string vormaDat = crlfLines({
    "/////////", "/U/////U/", "//T///T//", "///S/S///", "////R////", "///S/S///", "//T///T//",
    "/U/////U/", "////O////", "////O////", "////O////", "////O////", "/////////", "/Y///////",
    "/Y///////", "/Z///////", "/ZY[_ace/", "/[///////", "/[///////", "/]/]]]]]/", "/]/]/]///",
    "/^/^/^///", "/^/^/^^//", "/_//_//_/", "/_///////", "/`/`````/", "/`/`/`/`/", "/a/a/a/a/",
    "/a/a///a/", "/b/b///b/", "/b///////", "/c/ccccc/", "/c//c////", "/d///d///", "/d//d////",
    "/e/eeeee/", "/e///////", "/////////",
});

// vel.dat has room for 20 records; a record whose two items are both empty is a free one.
const std::string freeVelDat = repeatedLines("\"\",\"\"", 20);

TEST(InstallSteps, FreshTargetGetsTheFiveDataFiles) {
    InstallRun run;
    installer::runInstallSteps(*run.installer);

    // The whole set of names is compared, so an extra file or a name in other letters fails as
    // well. The target folder is not made by the fixture; the steps create it.
    EXPECT_EQ(
        testsupport::namesIn(run.target()),
        (std::set<std::string>{"desktop.dat", "maus.dat", "pfad.dat", "vel.dat", "vorma.dat"}));
    EXPECT_EQ(readFile(run.target() / "pfad.dat"), "\"C:\\velor\",\"\",0\r\n1,0,14,3,11,12,4\r\n");
    EXPECT_EQ(readFile(run.target() / "vel.dat"), freeVelDat);
    EXPECT_EQ(readFile(run.target() / "maus.dat"), mausDat);
    EXPECT_EQ(readFile(run.target() / "desktop.dat"), repeatedLines("0,0,0,0,\"\"", 30));
    EXPECT_EQ(readFile(run.target() / "vorma.dat"), vormaDat);
    // Checks the constant itself: four lines of 48 characters and one of 17, each with CR LF, make
    // 4 * 50 + 19 = 219 bytes.
    EXPECT_EQ(mausDat.size(), 219u);
    // 38 lines of 9 characters with CR LF make 38 * 11 = 418 bytes.
    EXPECT_EQ(vormaDat.size(), 418u);
    EXPECT_EQ(run.machine->files().openFileCount(), 0);
}

TEST(InstallSteps, StepScreenAfterTheLastStep) {
    InstallRun run;
    installer::runInstallSteps(*run.installer);
    const platform::Machine& m = *run.machine;
    EXPECT_EQ(installtest::screenText(m, 6, 12, 4, 40),
              "Installation - Bitte warten !           \n"
              "----------------------------------------\n"
              "                                        \n"
              "███████         Entpacke Komponenten    \n");
    // The longest label, step 1's, leaves nothing behind.
    EXPECT_TRUE(installtest::colorsAre(m, 9, 12, 7, 14, 3));
    // The label starts in column 28 and has 20 characters; the 22 cells also take in the two
    // behind it, which the text check above shows as blanks.
    EXPECT_TRUE(installtest::colorsAre(m, 9, 28, 22, 15, 3));
    // Step 7's window, with no packet selected, is left empty.
    EXPECT_EQ(installtest::screenText(m, 16, 11, 1, 49), std::string(49, ' ') + "\n");
}

TEST(InstallSteps, SecondRunKeepsVelDatAndReplacesTheRest) {
    InstallRun run;
    std::filesystem::create_directories(run.target());
    const std::string vel = "\"EDITOR\",\"EDITOR.hrp\"\r\n";
    testsupport::writeFile(run.target() / "vel.dat", vel);
    // Longer than the 219 bytes written over it, so a rewrite that did not cut the old file would
    // leave a tail of m bytes.
    testsupport::writeFile(run.target() / "maus.dat", std::string(1000, 'm'));
    // The folder on the host is named velor. The files are still expected in that folder, while
    // pfad.dat repeats the path in the letters given here.
    run.installer->targetPath = "C:\\VELOR";  // as typed
    installer::runInstallSteps(*run.installer);
    EXPECT_EQ(readFile(run.target() / "vel.dat"), vel);
    EXPECT_EQ(readFile(run.target() / "maus.dat"), mausDat);
    EXPECT_EQ(readFile(run.target() / "pfad.dat"), "\"C:\\VELOR\",\"\",0\r\n1,0,14,3,11,12,4\r\n");
}

TEST(InstallSteps, EmptyVelDatGetsItsFreeRecords) {
    InstallRun run;
    std::filesystem::create_directories(run.target());
    // Being there is not enough for vel.dat to be kept: with no bytes in it, the file is filled
    // like a missing one.
    testsupport::writeFile(run.target() / "vel.dat", "");
    installer::runInstallSteps(*run.installer);
    EXPECT_EQ(readFile(run.target() / "vel.dat"), freeVelDat);
}

TEST(InstallSteps, MissingParentFolderWritesNothingAndRunsThrough) {
    InstallRun run;
    // Two levels are missing here. The steps create neither of them, so each file they try to
    // write has no folder to go to.
    run.installer->targetPath = "C:\\nope\\velor";
    testsupport::writeFile(
        run.work() / "VELINS.VPK",
        testsupport::archiveBytes({{"velor.exe", std::string(3000, 'v')}}, true));
    // 3044 is the size of the archive just written: a header of 22 bytes, 3000 bytes of data and
    // 22 closing bytes.
    run.installer->packetList[0] = {"VELINS.VPK", 3044, 1};
    run.installer->packetCount = 1;
    installer::runInstallSteps(*run.installer);
    EXPECT_TRUE(testsupport::namesIn(run.driveC()).empty());
    // The label of the last step shows that the failed steps before it did not end the run.
    EXPECT_EQ(installtest::screenText(*run.machine, 9, 28, 1, 20), "Entpacke Komponenten\n");
    // The packet is read to its end even though no file can be made from it.
    EXPECT_EQ(installtest::screenText(*run.machine, 16, 42, 1, 6), " 100 %\n");
    EXPECT_EQ(run.machine->files().openFileCount(), 0);
}

TEST(InstallSteps, StepSevenUnpacksSelectedSlotsUpToPacketCount) {
    InstallRun run;
    installer::Installer& in = *run.installer;
    const auto addPacket = [&](int slot, const std::string& name, std::int16_t selected) {
        const std::string file = "f" + std::to_string(slot) + ".txt";
        // Each archive holds a file named after its slot, so the files in the target tell which
        // slots were unpacked.
        testsupport::writeFile(run.work() / name, testsupport::archiveBytes({{file, "x"}}, true));
        in.packetList[static_cast<std::size_t>(slot)] = {name, 45, selected};
    };
    addPacket(0, "VELINS.VPK", 1);
    addPacket(1, "VELINS1.VPK", 0);
    addPacket(2, "VELINS2.VPK", 2);  // only exactly 1 counts
    addPacket(3, "VELINS3.VPK", 1);  // the slot at packetCount
    addPacket(4, "VELINS4.VPK", 1);  // beyond it
    // packetCount acts as the last index looked at: with 3, slots 0 to 3 take part. f3.txt present
    // and f4.txt absent fix this bound from both sides.
    in.packetCount = 3;
    installer::runInstallSteps(in);
    EXPECT_TRUE(std::filesystem::exists(run.target() / "f0.txt"));
    EXPECT_FALSE(std::filesystem::exists(run.target() / "f1.txt"));
    EXPECT_FALSE(std::filesystem::exists(run.target() / "f2.txt"));
    EXPECT_TRUE(std::filesystem::exists(run.target() / "f3.txt"));
    EXPECT_FALSE(std::filesystem::exists(run.target() / "f4.txt"));
}

// Builds the expected block for the target C:\velor only; the date appears in two of its lines,
// and a changed layout has to be changed here too.
std::string autostartBlock(const std::string& date) {
    return crlfLines({
        "rem ***** " + date + " *********",
        "@echo VELOR Autostart " + date,
        "@echo --------------------------",
        "C:",
        "cd\\velor",
        "C:\\velor\\velor.exe",
        "rem *****************************",
    });
}

// The text is cut at the first 1Ah together with what follows it, then gets a CR LF if it is not
// empty and does not end in a line feed, then the block. So "path c:\dos" followed by 1Ah becomes
// that line with CR LF and the block behind it.
TEST(AutostartBlock, AppendedByTheAppendRule) {
    struct Case {
        std::string name;
        bool exists;
        std::string before;
        std::string keptBefore;  // what stays ahead of the block
    };
    // Its date differs from the front end's, so an old block that was replaced or updated would
    // show in the comparison.
    const std::string oldBlock = autostartBlock("01-02-1999");
    const std::vector<Case> cases = {
        {"missing file", false, "", ""},
        {"empty file", true, "", ""},
        {"last line without CR LF", true, "@echo off", "@echo off\r\n"},
        {"last line ending in LF only", true, "@echo off\n", "@echo off\n"},
        {"1Ah at the end", true, "path c:\\dos\r\n\x1A", "path c:\\dos\r\n"},
        {"1Ah after a line without CR LF", true, "path c:\\dos\x1A", "path c:\\dos\r\n"},
        {"1Ah with bytes after it", true, "a\r\n\x1A\x1Azz", "a\r\n"},
        {"just 1Ah", true, "\x1A", ""},
        {"an earlier block stays", true, oldBlock, oldBlock},
    };
    for (const Case& c : cases) {
        InstallRun run;
        const auto file = run.driveC() / "autoexec.bat";
        if (c.exists) {
            testsupport::writeFile(file, c.before);
        }
        installer::appendAutostartBlock(*run.installer);
        // The file may have been created under a DOS name in other letters, so it is looked up
        // without regard to case.
        const std::string content = readFile(installtest::findFile(run.driveC(), "autoexec.bat"));
        // The front end's date: 24 December 2026.
        EXPECT_EQ(content, c.keptBefore + autostartBlock("12-24-2026")) << c.name;
        EXPECT_EQ(run.machine->files().openFileCount(), 0) << c.name;
    }
}

TEST(AutostartBlock, TargetLinesFollowTheTargetPath) {
    InstallRun run;
    run.installer->targetPath = "D:\\apps\\velor";
    installer::appendAutostartBlock(*run.installer);
    const std::string content = readFile(installtest::findFile(run.driveC(), "autoexec.bat"));
    // The path is split into a drive line, a cd line without the drive and the full program path.
    // The search text starts and ends with CR LF, so the three must be whole lines in a row.
    EXPECT_NE(content.find("\r\nD:\r\ncd\\apps\\velor\r\nD:\\apps\\velor\\velor.exe\r\n"),
              std::string::npos)
        << content;
}

}  // namespace
