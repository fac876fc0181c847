// Tests of docs/screens/make: it runs on the build tree's velins and demo
// packets, writes a picture of every screen of an installation and of the
// decline screen, the same bytes every run, and
// fails without writing anything when the build tree lacks the programs.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/screens/svg_reading.h"
#include "tests/support/command_run.h"
#include "tests/support/files.h"
#include "tests/support/shell.h"
#include "tests/support/temp_folder.h"

namespace {
namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::shellQuoted;

// Runs the script; its exit status (128 + N when signal N ended it).
int runMake(const fs::path& buildDir, const fs::path& outDir, const fs::path& log) {
    const fs::path script = fs::path(VELOR_SOURCE_DIR) / "docs" / "screens" / "make";
    return testsupport::runCommand("sh " + shellQuoted(script) + " " + shellQuoted(buildDir) + " " +
                                   shellQuoted(outDir) + " >" + shellQuoted(log) + " 2>&1")
        .status;
}

struct Screen {
    const char* file;
    const char* texts[2];  // UTF-8 texts the picture shows
};

constexpr Screen screens[] = {
    {"terms.svg", {"[AKZEPTIEREN]", "Allgemeine Gesch\u00E4ftsbedingungen:"}},
    {"decline.svg", {"Sie haben die Bedingungen abgelehnt", "[OK]"}},
    {"directory.svg", {"Geben Sie bitte Laufwerk und Pfad ein !", "C:\\velor"}},
    {"invalid.svg", {"Ung\u00FCltiges Verzeichnis eingegeben !", "velor"}},
    {"confirm.svg", {"Ist folgender Pfad richtig ?", "[NEIN]"}},
    {"packets.svg", {"VELINS.VPK", "[Install]"}},
    {"warning.svg", {"ACHTUNG !", "Entfernen Sie das Kernel nur"}},
    {"unpacking.svg", {"Extracting games.exe", " 50 %"}},
    {"autostart.svg", {"Soll VELOR automatisch starten ?", "[JA]"}},
    {"finish.svg", {"Installation fertig", "Booten Sie ihren Computer neu."}},
};

TEST(ScreensMake, WritesEveryPictureTheSameEveryRun) {
    const testsupport::TempFolder scratch;
    const fs::path first = scratch.path() / "first";
    const fs::path second = scratch.path() / "second";
    const fs::path log = scratch.path() / "log";
    ASSERT_EQ(runMake(VELOR_BUILD_DIR, first, log), 0) << readFile(log);
    ASSERT_EQ(runMake(VELOR_BUILD_DIR, second, log), 0) << readFile(log);
    for (const Screen& screen : screens) {
        SCOPED_TRACE(screen.file);
        const std::string svg = readFile(first / screen.file);
        ASSERT_FALSE(svg.empty());
        const screentest::Picture picture = screentest::readPicture(svg);
        EXPECT_TRUE(picture.wellFormed) << picture.problem;
        for (const char* text : screen.texts) {
            EXPECT_TRUE(picture.shows(text)) << text;
        }
        EXPECT_EQ(svg, readFile(second / screen.file));
    }
    // Only the pictures are written.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(first)) {
        ++files;
    }
    EXPECT_EQ(files, std::size(screens));
}

TEST(ScreensMake, FailsWithoutVelinsAndWritesNothing) {
    const testsupport::TempFolder scratch;
    const fs::path emptyBuild = scratch.path() / "build";
    fs::create_directory(emptyBuild);
    const fs::path out = scratch.path() / "out";
    const fs::path log = scratch.path() / "log";
    EXPECT_NE(runMake(emptyBuild, out, log), 0);
    EXPECT_NE(readFile(log).find("no velins"), std::string::npos) << readFile(log);
    EXPECT_FALSE(fs::exists(out));
}

}  // namespace
