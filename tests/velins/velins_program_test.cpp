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

#include <sys/stat.h>

#include "tests/support/archives.h"
#include "tests/support/command_run.h"
#include "tests/support/files.h"
#include "tests/support/shell.h"
#include "tests/support/temp_folder.h"
#include "tests/support/text.h"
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
        return testsupport::runInFolder(folder, command(arguments, environment));
    }
    std::string command(const std::string& arguments, const std::string& environment = "") const {
        return "env -u VELINS_DRIVE_C XDG_DATA_HOME=" + shellQuoted(folder / "data") + " " +
               environment + " " + shellQuoted(std::string(VELOR_BUILD_DIR) + "/velins") + " " +
               arguments;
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
    fs::create_directory(folder / "box");
    ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0600), 0);
    const std::string tryLine = "Try 'velins --help'.";
    const std::string decline = "--headless --script decline.txt ";
    struct Case {
        std::string arguments;
        std::string firstLine;
        bool withTryLine;
        std::string environment{};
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
        {decline + "--cwd-file gone/cwd.txt",
         "velins: cannot write --cwd-file gone/cwd.txt: its folder does not exist", false},
        // Empty values name nothing.
        {decline + "--cwd-file=", "velins: option '--cwd-file' requires a non-empty argument",
         true},
        {decline + "--packets ''", "velins: option '--packets' requires a non-empty argument",
         true},
        {"--unattended=", "velins: option '--unattended' requires a non-empty argument", true},
        // What the run is to write for the host is checked before it starts.
        {decline + "--save-answers box", "velins: cannot write --save-answers box: it is a folder",
         false},
        {decline + "--save-answers gone/a.txt",
         "velins: cannot write --save-answers gone/a.txt: its folder does not exist", false},
        {decline + "--cwd-file box/", "velins: cannot write --cwd-file box/: it is a folder",
         false},
        {decline + "--dosbox-conf \"$(printf 'x.conf\\n[autoexec]')\"",
         "velins: --dosbox-conf x.conf\u25D9[autoexec]: the name holds a control character, "
         "which a DOSBox configuration cannot hold",
         false},
        // A log that cannot be appended to is said at once; a FIFO never waits.
        {decline, "velins: VELINS_LOG: cannot open fifo: No such device or address", false,
         "VELINS_LOG=fifo"},
        {decline, "velins: VELINS_LOG: cannot open box: Is a directory", false, "VELINS_LOG=box"},
        {decline, "velins: VELINS_LOG: /dev/null is not a regular file", false,
         "VELINS_LOG=/dev/null"},
    };
    for (const Case& c : cases) {
        const CommandRun outcome = run(c.arguments, c.environment);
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

// Names from archives, host folders and files reach standard output,
// standard error and the log as glyphs: an escape sequence, a bell, a CSI
// (ESC [ or a 9Bh byte) or a line end in an archive's host name, an entry's
// name, a drive folder or a file named on the command line never reaches
// them raw.
TEST_F(VelinsProgram, NoControlByteReachesTheHost) {
    const std::string controls = "\x1B[2J\x1B]0;X\x07\x9B[m\n";
    const fs::path packets = folder / "pk";
    fs::create_directories(packets);
    // U+00A2 is the cent sign, whose DOS name holds the byte 9Bh.
    for (const std::string name : {"\x1B[2J\x07.vpk", "\u00A2.vpk", "a\nb.vpk", "\x9B.vpk"}) {
        testsupport::writeArchive(packets / name, {{"\x1B[2J\x07", "one"},
                                                   {"\x9B[K", "two"},
                                                   {"l\nf", "three"},
                                                   {"cut\x1B[1m", "four", "40"}});
    }
    const fs::path driveC = folder / ("c" + controls);
    fs::create_directories(driveC);
    const std::string log = "log" + controls;
    writeFile(folder / "answers.txt", "packets = all\n");
    const std::string drives =
        "--packets " + shellQuoted(packets) + " --drive C=" + shellQuoted(driveC) + " ";
    const CommandRun unattended =
        run(drives + "--unattended answers.txt", "VELINS_LOG=" + shellQuoted(folder / log));
    EXPECT_EQ(unattended.status, exitCode(ExitStatus::installedIncomplete)) << unattended.err;
    // A person's run ends with the line naming the final directory.
    writeFile(folder / "person.txt",
              "wait \"[ABLEHNEN]\"\nclick 16 12\nwait \"Geben Sie bitte\"\nkey Enter\n"
              "wait \"Ist folgender\"\nclick 9 12\nwait \"[Install]\"\nframes 20\n"
              "click 22 13\nwait \"Soll VELOR automatisch\"\nclick 14 40\n"
              "wait \"Installation fertig\"\nclick 10 12\n");
    const CommandRun person = run(drives + "--headless --script person.txt");
    EXPECT_NE(person.out.find(" is "), std::string::npos) << person.out << person.err;
    // Files named on the command line, in messages on standard error.
    const CommandRun missing = run(drives + "--unattended answers.txt --packets " +
                                   shellQuoted(folder / ("gone" + controls)));
    const CommandRun unwritable = run(drives + "--unattended answers.txt --save-answers " +
                                      shellQuoted(folder / ("gone" + controls) / "a.txt"));
    EXPECT_EQ(missing.status, exitCode(ExitStatus::usage));
    EXPECT_EQ(unwritable.status, exitCode(ExitStatus::usage));

    const std::string logText = readFile(folder / log);
    EXPECT_NE(logText.find(" is cut short: "), std::string::npos) << logText;
    EXPECT_NE(unattended.out.find("(see the log "), std::string::npos) << unattended.out;
    const std::pair<const char*, std::string> outputs[] = {{"unattended stdout", unattended.out},
                                                           {"unattended stderr", unattended.err},
                                                           {"the log", logText},
                                                           {"person stdout", person.out},
                                                           {"person stderr", person.err},
                                                           {"missing stderr", missing.err},
                                                           {"unwritable stderr", unwritable.err}};
    for (const auto& [name, text] : outputs) {
        EXPECT_EQ(testsupport::rawControls(text), "") << name << ":\n" << text;
    }
    EXPECT_FALSE(missing.err.empty());
    EXPECT_FALSE(unwritable.err.empty());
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
// closes. Drive C: is a folder whose name DOSBox would expand (%NOPE%), so
// it is mounted through a link, and the configuration's name needs quotes
// in the printed command. The DOSBox runs need the dosbox package.
TEST_F(VelinsProgram, TheDosboxConfigurationRunsTheInstalledProgram) {
    const fs::path driveC = folder / "cc%NOPE%x";
    fs::create_directory(driveC);
    writeFile(folder / "answers.txt", "target = C:\\velor\npackets = all\nautostart = yes\n");
    const CommandRun outcome = run("--packets '" + std::string(VELOR_BUILD_DIR) +
                                   "/demo' --drive C=" + shellQuoted(driveC) +
                                   " --unattended answers.txt --dosbox-conf \"it's a box.conf\"");
    ASSERT_EQ(outcome.status, exitCode(ExitStatus::installed)) << outcome.err;
    const std::string config = fs::canonical(folder).string() + "/it's a box.conf";
    EXPECT_NE(outcome.out.find("velins: start the installation with: dosbox -conf '" +
                               fs::canonical(folder).string() + "/it'\\''s a box.conf'\n"),
              std::string::npos)
        << outcome.out;
    const std::string mount = "mount C \"" + config + ".drives/C\"\n";
    EXPECT_NE(readFile(config).find(mount), std::string::npos) << readFile(config);
    EXPECT_EQ(fs::canonical(config + ".drives/C"), fs::canonical(driveC));
    if (std::system("command -v dosbox >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "dosbox is not installed (the dosbox package)";
    }
    const std::set<std::string> installed = testsupport::treeOf(driveC);
    const std::string program = installed.contains("velor/velor.exe") ? "velor/" : "VELOR/";
    ASSERT_TRUE(installed.contains(program + "velor.exe") ||
                installed.contains(program + "VELOR.EXE"));

    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(runDosbox(folder, config), 0) << readFile(folder / "dosbox.log");
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started);
    // In the installation folder and nowhere else, with the greeting.
    const std::set<std::string> after = testsupport::treeOf(driveC);
    std::set<std::string> added;
    std::set_difference(after.begin(), after.end(), installed.begin(), installed.end(),
                        std::inserter(added, added.end()));
    EXPECT_EQ(added, std::set<std::string>{program + "VELOR.RUN"}) << seconds.count() << " s";
    EXPECT_EQ(readFile(driveC / (program + "VELOR.RUN")),
              "Hello from the VELOR v3.00 demo desktop.\r\n");

    // Started by its full path from another drive, the program still writes
    // into its own folder, and ends with exit code 0 as DOSBox's shell sees it.
    fs::remove(driveC / (program + "VELOR.RUN"));
    writeFile(folder / "status.conf", "[autoexec]\n" + mount + "C:\\" + program.substr(0, 5) +
                                          "\\velor.exe\nif errorlevel 1 goto failed\n"
                                          "echo 0> C:\\STATUS.TXT\nexit\n:failed\n"
                                          "echo 1 or more> C:\\STATUS.TXT\nexit\n");
    EXPECT_EQ(runDosbox(folder, "status.conf"), 0) << readFile(folder / "dosbox.log");
    EXPECT_EQ(readFile(driveC / "STATUS.TXT"), "0\r\n");
    EXPECT_TRUE(fs::exists(driveC / (program + "VELOR.RUN")));
}

// What velins cannot tell the host (standard output full or read by nobody,
// the cwd file) makes a whole installation end as an incomplete one, with a
// message; a run that already failed keeps its status.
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

    // A reader that went away: the same, not a death by SIGPIPE.
    const CommandRun closedPipe = testsupport::runIntoClosedPipe(folder, command(install));
    EXPECT_EQ(closedPipe.status, exitCode(ExitStatus::installedIncomplete));
    EXPECT_EQ(closedPipe.err, "velins: cannot write to standard output: Broken pipe\n");

    const CommandRun fullCwdFile = run(install + " --cwd-file /dev/full");
    EXPECT_EQ(fullCwdFile.status, exitCode(ExitStatus::installedIncomplete));
    EXPECT_NE(fullCwdFile.err.find("velins: cannot write /dev/full"), std::string::npos)
        << fullCwdFile.err;

    const CommandRun declined = run("--headless --script decline.txt >/dev/full");
    EXPECT_EQ(declined.status, exitCode(ExitStatus::nothingInstalled));
    EXPECT_NE(declined.err.find("cannot write to standard output"), std::string::npos);
}

}  // namespace
