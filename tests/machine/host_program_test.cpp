// The host runner end to end: a small DOS program started as a subprocess,
// headless with a script or on a (missing) terminal, ending through the one
// end path with its closing work, and end signals sent while it stalls.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/support/command_run.h"
#include "tests/support/files.h"
#include "tests/support/processes.h"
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
    // Starts the program headless with `script` as a child of this process,
    // its output into the file "out", with `ignored` ignored from the start
    // (0: none) and the stall lasting `stallSeconds`; gives its process id
    // once it stalls.
    pid_t startStalling(const std::string& script, int ignored, int stallSeconds) {
        writeFile(folder / "script.txt", script);
        const std::string program = std::string(VELOR_BUILD_DIR) + "/machine_fake_program";
        const std::string seconds = std::to_string(stallSeconds);
        const pid_t child = testsupport::startChild(
            program, {"machine_fake_program", "script.txt", "c"}, folder, folder / "out", [&] {
                if (ignored != 0) {
                    signal(ignored, SIG_IGN);
                }
                setenv("FAKE_STALL_SECONDS", seconds.c_str(), 1);
            });
        for (int i = 0; i < 10'000 && !fs::exists(folder / "c" / "STALL.TXT"); ++i) {
            usleep(1000);  // for the other process, not for a clock
        }
        EXPECT_TRUE(fs::exists(folder / "c" / "STALL.TXT")) << "the program never stalled";
        return child;
    }
    static int waitFor(pid_t child) {
        int status = 0;
        waitpid(child, &status, 0);
        return status;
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

// An end signal while the program works without a device call waits for
// its next one; a second within the second after the first waits too, and
// the run ends through its end path (its closing work runs) before the
// process dies of the first signal.
TEST_F(HostProgram, ASecondSignalWithinTheSecondWaitsForTheEndPath) {
    const pid_t child = startStalling("wait \"fake ready\"\ntype \"s\"\n", 0, 2);
    kill(child, SIGINT);
    kill(child, SIGTERM);
    const int status = waitFor(child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    EXPECT_EQ(readFile(folder / "out"), "fake: , 0 open\n");
}

// A further end signal a second or more after the first, while the program
// still has made no device call, ends the process at once: the closing work
// never runs, and the process dies of the first signal.
TEST_F(HostProgram, ALaterSignalEndsAStalledRunAtOnce) {
    const pid_t child = startStalling("wait \"fake ready\"\ntype \"s\"\n", 0, 60);
    const auto start = std::chrono::steady_clock::now();
    kill(child, SIGTERM);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    kill(child, SIGINT);
    const int status = waitFor(child);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_EQ(readFile(folder / "out"), "");
}

// An end signal the program was started with ignored (nohup, a script's
// background job) stays ignored: the run goes on to its own end.
TEST_F(HostProgram, AnEndSignalIgnoredFromTheStartStaysIgnored) {
    for (const int signal : {SIGHUP, SIGINT}) {
        SCOPED_TRACE(signal);
        fs::remove(folder / "c" / "STALL.TXT");
        const pid_t child = startStalling("wait \"fake ready\"\ntype \"s\"\nkey Esc\n", signal, 1);
        kill(child, signal);
        const int status = waitFor(child);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 17);
    }
}

}  // namespace
