// Whole unattended runs of the velins program: the installation equals that
// of a person's run, a file that cannot be written gives exit status 4, a bad
// answer file exit status 2, and saved answers replay the same installation.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/flow/velins_run.h"

namespace {

namespace fs = std::filesystem;

struct RunOutcome {
    int status = -1;
    std::string out;
    std::string err;
};

std::string readWhole(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void writeWhole(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary);
    out << text;
}

std::string quoted(const fs::path& path) {
    return "'" + path.string() + "'";
}

// The packets of the runs: the kernel and two add-ons, listed as EDITOR,
// GAMES, VELINS.
void writePackets(const fs::path& work) {
    flowtest::writeArchive(work / "VELINS.VPK", {{"velor.exe", std::string(100, 'V')},
                                                 {"velor.hlp", std::string(3000, 'h')}});
    flowtest::writeArchive(work / "EDITOR.VPK", {{"edit.exe", std::string(2002, 'E')},
                                                 {"tools.vel", "tools"},
                                                 {"readme.txt", std::string(2001, 'r')}});
    flowtest::writeArchive(work / "GAMES.VPK", {{"games.exe", "games"}, {"SETUP.EXE", "setup"}});
}

// A person's run in script form: accept, keep C:\velor, choose both add-ons
// (list lines 1 and 2), install, answer the autostart question.
std::string personScript(bool autostart) {
    return std::string(
               "wait \"[ABLEHNEN]\"\nclick 16 12\nwait \"Geben Sie bitte\"\nkey Enter\n"
               "wait \"Ist folgender\"\nclick 9 12\nwait \"[Install]\"\nframes 20\n"
               "click 8 13\nframes 5\nclick 9 13\nframes 5\nclick 22 13\n"
               "wait \"Soll VELOR automatisch\"\n") +
           (autostart ? "click 14 12\n" : "click 14 40\n") +
           "wait \"Installation fertig\"\nclick 10 12\n";
}

class UnattendedRun : public testing::Test {
protected:
    UnattendedRun() { writePackets(work_.path()); }

    // velins in the work folder with drive C on `driveC` and `arguments`.
    RunOutcome velins(const fs::path& driveC, const std::string& arguments,
                      const std::string& env = "") {
        const fs::path out = files_.path() / "out";
        const fs::path err = files_.path() / "err";
        const std::string command = "cd " + quoted(work_.path()) + " && " + env + " " +
                                    quoted(fs::path(VELOR_BUILD_DIR) / "velins") +
                                    " --drive C=" + quoted(driveC) + " " + arguments + " >" +
                                    quoted(out) + " 2>" + quoted(err) + " </dev/null";
        const int raw = std::system(command.c_str());
        return RunOutcome{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readWhole(out), readWhole(err)};
    }
    RunOutcome unattended(const fs::path& driveC, const std::string& answers,
                          const std::string& more = "", const std::string& env = "") {
        writeWhole(files_.path() / "answers", answers);
        return velins(driveC, "--unattended " + quoted(files_.path() / "answers") + " " + more,
                      env);
    }
    fs::path file(const std::string& name) const { return files_.path() / name; }

    flowtest::TempFolder work_;
    flowtest::TempFolder files_;  // answer files, scripts, outputs
};

TEST_F(UnattendedRun, InstallsWhatAPersonWouldAndReportsEachPacket) {
    flowtest::TempFolder byHand;
    flowtest::TempFolder byAnswers;
    writeWhole(file("script"), personScript(true));
    const RunOutcome person =
        velins(byHand.path(), "--headless --script " + quoted(file("script")));
    ASSERT_EQ(person.status, 0) << person.err;

    const RunOutcome run = unattended(byAnswers.path(),
                                      "# two add-ons and autostart\n"
                                      "target = C:\\velor\npackets = games.vpk, Editor.vpk\n"
                                      "autostart = yes\n");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out,
              "EDITOR.VPK: installed, 3 files\n"
              "GAMES.VPK: installed, 2 files\n"
              "VELINS.VPK: installed, 2 files\n"
              "velins: installed 3 packets into C:\\velor (" +
                  (byAnswers.path() / "velor").string() + "); autostart yes\n");
    const auto installed = flowtest::listing(byAnswers.path());
    EXPECT_EQ(installed, flowtest::listing(byHand.path()));
    EXPECT_TRUE(installed.count("velor/edit.exe") == 1 && installed.count("autoexec.bat") == 1);
}

