// velins --verify and --remove run as the real program on an installation
// made by an unattended run: the lines and statuses of each path, the
// refusals (which change nothing), a file two packets bring, a changed file,
// a missing file and a missing archive, vel.dat byte for byte after a
// removal, and the --json objects read back with the tests' JSON reader.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/archives.h"
#include "tests/support/command_run.h"
#include "tests/support/files.h"
#include "tests/support/json.h"
#include "tests/support/shell.h"
#include "tests/support/temp_folder.h"
#include "tests/support/text.h"
#include "velins/exit_status.h"

namespace {

namespace fs = std::filesystem;
using testsupport::CommandRun;
using testsupport::JsonValue;
using testsupport::readFile;
using testsupport::shellQuoted;
using testsupport::writeFile;
using velins::exitCode;
using velins::ExitStatus;

// Installs three small packets into a scratch folder mapped as drive C:, disturbs the installed
// files or the archives, and runs the built program again to compare its status, output and what
// is left on disk. The fixture makes the installation before each test, so a test starts from a
// whole one and may damage it freely. The last test stands apart: it uses the demo packets and
// holds the output against the manual. The constant here is one unused record of vel.dat, two
// empty quoted fields and a line end, from which the expected registry contents are built.
const std::string freeRecord = "\"\",\"\"\r\n";

// A record is 7 bytes, so freeRecords(20), the vel.dat of an installation without add-ons, is 140
// bytes long.
std::string freeRecords(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += freeRecord;
    }
    return text;
}

// The packets of an installation whose add-ons share common.dat (with other
// bytes in each: GAMES, installed after EDITOR, leaves its own) and whose
// EXTRA packet brings a file of the product's own, pfad.dat.
void writePackets(const fs::path& folder) {
    // The order of the entries matters in all three archives: reports list files as the archive
    // does, not by name.
    testsupport::writeArchive(folder / "VELINS.VPK", {{"velor.exe", std::string(100, 'V')},
                                                      {"velor.hlp", std::string(3000, 'h')}});
    // edit.exe is 2002 bytes long, and the verify test overwrites it with as many other bytes.
    // Change the two lengths together.
    testsupport::writeArchive(folder / "EDITOR.VPK", {{"edit.exe", std::string(2002, 'E')},
                                                      {"tools.vel", "tools"},
                                                      {"readme.txt", std::string(2001, 'r')},
                                                      {"help.txt", "help"},
                                                      {"common.dat", "editor's"}});
    // common.dat has to stay last here, because AnArchiveCutShortIsSaidWithStatus4 shortens the
    // archive from its end and expects this file to suffer.
    testsupport::writeArchive(
        folder / "GAMES.VPK",
        {{"games.exe", "games"}, {"SETUP.EXE", "setup"}, {"common.dat", "games'"}});
}

// GoogleTest builds a new fixture object for each test, so every test has its own scratch folder
// and installation, and no order among them is needed.
class InstallationModes : public testing::Test {
protected:
    void SetUp() override {
        // Both folders must exist before velins starts: the packet folder is its working
        // directory, and a mapped drive has to be an existing folder.
        fs::create_directories(packets());
        fs::create_directories(driveC());
        writePackets(packets());
        // The answers lie beside the packet folder, not in it, so the run gets their full path.
        writeFile(scratch_ / "answers", "target = C:\\velor\npackets = all\n");
        const CommandRun install = velins("--unattended " + shellQuoted(scratch_ / "answers"));
        // A fatal failure in SetUp makes GoogleTest skip the test's body, so no test goes on with
        // a broken installation.
        ASSERT_EQ(install.status, 0) << install.out << install.err;
    }

    fs::path packets() const { return scratch_ / "packets"; }
    fs::path driveC() const { return scratch_ / "c"; }
    // The host's side of C:\velor. Tests change files here directly, and the expected summaries
    // print this path in brackets after the DOS one.
    fs::path target() const { return driveC() / "velor"; }

