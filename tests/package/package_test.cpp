// The Debian package that cpack -G DEB makes from the build tree: lintian
// reports no error and no warning, it declares its run-time dependencies, and
// its copyright states the repository's licence.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/command_run.h"
#include "tests/support/files.h"
#include "tests/support/shell.h"
#include "tests/support/temp_folder.h"
#include "tests/support/text.h"

namespace {

namespace fs = std::filesystem;
using testsupport::CommandRun;
using testsupport::runCommand;
using testsupport::shellQuoted;

// Skipped when the build has no package configured (-DVELOR_PACKAGING=OFF)
// or lintian is not installed (the lintian package).
TEST(DebianPackage, PassesLintianAndDeclaresItsDependenciesAndLicence) {
    const fs::path build = VELOR_BUILD_DIR;
    if (!fs::exists(build / "CPackConfig.cmake")) {
        GTEST_SKIP() << "no package configured in " << build << " (VELOR_PACKAGING is OFF)";
    }
    if (std::system("command -v lintian >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "lintian is not installed (the lintian package)";
    }
    const testsupport::TempFolder out;
    const CommandRun made = runCommand(shellQuoted(VELOR_CPACK_COMMAND) + " -G DEB --config " +
                                       shellQuoted(build / "CPackConfig.cmake") + " -B " +
                                       shellQuoted(out.path().string()));
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    fs::path package;
    for (const auto& entry : fs::directory_iterator(out.path())) {
        if (entry.path().extension() == ".deb") {
            package = entry.path();
        }
    }
    ASSERT_FALSE(package.empty()) << made.out;
    const std::string deb = shellQuoted(package.string());

    const CommandRun lint = runCommand("lintian --fail-on error,warning " + deb);
    std::string problems;
    for (const std::string& line : testsupport::linesOf(lint.out)) {
        if (line.starts_with("E: ") || line.starts_with("W: ")) {
            problems += line + "\n";
        }
    }
    EXPECT_EQ(problems, "");
    EXPECT_EQ(lint.status, 0) << lint.out << lint.err;

    // dpkg-shlibdeps found what the programs link.
    const std::string depends = runCommand("dpkg-deb --field " + deb + " Depends").out;
    for (const char* library : {"libc6", "libstdc++6", "libncursesw6", "libtinfo6"}) {
        EXPECT_NE(depends.find(library), std::string::npos) << depends;
    }

    const std::string copyright = runCommand("dpkg-deb --fsys-tarfile " + deb +
                                             " | tar -xOf - ./usr/share/doc/velor-setup/copyright")
                                      .out;
    const std::string licence = testsupport::readFile(fs::path(VELOR_SOURCE_DIR) / "LICENSE");
    ASSERT_FALSE(licence.empty());
    for (const std::string& line : testsupport::linesOf(licence)) {
        EXPECT_NE(copyright.find("\n " + (line.empty() ? std::string(".") : line) + "\n"),
                  std::string::npos)
            << line << "\n"
            << copyright;
    }
}

}  // namespace