TEST_F(UnattendedRun, ScrollsAndDeselectsTheKernelInALongList) {
    for (int i = 1; i <= 14; ++i) {
        flowtest::writeArchive(work_.path() / ("P" + std::to_string(10 + i) + ".VPK"),
                               {{"p" + std::to_string(10 + i) + ".txt", "text"}});
    }
    flowtest::TempFolder driveC;
    const RunOutcome run = unattended(driveC.path(),
                                      "target = C:\\x\npackets = p24.vpk games.vpk\n"
                                      "kernel = no\n");
    ASSERT_EQ(run.status, 0) << run.err;
    const fs::path target = driveC.path() / "x";
    EXPECT_TRUE(fs::exists(target / "p24.txt"));
    EXPECT_TRUE(fs::exists(target / "games.exe"));
    EXPECT_FALSE(fs::exists(target / "velor.exe"));
    EXPECT_FALSE(fs::exists(target / "p23.txt"));
    EXPECT_NE(run.out.find("VELINS.VPK: not selected\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("velins: installed 2 packets into C:\\x"), std::string::npos) << run.out;
}

TEST_F(UnattendedRun, AFileThatCannotBeWrittenGivesStatusFour) {
    flowtest::TempFolder driveC;
    const fs::path log = file("log");
    // MD cannot make C:\missing\velor: its parent does not exist.
    const RunOutcome run =
        unattended(driveC.path(), "target = C:\\missing\\velor\n", "", "VELINS_LOG=" + quoted(log));
    EXPECT_EQ(run.status, 4) << run.err;
    EXPECT_NE(run.out.find("VELINS.VPK: 2 files could not be written\n"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("velins: the installation into C:\\missing\\velor is incomplete: "),
              std::string::npos)
        << run.out;
    EXPECT_NE(readWhole(log).find("skipped create C:\\missing\\velor\\pfad.dat"), std::string::npos)
        << readWhole(log);
}

TEST_F(UnattendedRun, TheNormalFailuresOfARunDoNotCount) {
    // A second run into the same directory: MD fails on it, and the empty
    // slot after the list is measured as in every run.
    flowtest::TempFolder driveC;
    const fs::path log = file("log");
    for (int pass = 0; pass < 2; ++pass) {
        const RunOutcome run =
            unattended(driveC.path(), "packets = all", "", "VELINS_LOG=" + quoted(log));
        EXPECT_EQ(run.status, 0) << "pass " << pass << ": " << run.out << run.err;
    }
    EXPECT_NE(readWhole(log).find("skipped command MD"), std::string::npos) << readWhole(log);
}

TEST_F(UnattendedRun, ABadAnswerFileGivesStatusTwoWithTheLine) {
    flowtest::TempFolder driveC;
    const RunOutcome run = unattended(driveC.path(), "target = C:\\velor\n\npackets = sound.vpk\n");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "velins: " + file("answers").string() +
                           " line 3: no packet sound.vpk in the current folder\n");
    EXPECT_TRUE(fs::is_empty(driveC.path()));
}

TEST_F(UnattendedRun, SavedAnswersReplayTheSameInstallation) {
    flowtest::TempFolder byHand;
    flowtest::TempFolder replayed;
    // A person types a target with a trailing backslash, deselects the
    // kernel (line 3) and chooses GAMES (line 2).
    std::string script = "wait \"[ABLEHNEN]\"\nclick 16 12\nwait \"Geben Sie bitte\"\n";
    for (int i = 0; i < 8; ++i) {
        script += "key Backspace\n";
    }
    script +=
        "type \"D:\\inst\\\\\"\nkey Enter\nwait \"Ist folgender\"\nclick 9 12\n"
        "wait \"[Install]\"\nframes 20\nclick 9 13\nframes 5\nclick 10 13\n"
        "wait \"ACHTUNG\"\nclick 12 40\nframes 5\nclick 22 13\n"
        "wait \"Soll VELOR automatisch\"\nclick 14 40\nwait \"Installation fertig\"\n"
        "click 10 12\n";
    writeWhole(file("script"), script);
    const RunOutcome person = velins(
        byHand.path(), "--drive D=" + quoted(byHand.path()) + " --headless --script " +
                           quoted(file("script")) + " --save-answers " + quoted(file("saved")));
    ASSERT_EQ(person.status, 0) << person.err;
    EXPECT_EQ(readWhole(file("saved")),
              "# velins answers: replay with velins --unattended FILE\n"
              "target = D:\\inst\\\npackets = GAMES.VPK\nkernel = no\nautostart = no\n");

    const RunOutcome run = velins(replayed.path(), "--drive D=" + quoted(replayed.path()) +
                                                       " --unattended " + quoted(file("saved")));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(flowtest::listing(replayed.path()), flowtest::listing(byHand.path()));
    EXPECT_TRUE(fs::exists(replayed.path() / "inst" / "games.exe"));
}

}  // namespace