    // velins in the packet folder with drive C: mapped; `arguments` are shell words.
    CommandRun velins(const std::string& arguments) const {
        // No --packets is passed, so the packets are found through the working directory.
        // Unsetting VELINS_LOG keeps a log set in the caller's environment out of the run. As the
        // arguments reach the shell unquoted, the tests put C:\velor in single quotes; otherwise
        // the shell would drop the backslash.
        return testsupport::runInFolder(
            packets(), "env -u VELINS_LOG " +
                           shellQuoted(std::string(VELOR_BUILD_DIR) + "/velins") +
                           " --drive C=" + shellQuoted(driveC()) + " " + arguments);
    }
    // The JSON object a --json run printed; fails the test when it is none.
    static JsonValue json(const CommandRun& run) {
        // ASSERT macros work only in functions returning void, so a parse failure is recorded with
        // EXPECT and an empty value is returned for the test to carry on with.
        std::string error;
        const auto value = testsupport::parseJson(run.out, &error);
        EXPECT_TRUE(value) << error << "\n" << run.out;
        return value ? *value : JsonValue{};
    }

    const testsupport::TempFolder scratch_;
};

TEST_F(InstallationModes, VerifyOfAWholeInstallationSaysSoWithStatus0) {
    // With no packet named, every packet is checked, the kernel packet VELINS.VPK included.
    const CommandRun run = velins("--verify 'C:\\velor'");
    EXPECT_EQ(run.status, exitCode(ExitStatus::checked)) << run.err;
    // common.dat holds GAMES' bytes: as GAMES brought it, it is EDITOR's as installed too.
    EXPECT_EQ(run.out,
              "EDITOR.VPK: all 5 files as installed\n"
              "GAMES.VPK: all 3 files as installed\n"
              "VELINS.VPK: both files as installed\n"
              "velins: C:\\velor (" +
                  target().string() + "): every file of 3 packets as installed\n");
    EXPECT_EQ(run.err, "");
}

TEST_F(InstallationModes, VerifyNamesChangedAndMissingFilesWithStatus4) {
    // The same length as the installed file, so comparing sizes alone would miss the change.
    writeFile(target() / "edit.exe", std::string(2002, 'X'));
    // Begins with the five bytes the packet brought, so a comparison that stopped at the packed
    // length would miss the change.
    writeFile(target() / "SETUP.EXE", "setup and more");
    writeFile(target() / "common.dat", "mine");  // neither packet's now
    for (const char* name : {"tools.vel", "readme.txt", "help.txt"}) {
        fs::remove(target() / name);
    }
    const CommandRun run = velins("--verify 'C:\\velor'");
    EXPECT_EQ(run.status, exitCode(ExitStatus::differs)) << run.err;
    // The totals add up per packet, not per file on disk: EDITOR has 2 changed and GAMES 2, which
    // makes 4 although common.dat is one file counted twice. The 3 missing are all EDITOR's.
    EXPECT_EQ(run.out,
              "EDITOR.VPK: 5 of 5 files not as installed; changed: edit.exe, common.dat; "
              "missing: tools.vel, readme.txt, help.txt\n"
              "GAMES.VPK: 2 of 3 files not as installed; changed: SETUP.EXE, common.dat\n"
              "VELINS.VPK: both files as installed\n"
              "velins: C:\\velor (" +
                  target().string() +
                  "): 2 of 3 packets not as installed (4 changed, 3 missing)\n");

    // Moves edit.exe from changed to missing, which makes four missing files: the line names the
    // first three in archive order and sums up the rest as "and 1 more".
    fs::remove(target() / "edit.exe");
    // A packet may be named in lower case and without its extension: editor finds EDITOR.VPK.
    const CommandRun one = velins("--verify 'C:\\velor' editor");
    EXPECT_EQ(one.status, exitCode(ExitStatus::differs));
    EXPECT_NE(one.out.find("EDITOR.VPK: 5 of 5 files not as installed; changed: common.dat; "
                           "missing: edit.exe, tools.vel, readme.txt and 1 more\n"),
              std::string::npos)
        << one.out;

    // The object lists all four missing names where the text line stops after three, and its
    // status repeats the exit status.
    const JsonValue object = json(velins("--verify 'C:\\velor' EDITOR.VPK --json"));
    EXPECT_EQ(object["status"].number, 4);
    ASSERT_EQ(object["packets"].items.size(), 1u);
    const JsonValue& editor = object["packets"][0];
    EXPECT_EQ(editor["archive"].text, "EDITOR.VPK");
    EXPECT_EQ(editor["outcome"].text, "differs");
    EXPECT_EQ(editor["files"].number, 5);
    EXPECT_EQ(editor["changed"].strings(), std::vector<std::string>{"common.dat"});
    EXPECT_EQ(editor["missing"].strings(),
              (std::vector<std::string>{"edit.exe", "tools.vel", "readme.txt", "help.txt"}));
}

