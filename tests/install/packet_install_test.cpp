// Unpacking one packet with installPacket: the progress box, the copy steps,
// program files entered into the registry, and damaged or empty archives.
#include <gtest/gtest.h>

#include <set>

#include "tests/install/install_fixture.h"
#include "tests/support/archives.h"
#include "tests/support/files.h"
#include "velins/outcome.h"

namespace {

using installtest::InstallRun;
using installtest::screenText;
using testsupport::ArchiveEntry;
using testsupport::readFile;

// Installs `archive` (written into the work folder under `name`) into a
// freshly created C:\velor.
void install(InstallRun& run, const std::string& name, const std::string& archive) {
    std::filesystem::create_directories(run.target());
    // The work folder is the machine's current folder, which is why installPacket finds the
    // archive by its bare name.
    testsupport::writeFile(run.work() / name, archive);
    installer::installPacket(*run.installer, name);
}

TEST(PacketInstall, BoxOfAOneByteEntry) {
    InstallRun run;
    // The archive has 45 bytes: 22 of header, 1 of data and 22 closing bytes. The last percentage
    // is drawn after the entry's data, at 23 * 100 / 45 = 51.
    install(run, "VELINS.VPK", testsupport::archiveBytes({{"A.TXT", "x"}}, true));
    // 23 of the 45 archive bytes were read when the entry was done.
    EXPECT_EQ(screenText(*run.machine, 15, 10, 7, 53),
              "┌──[Archiv VELINS.VPK]────────────────────────────┐  \n"
              "│  Extracting A.TXT(1)           100 %            │▒▒\n"
              "│  █████████████████████████████████████████████  │▒▒\n"
              "│  51% of Archiv complete                         │▒▒\n"
              "│                                                 │▒▒\n"
              "└─────────────────────────────────────────────────┘▒▒\n"
              "  ▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒\n");
    const platform::Machine& m = *run.machine;
    // The title starts in column 13 with a bracket in colour 0. The 17 characters of "Archiv
    // VELINS.VPK" fill columns 14 to 30 in colour 10, and the closing bracket in column 31 has
    // colour 0 again.
    EXPECT_TRUE(installtest::colorsAre(m, 15, 13, 1, 0, 1));
    EXPECT_TRUE(installtest::colorsAre(m, 15, 14, 17, 10, 1));
    EXPECT_TRUE(installtest::colorsAre(m, 15, 31, 1, 0, 1));
    EXPECT_TRUE(installtest::colorsAre(m, 16, 13, 19, 15, 1));
    // The percentage is a field of six cells from column 42, its leading blank included.
    EXPECT_TRUE(installtest::colorsAre(m, 16, 42, 6, 15, 1));
    EXPECT_TRUE(installtest::colorsAre(m, 17, 13, 45, 14, 1));
    EXPECT_TRUE(installtest::colorsAre(m, 18, 13, 22, 15, 1));
    EXPECT_EQ(readFile(run.target() / "A.TXT"), "x");
    EXPECT_EQ(run.machine->files().openFileCount(), 0);
}

TEST(PacketInstall, TwelveCharacterNameWithFiveDigitSize) {
    InstallRun run;
    // "Extracting " takes 11 characters, the name 12 and "(12345)" 7, so the line fills columns 13
    // to 42. The blank in front of the percentage then replaces the closing parenthesis.
    install(run, "VELINS.VPK",
            testsupport::archiveBytes({{"ABCDEFGH.TXT", std::string(12345, 'q')}}, false));
    // The entry line reaches column 42, where the percentage overwrites it.
    EXPECT_EQ(screenText(*run.machine, 16, 13, 1, 35), "Extracting ABCDEFGH.TXT(12345 100 %\n");
    // Without closing bytes the archive ends with the entry's data, so the archive line reaches
    // 100 where the box above stops at 51.
    EXPECT_EQ(screenText(*run.machine, 18, 13, 1, 25), "100% of Archiv complete  \n");
    EXPECT_EQ(readFile(run.target() / "ABCDEFGH.TXT"), std::string(12345, 'q'));
}

TEST(PacketInstall, SizeShownAsStoredAndACutEntryKeptAsItWas) {
    InstallRun run;
    // Set before the packet is installed, so that the files it fails to write are entered in
    // report.failedFiles.
    run.installer->failures.watchWrites(run.installer->targetPath, run.installer->report);
    // The archive ends inside the entry's data: the file holds the bytes that
    // were there, the steps stop with them, and the packet counts as cut.
    install(run, "VELINS.VPK", testsupport::archiveBytes({{"CUT.BIN", "abcd", "  10"}}, false));
    // The size is shown as the four characters of the header, blanks included, but counts as 10: 4
    // bytes of 10 give 40 %.
    EXPECT_EQ(screenText(*run.machine, 16, 13, 1, 35), "Extracting CUT.BIN(  10)      40 % \n");
    std::string track;
    for (int i = 0; i < 20; ++i) {
        track += i < 18 ? "█" : "░";  // 4 of 10 bytes: 18 of the 45 cells
    }
    EXPECT_EQ(screenText(*run.machine, 17, 13, 1, 20), track + "\n");
    EXPECT_EQ(readFile(run.target() / "CUT.BIN"), "abcd");
    // The archive line counts bytes of the archive, not of the entry. All 26 of them, 22 of header
    // and 4 of data, have been read.
    EXPECT_EQ(screenText(*run.machine, 18, 13, 1, 4), "100%\n");
    const installer::InstallReport& report = run.installer->report;
    // The report names the file by its DOS path in capitals, although targetPath is C:\velor.
    EXPECT_EQ(report.failedFiles, std::vector<std::string>{"C:\\VELOR\\CUT.BIN"});
    ASSERT_EQ(report.packets.size(), 1u);
    EXPECT_EQ(velins::packetOutcomeText(report.packets[0]),
              "1 file could not be written; the archive is cut short: CUT.BIN has 4 of 10 bytes");
    EXPECT_TRUE(report.packets[0].incomplete);
    EXPECT_EQ(run.machine->files().openFileCount(), 0);
}

// A header cut short ends the packet as cut, with the files before it kept.
TEST(PacketInstall, CutHeaderEndsThePacketAsCut) {
    InstallRun run;
    run.installer->failures.watchWrites(run.installer->targetPath, run.installer->report);
    // The 8 characters after the first entry are only the start of a 22-byte header, so there is
    // no size to read.
    std::string bytes = testsupport::archiveBytes({{"A.TXT", "aa"}}, false) + "NEXT.BIN";
    install(run, "VELINS.VPK", bytes);
    EXPECT_EQ(readFile(run.target() / "A.TXT"), "aa");
    // No file is created for the name in the cut header.
    EXPECT_EQ(testsupport::namesIn(run.target()), std::set<std::string>{"A.TXT"});
    const installer::InstallReport& report = run.installer->report;
    // No file of the installation is cut: the packet is the one not installed whole.
    EXPECT_TRUE(report.failedFiles.empty());
    ASSERT_EQ(report.packets.size(), 1u);
    EXPECT_EQ(velins::packetOutcomeText(report.packets[0]),
              "installed, 1 file; the archive is cut short in an entry header");
    EXPECT_TRUE(report.packets[0].incomplete);
}

// Progress steps taken for an entry of each size: each step hides and shows
// the pointer, so it costs a fixed number of device calls.
TEST(PacketInstall, BlocksWhileAtLeast2002BytesRemainThenSingleBytes) {
    // Installs one entry of the given size in a fresh run and returns how many other device calls
    // the whole run made, the fixed ones for the box included.
    const auto polls = [](std::size_t size) {
        InstallRun run;
        install(run, "VELINS.VPK",
                testsupport::archiveBytes({{"E.BIN", std::string(size, 'e')}}, true));
        EXPECT_EQ(readFile(run.target() / "E.BIN").size(), size);
        return run.frontEnd.otherPolls;
    };
    const std::uint64_t oneStep = polls(1);
    const std::uint64_t twoSteps = polls(2);
    // The fixed calls are the same in both runs, so the difference between one and two steps is
    // the cost of a single step.
    const std::uint64_t perStep = twoSteps - oneStep;
    ASSERT_GT(perStep, 0u);
    struct Case {
        std::size_t size;
        std::uint64_t steps;
    };
    for (const Case c : {Case{2000, 2000}, Case{2001, 2001}, Case{2002, 3}, Case{4003, 5},
                         Case{4001, 2002}, Case{5000, 1002}}) {
        // A block takes 2000 bytes. 2002 bytes need one block and 2 single bytes, 3 steps; 4003
        // need two blocks and 3 bytes, 5 steps. 4001 leave 2001 after one block, too few for
        // another, which gives 1 + 2001 = 2002 steps.
        EXPECT_EQ(polls(c.size), oneStep + (c.steps - 1) * perStep) << c.size << " bytes";
    }
}

TEST(PacketInstall, AddOnPacketRecordsLowerCaseProgramFilesOnly) {
    InstallRun run;
    install(run, "EDITOR.VPK",
            testsupport::archiveBytes({{"prog.exe", "P"},
                                       {"data.vel", "D"},
                                       {"PROG2.EXE", "Q"},
                                       {"readme", std::string(2500, 'r')}},
                                      true));
    const std::string freeLine = "\"\",\"\"\r\n";
    std::string list = "\"prog\",\"prog.exe\"\r\n\"data\",\"data.vel\"\r\n";
    // Two programs were entered, so 38 of the list's 40 records are still free. PROG2.EXE and
    // readme are unpacked but get no record.
    for (int i = 0; i < 38; ++i) {
        list += freeLine;
    }
    EXPECT_EQ(readFile(installtest::findFile(run.target(), "EDITOR.hrp")), list);
    std::string vel = "\"EDITOR\",\"EDITOR.hrp\"\r\n";
    // One packet was entered, so 19 of the 20 records in vel.dat are free.
    for (int i = 0; i < 19; ++i) {
        vel += freeLine;
    }
    EXPECT_EQ(readFile(run.target() / "vel.dat"), vel);
    EXPECT_EQ(readFile(run.target() / "PROG2.EXE"), "Q");
    EXPECT_EQ(readFile(run.target() / "readme"), std::string(2500, 'r'));
}

TEST(PacketInstall, KernelPacketsInAnyCaseAreNotRegistered) {
    for (const std::string name : {"VELINS.VPK", "VelIns2.vpk"}) {
        InstallRun run;
        install(run, name, testsupport::archiveBytes({{"velor.exe", "V"}}, true));
        // velor.exe would be recorded for an add-on packet. The exact set shows that neither a
        // list nor vel.dat was made here.
        EXPECT_EQ(testsupport::namesIn(run.target()), std::set<std::string>{"velor.exe"}) << name;
    }
}

TEST(PacketInstall, EmptyArchiveIsDeletedAndTheNextOneInstalled) {
    InstallRun run;
    install(run, "EMPTY.VPK", "");
    // An archive without any bytes is removed from the work folder, not merely skipped.
    EXPECT_FALSE(std::filesystem::exists(run.work() / "EMPTY.VPK"));
    install(run, "GAMES.VPK", testsupport::archiveBytes({{"g.exe", "G"}}, true));
    // There is no EMPTY.hrp: the empty archive was not registered before its removal.
    EXPECT_EQ(testsupport::namesIn(run.target()),
              (std::set<std::string>{"GAMES.hrp", "g.exe", "vel.dat"}));
    EXPECT_EQ(run.machine->files().openFileCount(), 0);
}

// Which packets count as not installed whole, and what their outcome says.
TEST(PacketInstall, OutcomeAndWhetherThePacketIsWhole) {
    struct Case {
        const char* what;
        std::string archive;  // "-" for no file at all
        std::string outcome;
        bool incomplete;
    };
    // The first name is refused, yet the outcome text counts both entries; only the incomplete
    // flag tells that the packet is not whole.
    std::string hostile = testsupport::archiveBytes({{"../x", "1"}, {"B.TXT", "b"}}, true);
    // The second header has its full 22 bytes, so the packet ends because of the size in it and
    // not because the archive is cut.
    std::string damaged =
        testsupport::archiveBytes({{"A.TXT", "a"}}, false) + "BIG.BIN     99999999  ";
    const std::vector<Case> cases = {
        {"whole", testsupport::archiveBytes({{"A.TXT", "a"}}, true), "installed, 1 file", false},
        {"empty", "", "empty archive, removed", false},
        {"missing", "-", "not found", true},
        {"name refused", hostile, "installed, 2 files", true},
        {"size outside the format", damaged,
         "installed, 1 file; the rest of the archive is damaged", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InstallRun run;
        // install() would write an archive, so the case without one creates the target folder
        // itself and calls installPacket directly.
        if (c.archive == "-") {
            std::filesystem::create_directories(run.target());
            installer::installPacket(*run.installer, "VELINS.VPK");
        } else {
            install(run, "VELINS.VPK", c.archive);
        }
        ASSERT_EQ(run.installer->report.packets.size(), 1u);
        EXPECT_EQ(velins::packetOutcomeText(run.installer->report.packets[0]), c.outcome);
        EXPECT_EQ(run.installer->report.packets[0].incomplete, c.incomplete);
    }
}

TEST(PacketInstall, ExistingLongerFileIsReplaced) {
    InstallRun run;
    std::filesystem::create_directories(run.target());
    // With 5000 old bytes, a file that was opened without being emptied would keep 4997 of them
    // behind the new text.
    testsupport::writeFile(run.target() / "A.TXT", std::string(5000, 'o'));
    install(run, "VELINS.VPK", testsupport::archiveBytes({{"A.TXT", "new"}}, true));
    EXPECT_EQ(readFile(run.target() / "A.TXT"), "new");
}

TEST(PacketInstall, InvalidNameIsSkippedButItsDataAreRead) {
    InstallRun run;
    // The 4 and 3 data bytes of the two refused entries must still be read past. Otherwise the
    // next header would be taken from the wrong place and ok.exe would not be found.
    install(run, "EDITOR.VPK",
            testsupport::archiveBytes(
                {{"..\\x.exe", "evil"}, {"a b.exe", "bad"}, {"ok.exe", "fine"}}, true));
    EXPECT_EQ(testsupport::namesIn(run.target()),
              (std::set<std::string>{"EDITOR.hrp", "ok.exe", "vel.dat"}));
    EXPECT_EQ(readFile(run.target() / "ok.exe"), "fine");
    EXPECT_FALSE(std::filesystem::exists(run.driveC() / "x.exe"));
    // Only the unpacked program is entered.
    const std::string list = readFile(installtest::findFile(run.target(), "EDITOR.hrp"));
    // The first record takes 13 characters and CR LF, 15 in all. The next four begin an empty
    // record, so ok.exe is the first and only program entered up to there.
    EXPECT_EQ(list.substr(0, 19), "\"ok\",\"ok.exe\"\r\n\"\",\"");
}

TEST(PacketInstall, SizeOutsideTheFormatEndsThePacket) {
    InstallRun run;
    std::string bytes = testsupport::archiveBytes({{"first.txt", "1"}}, false);
    // last.txt is a sound entry, but with an unusable size in front of it there is no telling
    // where its header begins, so reading stops before it.
    bytes += testsupport::archiveBytes({{"huge.txt", "2", "99999999"}, {"last.txt", "3"}}, true);
    install(run, "VELINS.VPK", bytes);
    EXPECT_EQ(testsupport::namesIn(run.target()), std::set<std::string>{"first.txt"});
    EXPECT_EQ(run.machine->files().openFileCount(), 0);
}

TEST(PacketInstall, MissingTargetReadsThePacketAndWritesNothing) {
    InstallRun run;
    run.installer->targetPath = "C:\\nope\\velor";
    testsupport::writeFile(
        run.work() / "EDITOR.VPK",
        testsupport::archiveBytes({{"edit.exe", std::string(3000, 'e')}}, false));
    installer::installPacket(*run.installer, "EDITOR.VPK");
    EXPECT_TRUE(testsupport::namesIn(run.driveC()).empty());
    // Both percentages reach 100 because the data are read to the end whether or not there is a
    // file to take them.
    EXPECT_EQ(screenText(*run.machine, 16, 42, 1, 6), " 100 %\n");
    EXPECT_EQ(screenText(*run.machine, 18, 13, 1, 4), "100%\n");
    EXPECT_EQ(run.machine->files().openFileCount(), 0);
}

}  // namespace
