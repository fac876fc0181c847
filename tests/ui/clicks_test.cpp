// Clicks right after one another, run headless with no frames between them:
// a click ends once the installer has read its button up, or has gone on to
// work that reads no mouse, so that no click is lost and none stalls the run.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/archives.h"
#include "tests/support/temp_folder.h"
#include "tests/support/velins_run.h"

namespace {

namespace fs = std::filesystem;

// From the packet list to the end: [Install], autostart [NEIN], [OK].
const std::string installAndFinish =
    "click 22 13\nwait \"Soll VELOR automatisch\"\nclick 14 40\nwait \"Installation fertig\"\n"
    "click 10 12\n";

TEST(BackToBackClicks, NoneIsLostAndNoneStallsTheRun) {
    struct Case {
        const char* name;
        std::string script;
        int status;
        std::vector<std::string> lines;  // each starts a line of the output
    };
    const std::string toList(testsupport::toList);
    const std::string toTerms(testsupport::toTerms);
    const Case cases[] = {
        {"two list lines, then [Install]",
         toList + "click 8 13\nclick 9 13\n" + installAndFinish,
         0,
         {"EDITOR.VPK: installed", "GAMES.VPK: installed", "VELINS.VPK: installed"}},
        {"one list line twice, then another",
         toList + "click 8 13\nclick 8 13\nclick 9 13\n" + installAndFinish,
         0,
         {"EDITOR.VPK: not selected", "GAMES.VPK: installed", "VELINS.VPK: installed"}},
        {"the kernel's line, its warning closed, the kernel's line again",
         toList + "click 10 13\nclick 2 2\nclick 10 13\n" + installAndFinish,
         0,
         {"EDITOR.VPK: not selected", "GAMES.VPK: not selected", "VELINS.VPK: installed"}},
        {"two labels: [NEIN] to autostart, then [OK] as the last command",
         toList + "click 22 13\nwait \"Soll VELOR automatisch\"\nclick 14 40\nclick 10 12\n",
         0,
         {"velins: installed 1 packet into C:\\velor ("}},
        {"two labels: [ABLEHNEN], then the decline's [OK] as the last command",
         toTerms + "click 16 49\nclick 16 12\n",
         testsupport::nothingInstalled,
         {"velins: nothing installed: the terms were declined"}},
        {"[AKZEPTIEREN], then typing into the directory field",
         toTerms + "click 16 12\ntype \"x\"\nkey Enter\nwait \"Ist folgender\"\nclick 9 12\n" +
             "wait \"[Install]\"\nframes 20\n" + installAndFinish,
         0,
         {"velins: installed 1 packet into C:\\velorx ("}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempFolder root;
        const fs::path work = root.path() / "work";
        const fs::path driveC = root.path() / "c";
        fs::create_directories(work);
        fs::create_directories(driveC);
        testsupport::writeKernelAndAddOns(work);
        const testsupport::RunResult run = testsupport::runVelins(work, driveC, c.script);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(run.err, "");
        for (const std::string& line : c.lines) {
            EXPECT_NE(("\n" + run.out).find("\n" + line), std::string::npos)
                << line << "\nnot in:\n"
                << run.out;
        }
    }
}

}  // namespace