TEST_F(InstallationModes, APacketWhoseArchiveIsGoneIsNotCheckedAndCannotBeRemoved) {
    // Moving the archive leaves vel.dat alone, so GAMES still counts as installed.
    fs::rename(packets() / "GAMES.VPK", scratch_ / "GAMES.VPK");
    // Without GAMES' archive its common.dat would count as EDITOR's changed.
    writeFile(target() / "common.dat", "editor's");
    const CommandRun run = velins("--verify 'C:\\velor'");
    // A packet that could not be checked is no difference: with the other two whole, the status
    // stays 0.
    EXPECT_EQ(run.status, exitCode(ExitStatus::checked)) << run.err;
    EXPECT_NE(run.out.find("GAMES: not checked: vel.dat names it, but its archive is not in the "
                           "packet folder\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("every file of 2 packets as installed; 1 packet not checked, no "
                           "archive in " +
                           packets().string() + "\n"),
              std::string::npos)
        << run.out;
    // GAMES is second in the list while its archive is there; without it, it comes third, after
    // the two packets that were checked.
    EXPECT_EQ(json(velins("--verify 'C:\\velor' --json"))["packets"][2]["outcome"].text,
              "not_checked");

    // Taken after the changes above, so a difference at the end can only come from the refused
    // runs.
    const testsupport::Listing before = testsupport::listing(driveC());
    // Verifying everything merely skips GAMES, but naming it is refused. Removing EDITOR is
    // refused too, although its own archive is there: without GAMES' archive nothing shows that
    // common.dat is shared.
    for (const char* arguments : {"--verify 'C:\\velor' GAMES.VPK", "--remove 'C:\\velor' GAMES",
                                  "--remove 'C:\\velor' EDITOR.VPK"}) {
        const CommandRun refused = velins(arguments);
        EXPECT_EQ(refused.status, exitCode(ExitStatus::usage)) << arguments;
        EXPECT_NE(refused.err.find("--packets DIR"), std::string::npos) << refused.err;
        EXPECT_EQ(refused.out, "") << arguments;
    }
    EXPECT_EQ(testsupport::listing(driveC()), before);
}

// An archive cut short after the installation: its last file is longer than
// what is left of the entry, and the line says why.
TEST_F(InstallationModes, AnArchiveCutShortIsSaidWithStatus4) {
    const std::string games = readFile(packets() / "GAMES.VPK");
    // The installed files are untouched; only what they are compared with is two bytes short. The
    // first two entries still match, so common.dat alone counts as changed.
    writeFile(packets() / "GAMES.VPK", games.substr(0, games.size() - 2));
    const CommandRun run = velins("--verify 'C:\\velor' GAMES.VPK");
    EXPECT_EQ(run.status, exitCode(ExitStatus::differs));
    EXPECT_NE(run.out.find("GAMES.VPK: 1 of 3 files not as installed; changed: common.dat; its "
                           "archive is cut short\n"),
              std::string::npos)
        << run.out;
}

TEST_F(InstallationModes, RemoveDeletesWhatIsAsInstalledAndFreesTheRecord) {
    const CommandRun run = velins("--remove 'C:\\velor' EDITOR.VPK");
    EXPECT_EQ(run.status, exitCode(ExitStatus::checked)) << run.err;
    // Of EDITOR's five files, common.dat stays because GAMES, still installed, brings it too.
    EXPECT_EQ(run.out,
              "EDITOR.VPK: removed; 4 files deleted; kept 1 that the installation still "
              "needs: common.dat\n"
              "velins: removed 1 packet from C:\\velor (" +
                  target().string() + ")\n");
    // Comparing the whole set catches a file left behind as well as one deleted too many.
    // maus.dat, desktop.dat and the like are in none of the packets: they are the installation's
    // own and stay.
    EXPECT_EQ(testsupport::namesIn(target()),
              (std::set<std::string>{"GAMES.hrp", "SETUP.EXE", "common.dat", "desktop.dat",
                                     "games.exe", "maus.dat", "pfad.dat", "vel.dat", "velor.exe",
                                     "velor.hlp", "vorma.dat"}));
    // Record 1 is free in its place; GAMES stays in record 2; 20 records.
    EXPECT_EQ(readFile(target() / "vel.dat"),
              freeRecord + "\"GAMES\",\"GAMES.hrp\"\r\n" + freeRecords(18));

    // With EDITOR gone, common.dat is GAMES' alone and goes with it.
    const JsonValue games = json(velins("--remove 'C:\\velor' GAMES.VPK --json"));
    EXPECT_EQ(games["status"].number, 0);
    EXPECT_EQ(games["mode"].text, "remove");
    EXPECT_EQ(games["target"]["dos"].text, "C:\\velor");
    EXPECT_EQ(games["target"]["host"].text, target().string());
    const JsonValue& packet = games["packets"][0];
    EXPECT_EQ(packet["outcome"].text, "removed");
    // Only the packet's entries are listed. GAMES.hrp goes as well, as the set of names below
    // shows, but is not reported here.
    EXPECT_EQ(packet["deleted"].strings(),
              (std::vector<std::string>{"games.exe", "SETUP.EXE", "common.dat"}));
    EXPECT_EQ(packet["registry"].text, "freed");
    // Both records are free again and none is cut off, so the file is back to 20 empty ones.
    EXPECT_EQ(readFile(target() / "vel.dat"), freeRecords(20));
    EXPECT_EQ(testsupport::namesIn(target()),
              (std::set<std::string>{"desktop.dat", "maus.dat", "pfad.dat", "vel.dat", "velor.exe",
                                     "velor.hlp", "vorma.dat"}));
    // Taken out, it is no longer the installation's.
    EXPECT_EQ(velins("--remove 'C:\\velor' GAMES.VPK").status, exitCode(ExitStatus::usage));
}

