// The host runner end to end: a small DOS program started as a subprocess
// with host options, headless scripts and drive mappings.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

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

struct HostProgram : testing::Test {
    void SetUp() override {
        folder = fs::path(testing::TempDir()) /
                 ("machine_host_" +
                  std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(folder);
        fs::create_directories(folder / "c");
        fs::create_directories(folder / "data");
    }
    void TearDown() override { fs::remove_all(folder); }

    // Runs the program with `arguments` (shell words) and stdin from /dev/null.
    Outcome run(const std::string& arguments, const std::string& script = "",
                const std::string& environment = "") {
        if (!script.empty()) {
            std::ofstream(folder / "script.txt") << script;
        }
        const std::string command =
            "cd '" + folder.string() + "' && env -u VELINS_DRIVE_C " + "XDG_DATA_HOME='" +
            (folder / "data").string() + "' " + environment + " '" + VELOR_BUILD_DIR +
            "/machine_fake_program' " + arguments + " </dev/null >out.txt 2>err.txt";
        Outcome outcome;
        const int raw = std::system(command.c_str());
        outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        outcome.out = readAll(folder / "out.txt");
        outcome.err = readAll(folder / "err.txt");
        return outcome;
    }
    fs::path folder;
};

TEST_F(HostProgram, HelpAndUsageErrors) {
    Outcome help = run("--help");
    EXPECT_EQ(help.status, 0);
    for (const char* part : {"--drive X=DIR", "VELINS_DRIVE_A", "VELINS_LOG", "XDG_DATA_HOME",
                             "wait \"TEXT\"", "130 interrupted", "tests the host runner"}) {
        EXPECT_NE(help.out.find(part), std::string::npos) << part;
    }

    Outcome unknown = run("--fast");
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.err.rfind("fake: unknown option '--fast'\nUsage: fake", 0), 0u)
        << unknown.err;

    Outcome noScript = run("--headless");
    EXPECT_EQ(noScript.status, 2);
    EXPECT_NE(noScript.err.find("--headless needs --script FILE"), std::string::npos);

    Outcome noTerminal = run("");
    EXPECT_EQ(noTerminal.status, 2);
    EXPECT_EQ(noTerminal.err, "fake: needs a terminal (or --headless --script FILE)\n");

    Outcome badScript = run("--headless --script script.txt", "key Enter\nkey Return\n");
    EXPECT_EQ(badScript.status, 2);
    EXPECT_EQ(badScript.err, "fake: script.txt line 2: unknown key 'Return'\n");

    Outcome missingFolder = run("--headless --script script.txt --drive d=nowhere", "key Esc\n");
    EXPECT_EQ(missingFolder.status, 2);
    EXPECT_NE(missingFolder.err.find("drive D: nowhere is not an existing folder"),
              std::string::npos)
        << missingFolder.err;
}

TEST_F(HostProgram, HeadlessRunReportsTheNewDirectory) {
    const Outcome outcome = run(
        "--headless --script script.txt --drive C=c --cwd-file cwd.txt",
        "wait \"fake ready\"\ntype \"x\"\nwait \"key x\"\ndump screen.txt\ntype \"c\"\nkey Esc\n");
    EXPECT_EQ(outcome.status, 7) << outcome.err;
    const std::string host = (folder / "c" / "SUB").string();
    EXPECT_EQ(outcome.out, "fake: C:\\SUB is " + host + "\n");
    EXPECT_EQ(readAll(folder / "cwd.txt"), host);
    EXPECT_EQ(
        readAll(folder / "screen.txt").rfind("fake ready" + std::string(70, ' ') + "\nkey x ", 0),
        0u);
}

TEST_F(HostProgram, DefaultDriveCAndReturningRunFunction) {
    // Unchanged directory: no line on stdout; the cwd file names the start folder.
    const Outcome outcome =
        run("--headless --script script.txt --cwd-file cwd.txt", "type \"r\"\n");
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "");
    EXPECT_TRUE(fs::is_directory(folder / "data" / "velins" / "drive_c"));
    EXPECT_EQ(readAll(folder / "cwd.txt"), fs::canonical(folder).string());

    // The environment maps drive C: when no option does.
    const Outcome mapped = run("--headless --script script.txt", "type \"c\"\nkey Esc\n",
                               "VELINS_DRIVE_C='" + (folder / "c").string() + "'");
    EXPECT_EQ(mapped.status, 7) << mapped.err;
    EXPECT_TRUE(fs::is_directory(folder / "c" / "SUB"));
}

TEST_F(HostProgram, FailedScriptEndsWithStatusThree) {
    const Outcome outcome = run("--headless --script script.txt", "wait \"never shown\"\n");
    EXPECT_EQ(outcome.status, 3);
    EXPECT_EQ(outcome.err,
              "fake: script line 1: \"never shown\" did not appear within 600 seconds\n");
}

}  // namespace
