// The velins program's command line, environment and drive mapping, run as
// the real program with the terms declined (a run that writes nothing).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "tests/support/command_run.h"
#include "tests/support/files.h"
#include "tests/support/shell.h"
#include "tests/support/temp_folder.h"
#include "velins/exit_status.h"
#include "velor_version.h"

namespace {

namespace fs = std::filesystem;
using testsupport::CommandRun;
using testsupport::readFile;
using testsupport::shellQuoted;
using testsupport::writeFile;
using velins::exitCode;
using velins::ExitStatus;

// Declines the terms: the shortest whole run, which installs nothing.
constexpr const char* declineScript =
    "wait \"[AKZEPTIEREN]\"\nclick 16 50\nwait \"Sie haben die Bedingungen abgelehnt\"\n"
    "click 16 13\n";

struct VelinsProgram : testing::Test {
    void SetUp() override {
        fs::create_directories(folder / "c");
        fs::create_directories(folder / "data");
        writeFile(folder / "decline.txt", declineScript);
    }

    // Runs velins with `arguments` (shell words) in the test folder, stdin
    // from /dev/null, the data home in the folder and no drive from outside.
    CommandRun run(const std::string& arguments, const std::string& environment = "") {
        return testsupport::runInFolder(
            folder, "env -u VELINS_DRIVE_C XDG_DATA_HOME=" + shellQuoted(folder / "data") + " " +
                        environment + " " + shellQuoted(std::string(VELOR_BUILD_DIR) + "/velins") +
                        " " + arguments);
    }
    const testsupport::TempFolder scratch;
    const fs::path folder = scratch.path();
};

TEST_F(VelinsProgram, HelpNamesTheOptionsAndStatuses) {
    const CommandRun help = run("--help");
    EXPECT_EQ(help.status, exitCode(ExitStatus::ok));
    for (const char* part : {"--drive X=DIR", "--packets DIR", "--dosbox-conf FILE",
                             "--dosbox-stay", "VELINS_DRIVE_A", "VELINS_LOG", "XDG_DATA_HOME",
                             "wait \"TEXT\"", "date YYYY-MM-DD", "128+N", "installs VELOR v3.00"}) {
        EXPECT_NE(help.out.find(part), std::string::npos) << part;
    }
    EXPECT_EQ(run("-h").out, help.out);
    EXPECT_EQ(run("--hel").out, help.out);  // a unique prefix
    EXPECT_EQ(run("--version").out, "velins (VELOR v3.00 Setup) " VELOR_VERSION "\n");
}

// Bad command lines: one line saying what is wrong, the hint, status 2, and
// nothing made (not even the data folder's drive C:).
TEST_F(VelinsProgram, BadCommandLinesSayWhyAndMakeNothing) {
    writeFile(folder / "bad.txt", "key Enter\nkey Return\n");
    const std::string tryLine = "Try 'velins --help'.";
    struct Case {
        const char* arguments;
        std::string firstLine;
        bool withTryLine;
    };
    const std::vector<Case> cases = {
        {"--fast", "velins: unrecognized option '--fast'", true},
        {"--s x", "velins: option '--s' is ambiguous; possibilities: '--script' '--save-answers'",
         true},
        {"--drive", "velins: option '--drive' requires an argument", true},
        {"-x", "velins: invalid option -- 'x'", true},
        {"-- --help",
         "velins: unexpected argument '--help' (only --verify and --remove take PACKETs)", true},
        {"--drive 1=c", "velins: --drive needs X=DIR with a drive letter A to Z, not '1=c'", true},
        {"--headless", "velins: --headless needs --script FILE", true},
        {"--dosbox-stay", "velins: --dosbox-stay needs --dosbox-conf FILE", true},
        {"--unattended a --headless --script b",
         "velins: --unattended cannot be combined with --headless or --script", true},
        {"", "velins: needs a terminal (or --headless --script FILE, or --unattended FILE)", false},
        {"--unattended nowhere.txt", "velins: cannot read nowhere.txt: No such file or directory",
         false},
        {"--headless --script bad.txt", "velins: bad.txt line 2: unknown key 'Return'", false},
        {"--headless --script decline.txt --drive d=nowhere",
         "velins: drive D: nowhere is not an existing folder", false},
        {"--headless --script decline.txt --packets nowhere",
         "velins: --packets nowhere is not an existing folder", false},
        {"--headless --script decline.txt --cwd-file gone/cwd.txt",
         "velins: cannot write gone/cwd.txt: its folder does not exist", false},
    };
    for (const Case& c : cases) {
        const CommandRun outcome = run(c.arguments);
        EXPECT_EQ(outcome.status, exitCode(ExitStatus::usage)) << c.arguments;
        EXPECT_EQ(outcome.err.substr(0, outcome.err.find('\n')), c.firstLine) << c.arguments;
        EXPECT_EQ(outcome.err.find(tryLine) != std::string::npos, c.withTryLine) << c.arguments;
        EXPECT_EQ(outcome.out, "") << c.arguments;
        EXPECT_FALSE(fs::exists(folder / "data" / "velins")) << c.arguments;
    }
}

TEST_F(VelinsProgram, DrivesFromTheDataFolderTheEnvironmentAndTheOptions) {
    // Nothing maps C: the data folder's drive_c is made and used; the
    // directory did not change, so nothing is printed, and the cwd file
    // names the start folder.
    const CommandRun plain = run("--headless --script decline.txt --cwd-file cwd.txt");
    EXPECT_EQ(plain.status, exitCode(ExitStatus::nothingInstalled)) << plain.err;
    EXPECT_EQ(plain.out, "velins: nothing installed: the terms were declined\n");
    EXPECT_TRUE(fs::is_directory(folder / "data" / "velins" / "drive_c"));
    EXPECT_EQ(readFile(folder / "cwd.txt"), fs::canonical(folder).string());

    // The environment maps C: when no option does; the option wins.
    const CommandRun fromEnvironment = run("--headless --script decline.txt",
                                           "VELINS_DRIVE_C='" + (folder / "gone").string() + "'");
    EXPECT_EQ(fromEnvironment.status, exitCode(ExitStatus::usage));
    EXPECT_NE(fromEnvironment.err.find("gone is not an existing folder"), std::string::npos);
    const CommandRun optionWins = run("--headless --script decline.txt --drive C=c",
                                      "VELINS_DRIVE_C='" + (folder / "gone").string() + "'");
    EXPECT_EQ(optionWins.status, exitCode(ExitStatus::nothingInstalled)) << optionWins.err;
}

// Runs DOSBox with `config` in `folder`, drawing nothing (SDL's dummy
// drivers); its status, or 124 when it had not closed itself after 30 s and
// was killed.
int runDosbox(const fs::path& folder, const std::string& config) {
    return testsupport::runInFolder(folder,
                                    "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout -k 5 30 "
                                    "dosbox -conf " +
                                        shellQuoted(config) + " -noconsole >dosbox.log 2>&1")
        .status;
}

// What an install with autostart and --dosbox-conf leaves boots in DOSBox
// unchanged: its [autoexec] mounts drive C: and runs C:\autoexec.bat, whose
// autostart block starts the demo's velor.exe; the program leaves VELOR.RUN
// in its own folder, the installation folder, and returns, and DOSBox
// closes. Needs the dosbox package.
TEST_F(VelinsProgram, TheDosboxConfigurationRunsTheInstalledProgram) {
    if (std::system("command -v dosbox >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "dosbox is not installed (the dosbox package)";
    }
    writeFile(folder / "answers.txt", "target = C:\\velor\npackets = all\nautostart = yes\n");
    const CommandRun outcome = run("--packets '" + std::string(VELOR_BUILD_DIR) +
                                   "/demo' --drive C=c --unattended answers.txt "
                                   "--dosbox-conf box.conf");
    ASSERT_EQ(outcome.status, exitCode(ExitStatus::installed)) << outcome.err;
    const std::string config = fs::canonical(folder).string() + "/box.conf";
    EXPECT_NE(
        outcome.out.find("velins: start the installation with: dosbox -conf " + config + "\n"),
        std::string::npos)
        << outcome.out;
    const std::set<std::string> installed = testsupport::treeOf(folder / "c");
    const std::string program = installed.contains("velor/velor.exe") ? "velor/" : "VELOR/";
    ASSERT_TRUE(installed.contains(program + "velor.exe") ||
                installed.contains(program + "VELOR.EXE"));

    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(runDosbox(folder, config), 0) << readFile(folder / "dosbox.log");
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started);
    // In the installation folder and nowhere else, with the greeting.
    const std::set<std::string> after = testsupport::treeOf(folder / "c");
    std::set<std::string> added;
    std::set_difference(after.begin(), after.end(), installed.begin(), installed.end(),
                        std::inserter(added, added.end()));
    EXPECT_EQ(added, std::set<std::string>{program + "VELOR.RUN"}) << seconds.count() << " s";
    EXPECT_EQ(readFile(folder / "c" / (program + "VELOR.RUN")),
              "Hello from the VELOR v3.00 demo desktop.\r\n");

    // Started by its full path from another drive, the program still writes
    // into its own folder, and ends with exit code 0 as DOSBox's shell sees it.
    fs::remove(folder / "c" / (program + "VELOR.RUN"));
    writeFile(folder / "status.conf", "[autoexec]\nmount C \"" + (folder / "c").string() +
                                          "\"\nC:\\" + program.substr(0, 5) +
                                          "\\velor.exe\nif errorlevel 1 goto failed\n"
                                          "echo 0> C:\\STATUS.TXT\nexit\n:failed\n"
                                          "echo 1 or more> C:\\STATUS.TXT\nexit\n");
    EXPECT_EQ(runDosbox(folder, "status.conf"), 0) << readFile(folder / "dosbox.log");
    EXPECT_EQ(readFile(folder / "c" / "STATUS.TXT"), "0\r\n");
    EXPECT_TRUE(fs::exists(folder / "c" / (program + "VELOR.RUN")));
}

// What velins cannot tell the host (standard output, the cwd file) makes a
// whole installation end as an incomplete one, with a message; a run that
// already failed keeps its status.
TEST_F(VelinsProgram, OutputThatCannotBeWrittenIsNoSuccess) {
    writeFile(folder / "answers.txt", "target = C:\\velor\n");
    const std::string install = "--packets " + shellQuoted(std::string(VELOR_BUILD_DIR) + "/demo") +
                                " --drive C=c --unattended answers.txt";
    ASSERT_EQ(run(install).status, exitCode(ExitStatus::installed));

    const CommandRun fullOutput = run(install + " >/dev/full");
    EXPECT_EQ(fullOutput.status, exitCode(ExitStatus::installedIncomplete));
    EXPECT_NE(
        fullOutput.err.find("velins: cannot write to standard output: No space left on device"),
        std::string::npos)
        << fullOutput.err;

    const CommandRun fullCwdFile = run(install + " --cwd-file /dev/full");
    EXPECT_EQ(fullCwdFile.status, exitCode(ExitStatus::installedIncomplete));
    EXPECT_NE(fullCwdFile.err.find("velins: cannot write /dev/full"), std::string::npos)
        << fullCwdFile.err;

    const CommandRun declined = run("--headless --script decline.txt >/dev/full");
    EXPECT_EQ(declined.status, exitCode(ExitStatus::nothingInstalled));
    EXPECT_NE(declined.err.find("cannot write to standard output"), std::string::npos);
}

}  // namespace