TEST_F(InstallationModes, RemoveKeepsChangedFilesAndTheProductsOwnWithStatus4) {
    // An add-on that brings a file of the product's own name.
    testsupport::writeArchive(packets() / "EXTRA.VPK",
                              {{"pfad.dat", "extra's"}, {"extra.txt", "extra"}});
    // "kernel = no" keeps VELINS.VPK out of this second run; the run in JsonNamesAreGlyphs lacks
    // the line and installs it again.
    writeFile(scratch_ / "extra", "target = C:\\velor\npackets = EXTRA.VPK\nkernel = no\n");
    ASSERT_EQ(velins("--unattended " + shellQuoted(scratch_ / "extra")).status, 0);
    const CommandRun extra = velins("--remove 'C:\\velor' EXTRA");
    // Keeping a file the installation needs is no difference, so the status is 0 although pfad.dat
    // stays.
    EXPECT_EQ(extra.status, exitCode(ExitStatus::checked)) << extra.out << extra.err;
    EXPECT_TRUE(fs::exists(target() / "pfad.dat"));
    EXPECT_FALSE(fs::exists(target() / "extra.txt"));

    writeFile(target() / "readme.txt", "my notes");
    fs::remove(target() / "help.txt");
    // On Linux the folder's permissions, not the file's, decide whether a file can be deleted, so
    // it is velins itself that respects the missing write permission here.
    fs::permissions(target() / "tools.vel", fs::perms::owner_read | fs::perms::group_read);
    const CommandRun run = velins("--remove 'C:\\velor' EDITOR.VPK");
    fs::permissions(target() / "tools.vel", fs::perms::owner_all);
    EXPECT_EQ(run.status, exitCode(ExitStatus::differs));
    // Each of the five files meets another fate: edit.exe is deleted, help.txt was gone,
    // readme.txt is changed, common.dat is shared and tools.vel is read-only. The packet still
    // counts as removed; the changed file and the undeletable one are what the summary repeats.
    EXPECT_EQ(run.out,
              "EDITOR.VPK: removed; 1 file deleted, 1 already gone; kept 1 changed: readme.txt; "
              "kept 1 that the installation still needs: common.dat; could not delete 1: "
              "tools.vel\n"
              "velins: removed 1 packet from C:\\velor (" +
                  target().string() + "); kept 1 changed file, 1 file could not be deleted\n");
    EXPECT_EQ(readFile(target() / "readme.txt"), "my notes");
    EXPECT_FALSE(fs::exists(target() / "edit.exe"));
    // The packet's .hrp file goes even when some of its files had to stay.
    EXPECT_FALSE(fs::exists(target() / "EDITOR.hrp"));
}

