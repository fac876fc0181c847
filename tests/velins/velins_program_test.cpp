// The velins program's command line, environment and drive mapping, run as
// the real program with the terms declined (a run that writes nothing).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/exit_status.h"

namespace {

namespace fs = std::filesystem;
using platform::exitCode;
using platform::ExitStatus;

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Declines the terms: the shortest whole run, which installs nothing.
constexpr const char* declineScript =
    "wait \"[AKZEPTIEREN]\"\nclick 16 50\nwait \"Sie haben die Bedingungen abgelehnt\"\n"
    "click 16 13\n";

struct VelinsProgram : testing::Test {
    void SetUp() override {
        folder = fs::path(testing::TempDir()) /
                 ("velins_program_" +
                  std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(folder);
        fs::create_directories(folder / "c");
        fs::create_directories(folder / "data");
        std::ofstream(folder / "decline.txt") << declineScript;
    }
    void TearDown() override { fs::remove_all(folder); }

    // Runs velins with `arguments` (shell words) in the test folder, stdin
    // from /dev/null, the data home in the folder and no drive from outside.
    Outcome run(const std::string& arguments, const std::string& environment = "") {
        const std::string command = "cd '" + folder.string() + "' && env -u VELINS_DRIVE_C " +
                                    "XDG_DATA_HOME='" + (folder / "data").string() + "' " +
                                    environment + " '" + VELOR_BUILD_DIR + "/velins' " + arguments +
                                    " </dev/null >out.txt 2>err.txt";
        Outcome outcome;
        const int raw = std::system(command.c_str());
        outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        outcome.out = readAll(folder / "out.txt");
        outcome.err = readAll(folder / "err.txt");
        return outcome;
    }
    fs::path folder;
};

TEST_F(VelinsProgram, HelpAndUsageErrors) {
    const Outcome help = run("--help");
    EXPECT_EQ(help.status, exitCode(ExitStatus::installed));
    for (const char* part :
         {"--drive X=DIR", "VELINS_DRIVE_A", "VELINS_LOG", "XDG_DATA_HOME", "wait \"TEXT\"",
          "date YYYY-MM-DD", "130 interrupted", "installs VELOR v3.00"}) {
        EXPECT_NE(help.out.find(part), std::string::npos) << part;
    }

    const Outcome unknown = run("--fast");
    EXPECT_EQ(unknown.status, exitCode(ExitStatus::usage));
    EXPECT_EQ(unknown.err.rfind("velins: unknown option '--fast'\nUsage: velins", 0), 0u)
        << unknown.err;

    const Outcome noScript = run("--headless");
    EXPECT_EQ(noScript.status, exitCode(ExitStatus::usage));
    EXPECT_NE(noScript.err.find("--headless needs --script FILE"), std::string::npos);

    const Outcome noTerminal = run("");
    EXPECT_EQ(noTerminal.status, exitCode(ExitStatus::usage));
    EXPECT_EQ(noTerminal.err, "velins: needs a terminal (or --headless --script FILE)\n");

    std::ofstream(folder / "bad.txt") << "key Enter\nkey Return\n";
    const Outcome badScript = run("--headless --script bad.txt");
    EXPECT_EQ(badScript.status, exitCode(ExitStatus::usage));
    EXPECT_EQ(badScript.err, "velins: bad.txt line 2: unknown key 'Return'\n");

    const Outcome missingFolder = run("--headless --script decline.txt --drive d=nowhere");
    EXPECT_EQ(missingFolder.status, exitCode(ExitStatus::usage));
    EXPECT_NE(missingFolder.err.find("drive D: nowhere is not an existing folder"),
              std::string::npos)
        << missingFolder.err;
}

TEST_F(VelinsProgram, DrivesFromTheDataFolderTheEnvironmentAndTheOptions) {
    // Nothing maps C: the data folder's drive_c is made and used; the
    // directory did not change, so nothing is printed, and the cwd file
    // names the start folder.
    const Outcome plain = run("--headless --script decline.txt --cwd-file cwd.txt");
    EXPECT_EQ(plain.status, exitCode(ExitStatus::nothingInstalled)) << plain.err;
    EXPECT_EQ(plain.out, "velins: nothing installed: the terms were declined\n");
    EXPECT_TRUE(fs::is_directory(folder / "data" / "velins" / "drive_c"));
    EXPECT_EQ(readAll(folder / "cwd.txt"), fs::canonical(folder).string());

    // The environment maps C: when no option does; the option wins.
    const Outcome fromEnvironment = run("--headless --script decline.txt",
                                        "VELINS_DRIVE_C='" + (folder / "gone").string() + "'");
    EXPECT_EQ(fromEnvironment.status, exitCode(ExitStatus::usage));
    EXPECT_NE(fromEnvironment.err.find("gone is not an existing folder"), std::string::npos);
    const Outcome optionWins = run("--headless --script decline.txt --drive C=c",
                                   "VELINS_DRIVE_C='" + (folder / "gone").string() + "'");
    EXPECT_EQ(optionWins.status, exitCode(ExitStatus::nothingInstalled)) << optionWins.err;
}

}  // namespace
