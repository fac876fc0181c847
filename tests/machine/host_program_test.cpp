// The host runner end to end: a small DOS program started as a subprocess,
// headless with a script or on a (missing) terminal, ending through the one
// end path with its closing work.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/command_run.h"
#include "tests/support/files.h"
#include "tests/support/shell.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using testsupport::CommandRun;
using testsupport::readFile;
using testsupport::writeFile;

struct HostProgram : testing::Test {
    void SetUp() override { fs::create_directories(folder / "c"); }

    // Runs the program headless with `script` (or, when empty, with no
    // arguments: on the terminal it cannot have), stdin from /dev/null.
    CommandRun run(const std::string& script) {
        std::string arguments;
        if (!script.empty()) {
            writeFile(folder / "script.txt", script);
            arguments = " script.txt c";
        }
        return testsupport::runInFolder(
            folder,
            testsupport::shellQuoted(std::string(VELOR_BUILD_DIR) + "/machine_fake_program") +
                arguments);
    }
    const testsupport::TempFolder scratch;
    const fs::path folder = scratch.path();
};

TEST_F(HostProgram, TheClosingWorkSeesTheEndAndGivesTheStatus) {
    const CommandRun outcome =
        run("wait \"fake ready\"\ntype \"x\"\nwait \"key x\"\ndump screen.txt\ntype \"cw\"\n"
            "key Esc\n");
    EXPECT_EQ(outcome.status, 17) << outcome.err;
    // Every file was closed (and its buffered bytes written) before the work ran.
    EXPECT_EQ(outcome.out, "fake: C:\\SUB, 0 open\n");
    EXPECT_EQ(readFile(folder / "c" / "OUT.TXT"), "buffered");
    EXPECT_EQ(
        readFile(folder / "screen.txt").rfind("fake ready" + std::string(70, ' ') + "\nkey x ", 0),
        0u);
}

TEST_F(HostProgram, ARunFunctionThatReturnsEndsNormally) {
    const CommandRun outcome = run("type \"r\"\n");
    EXPECT_EQ(outcome.status, 10) << outcome.err;
}

TEST_F(HostProgram, AFailedScriptEndsWithStatusThree) {
    const CommandRun outcome = run("wait \"never shown\"\n");
    EXPECT_EQ(outcome.status, 13);
    EXPECT_EQ(outcome.err,
              "fake: script line 1: \"never shown\" did not appear within 600 seconds\n");
}

TEST_F(HostProgram, WithoutATerminalNothingRuns) {
    const CommandRun outcome = run("");
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.err, "fake: standard input and output must be a terminal\n");
    EXPECT_EQ(outcome.out, "");
}

}  // namespace