TEST_F(InstallationModes, RefusalsChangeNothingAndGiveStatus2) {
    // Present in the packet folder but never installed, unlike NOPE.VPK below, which does not
    // exist at all; the two get different messages.
    testsupport::writeArchive(packets() / "NEW.VPK", {{"new.txt", "new"}});
    // An existing folder without an installation, so that the refusal is not about a missing
    // folder.
    fs::create_directories(driveC() / "empty");
    struct Case {
        const char* arguments;
        const char* says;  // in the message on standard error
    };
    // GAMES.VPK with NEW.VPK shows that the arguments are checked as a whole: GAMES could be
    // removed by itself, but one bad name stops the run before anything is deleted.
    const Case cases[] = {
        {"--remove 'C:\\velor' VELINS.VPK", "VELINS.VPK is the kernel packet"},
        {"--remove 'C:\\velor' GAMES.VPK NEW.VPK", "does not name NEW.VPK"},
        {"--remove 'C:\\velor' NOPE.VPK", "no packet archive NOPE.VPK in"},
        {"--verify 'C:\\velor' NOPE.VPK", "no packet archive NOPE.VPK in"},
        {"--verify 'C:\\velor' GAMES.VPK ../x.vpk", "no packet archive ../x.vpk in"},
        {"--verify 'C:\\empty'", "C:\\empty (" /* host folder */},
        {"--verify velor", "'velor' is no target directory"},
        {"--remove 'D:\\velor' GAMES", "drive D: is not mapped"},
        {"--remove 'C:\\velor'", "--remove needs the PACKETs"},
        {"--verify 'C:\\velor' --unattended x", "cannot be combined"},
        {"--json", "--json needs --unattended, --verify or --remove"},
        {"GAMES.VPK", "unexpected argument 'GAMES.VPK'"},
    };
    // Covers the packets and answers as well as drive C:, and must come after NEW.VPK and the
    // empty folder are made. It is compared once after all cases, so a mismatch does not tell
    // which case caused it.
    const testsupport::Listing before = testsupport::listing(scratch_.path());
    for (const Case& c : cases) {
        const CommandRun run = velins(c.arguments);
        EXPECT_EQ(run.status, exitCode(ExitStatus::usage)) << c.arguments;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << c.arguments << ": " << run.err;
        // A plain refusal speaks on standard error alone; with --json, as below, the object goes
        // to standard output.
        EXPECT_EQ(run.out, "") << c.arguments;
    }
    EXPECT_EQ(testsupport::listing(scratch_.path()), before);

    // With --json a refusal is an object too.
    const JsonValue refused = json(velins("--remove 'C:\\velor' VELINS.VPK --json"));
    EXPECT_EQ(refused["mode"].text, "remove");
    EXPECT_EQ(refused["status"].number, 2);
    EXPECT_NE(refused["error"].text.find("kernel"), std::string::npos);
}

// Names reach the JSON as their CP437 glyphs: an entry name with ESC (which
// can be no file) and one with a CP437 letter.
TEST_F(InstallationModes, JsonNamesAreGlyphs) {
    // In CP437 the byte 84h is ä, and 1Bh is shown as a left arrow, U+2190, which is E2 86 90 in
    // UTF-8.
    testsupport::writeArchive(packets() / "ODD.VPK",
                              {{"\x84rger.txt", "a"}, {"x\x1b[2J", "b"}, {"ok.txt", "c"}});
    writeFile(scratch_ / "odd", "target = C:\\velor\npackets = ODD.VPK\n");
    const CommandRun install = velins("--unattended " + shellQuoted(scratch_ / "odd") + " --json");
    // One of the three files cannot be created, so the run ends with 4 although the other two are
    // installed.
    EXPECT_EQ(install.status, exitCode(ExitStatus::installedIncomplete));
    const JsonValue installed = json(install);
    EXPECT_EQ(installed["mode"].text, "install");
    EXPECT_EQ(installed["status"].number, 4);
    EXPECT_EQ(installed["target"]["host"].text, target().string());
    // The list in its order: EDITOR, GAMES (not selected), ODD, VELINS.
    EXPECT_EQ(installed["packets"][0]["outcome"].text, "not_selected");
    const JsonValue& odd = installed["packets"][2];
    EXPECT_EQ(odd["archive"].text, "ODD.VPK");
    EXPECT_EQ(odd["outcome"].text, "incomplete");
    // Counts all entries of the packet, the failed one included.
    EXPECT_EQ(odd["files"].number, 3);
    // The installation reports the full DOS path in capitals, while the verification below gives
    // the name as the archive spells it.
    EXPECT_EQ(odd["failed"].strings(), std::vector<std::string>{"C:\\VELOR\\X\xE2\x86\x90[2J"});
    EXPECT_EQ(installed["packets"][3]["outcome"].text, "installed");

    const JsonValue checked = json(velins("--verify 'C:\\velor' ODD --json"));
    EXPECT_EQ(checked["packets"][0]["missing"].strings(),
              std::vector<std::string>{"x\xE2\x86\x90[2J"});
    // Either case of the umlaut is accepted on the host: C3 84 is Ä and C3 A4 is ä.
    EXPECT_TRUE(fs::exists(target() / "\xC3\x84rger.txt") ||
                fs::exists(target() / "\xC3\xA4rger.txt"));
    EXPECT_EQ(checked["status"].number, 4);
}

