// The programs as cmake --install puts them under a prefix carry no test
// hook: they hold the name of no VELOR_ setting, and the installed velins
// writes no frame trace where the test build of velins (velins_testing) does.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/command_run.h"
#include "tests/support/files.h"
#include "tests/support/shell.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using testsupport::shellQuoted;

const fs::path build = VELOR_BUILD_DIR;

// Installs the build tree under `prefix`; false (with the reason added to the
// test's failures) when cmake --install fails.
bool install(const fs::path& prefix) {
    const std::string command = shellQuoted(VELOR_CMAKE_COMMAND) + " --install " +
                                shellQuoted(build.string()) + " --prefix " +
                                shellQuoted(prefix.string()) + " 2>&1";
    const testsupport::CommandRun run = testsupport::runCommand(command);
    EXPECT_EQ(run.status, 0) << command << "\n" << run.out;
    return run.status == 0;
}

// The lines of `strings FILE` that hold "VELOR_".
std::string settingNames(const fs::path& file) {
    return testsupport::runCommand("strings " + shellQuoted(file.string()) + " | grep VELOR_").out;
}

TEST(InstalledPrograms, HoldNoTestSettingName) {
    if (testsupport::runCommand("command -v strings").status != 0) {
        GTEST_SKIP() << "strings is not installed: the installed programs are not searched";
    }
    // The search finds the hooks where they are: in the test build.
    ASSERT_NE(settingNames(build / "velins_testing"), "");
    const testsupport::TempFolder prefix;
    ASSERT_TRUE(install(prefix.path()));
    for (const char* program : {"velins", "devpk", "vpk"}) {
        const fs::path installed = prefix / VELOR_INSTALL_BINDIR / program;
        ASSERT_TRUE(fs::exists(installed)) << installed;
        EXPECT_EQ(settingNames(installed), "") << installed;
    }
}

TEST(InstalledPrograms, VelinsWritesNoFrameTrace) {
    const testsupport::TempFolder prefix;
    ASSERT_TRUE(install(prefix.path()));
    const testsupport::TempFolder work;
    testsupport::writeFile(work / "answers", "packets = all\n");
    fs::create_directory(work / "c");
    const auto run = [&](const fs::path& velins, const std::string& trace) {
        return testsupport::runInFolder(
            work.path(), "VELOR_FRAME_TRACE=" + shellQuoted((work / trace).string()) + " " +
                             shellQuoted(velins.string()) + " --unattended answers --drive C=" +
                             shellQuoted((work / "c").string()));
    };
    // An installation of no packet: the picture is drawn, nothing is unpacked.
    EXPECT_EQ(run(build / "velins_testing", "testing.trace").status, 0);
    EXPECT_TRUE(fs::exists(work / "testing.trace"));
    EXPECT_EQ(run(prefix / VELOR_INSTALL_BINDIR / "velins", "installed.trace").status, 0);
    EXPECT_FALSE(fs::exists(work / "installed.trace"));
}

}  // namespace
