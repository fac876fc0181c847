// The DOSBox configuration of --dosbox-conf: its text, and the links it
// mounts through for folders whose names DOSBox cannot take in quotes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/files.h"
#include "tests/support/temp_folder.h"
#include "velins/dosbox_conf.h"

namespace {

namespace fs = std::filesystem;

TEST(DosboxConfig, MountsEveryDriveRunsAutoexecAndCloses) {
    const std::string head =
        "# Written by velins: the drives of the installation, mounted as velins saw\n"
        "# them. Start it with: dosbox -conf /home/u/velor.conf\n";
    EXPECT_EQ(velins::dosboxConfigText({{'C', "/home/u/drive c"}, {'D', "/media/ÄÖ"}}, true, false,
                                       "/home/u/velor.conf"),
              head +
                  "# DOSBox closes once C:\\AUTOEXEC.BAT has run (the exit below); velins\n"
                  "# --dosbox-stay writes a configuration that stays at the DOS prompt instead.\n"
                  "\n[autoexec]\nmount C \"/home/u/drive c\"\nmount D \"/media/ÄÖ\"\nC:\n"
                  "call C:\\AUTOEXEC.BAT\nexit\n");
    EXPECT_EQ(velins::dosboxConfigText({{'C', "/c"}}, true, true, "/home/u/velor.conf"),
              head +
                  "# DOSBox stays at the DOS prompt once C:\\AUTOEXEC.BAT has run (velins\n"
                  "# --dosbox-stay); type exit to close it.\n"
                  "\n[autoexec]\nmount C \"/c\"\nC:\ncall C:\\AUTOEXEC.BAT\n");
    // Nothing to run: DOSBox stays open whatever was asked.
    for (const bool stay : {false, true}) {
        EXPECT_EQ(velins::dosboxConfigText({{'C', "/c"}}, false, stay, "/home/u/velor.conf"),
                  head +
                      "# There was no C:\\AUTOEXEC.BAT to run: DOSBox opens at the DOS prompt.\n"
                      "\n[autoexec]\nmount C \"/c\"\n");
    }
}

// A folder that DOSBox would end (a quote), expand (%NAME%, as batch lines
// are) or split (a line end, any control byte) is mounted through a link
// whose name it takes as it is.
TEST(DosboxConfig, FoldersDosboxCannotTakeAreMountedThroughLinks) {
    EXPECT_TRUE(velins::mountableAsTyped("/home/u/with space/ü"));
    for (const std::string odd : {"say \"hi\"", "cc%NOPE%x", "line\nbreak", "esc\x1B[2J", "\x9B"}) {
        EXPECT_FALSE(velins::mountableAsTyped("/home/u/" + odd)) << odd;

        const testsupport::TempFolder folder;
        const fs::path drive = folder / odd;
        fs::create_directories(drive);
        platform::DriveTable drives;
        drives.map('C', drive.string());
        drives.map('D', folder.path().string());
        const std::string config = (folder / "box.conf").string();
        std::string error;
        ASSERT_TRUE(velins::writeDosboxConfig(drives, false, false, config, error)) << error;
        const std::string text = testsupport::readFile(config);
        EXPECT_NE(text.find("\nmount C \"" + config + ".drives/C\"\nmount D \"" +
                            folder.path().string() + "\"\n"),
                  std::string::npos)
            << text;
        EXPECT_EQ(text.find(odd), std::string::npos) << text;
        EXPECT_EQ(fs::read_symlink(config + ".drives/C"), drive);
        // Written again, the link is replaced rather than refused.
        EXPECT_TRUE(velins::writeDosboxConfig(drives, false, false, config, error)) << error;
    }
}

// The configuration's own name: refused with a control byte (a line end
// would start commands of its own), shell-quoted where it is shown.
TEST(DosboxConfig, ItsNameIsQuotedForTheShellAndHoldsNoControlByte) {
    const struct {
        const char* text;
        const char* word;
    } words[] = {
        {"/home/u/velor.conf", "/home/u/velor.conf"},
        {"/home/u/my box.conf", "'/home/u/my box.conf'"},
        {"/home/u/it's.conf", "'/home/u/it'\\''s.conf'"},
        {"$(rm -rf ~).conf", "'$(rm -rf ~).conf'"},
        {"", "''"},
    };
    for (const auto& w : words) {
        EXPECT_EQ(velins::shellWord(w.text), w.word) << w.text;
    }
    EXPECT_NE(velins::dosboxConfigText({}, false, false, "/u/my box.conf")
                  .find("# them. Start it with: dosbox -conf '/u/my box.conf'\n"),
              std::string::npos);

    const testsupport::TempFolder folder;
    platform::DriveTable drives;
    drives.map('C', folder.path().string());
    const std::string config = (folder / "x.conf\n[autoexec]\necho hi").string();
    std::string error;
    EXPECT_FALSE(velins::writeDosboxConfig(drives, true, false, config, error));
    EXPECT_NE(error.find("its name holds a control character"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(config));
}

}  // namespace