// The manual's examples of --verify, --remove and --json, run as shown on
// the demo packets: each prints what the manual shows (with the manual's
// host folder for drive C:) and ends with the status it gives.
TEST(ManualExamples, VerifyRemoveAndJsonOnTheDemoPackets) {
    const testsupport::TempFolder scratch;
    const fs::path disks = scratch / "disks";
    const fs::path driveC = scratch / "c";
    fs::create_directories(disks);
    fs::create_directories(driveC);
    // Copies keep the build folder's demo packets untouched, since the answers file is written
    // beside them.
    for (const char* archive : {"EDITOR.VPK", "GAMES.VPK", "VELINS.VPK"}) {
        fs::copy_file(fs::path(VELOR_BUILD_DIR) / "demo" / archive, disks / archive);
    }
    const std::string manualFolder = "/home/u/dos/c/velor";
    const std::string hostFolder = (driveC / "velor").string();
    const auto velins = [&](const std::string& arguments) {
        return testsupport::runInFolder(
            disks, "env -u VELINS_LOG " + shellQuoted(std::string(VELOR_BUILD_DIR) + "/velins") +
                       " --drive C=" + shellQuoted(driveC) + " " + arguments);
    };
    const std::string manual = testsupport::manExampleText(
        readFile(fs::path(VELOR_SOURCE_DIR) / "docs" / "man" / "velins.1"));
    // What a run printed, with the manual's host folder, is shown in the manual.
    const auto inManual = [&](const CommandRun& run) {
        // An empty string is found in any text, so without this check a run that printed nothing
        // would pass the search below.
        EXPECT_NE(run.out, "");
        std::string shown = run.out;
        // The search resumes behind the inserted path, so replaced text is not scanned again and
        // the loop ends even if one folder name contained the other.
        for (std::size_t at = shown.find(hostFolder); at != std::string::npos;
             at = shown.find(hostFolder, at + manualFolder.size())) {
            shown.replace(at, hostFolder.size(), manualFolder);
        }
        EXPECT_NE(manual.find(shown), std::string::npos) << shown;
    };
    // These lines are only looked up in the manual, each up to its line end; the runs below use
    // the scratch folders instead of $HOME/dos/c.
    for (const char* command :
         {"velins --drive C=$HOME/dos/c --unattended all.txt",
          "velins --drive C=$HOME/dos/c --verify 'C:\\velor'",
          "velins --drive C=$HOME/dos/c --verify 'C:\\velor' GAMES.VPK --json",
          "velins --drive C=$HOME/dos/c --remove 'C:\\velor' EDITOR.VPK "
          "GAMES.VPK"}) {
        EXPECT_NE(manual.find(std::string(command) + "\n"), std::string::npos) << command;
    }

    // Without a target line the installation still lands in the velor folder of drive C:, where
    // the next steps expect it.
    writeFile(disks / "all.txt", "packets = all\n");
    ASSERT_EQ(velins("--unattended all.txt").status, 0);
    // Adding a line to one file and deleting another gives the manual's examples both a changed
    // and a missing file.
    writeFile(driveC / "velor" / "editor.txt",
              readFile(driveC / "velor" / "editor.txt") + "my notes\n");
    fs::remove(driveC / "velor" / "games.vel");

    // Both checks must come before the removal, which takes away what they report on.
    const CommandRun check = velins("--verify 'C:\\velor'");
    EXPECT_EQ(check.status, exitCode(ExitStatus::differs));
    inManual(check);
    const CommandRun json = velins("--verify 'C:\\velor' GAMES.VPK --json");
    EXPECT_EQ(json.status, exitCode(ExitStatus::differs));
    EXPECT_TRUE(testsupport::parseJson(json.out));
    inManual(json);
    const CommandRun removal = velins("--remove 'C:\\velor' EDITOR.VPK GAMES.VPK");
    // The edited editor.txt is kept, hence status 4, yet both records are freed.
    EXPECT_EQ(removal.status, exitCode(ExitStatus::differs));
    inManual(removal);
    EXPECT_EQ(readFile(driveC / "velor" / "vel.dat"), freeRecords(20));
}

}  // namespace
