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

// Compares the configuration's text whole, so wording, line order and the closing exit are all
// fixed, then writes one to a temporary folder and reads it back. The first test needs no files.
// The second gives drive C: a folder with double quotes in its name and checks both the mount line
// and the symbolic link behind it.
TEST(DosboxConfig, MountsEveryDriveRunsAutoexecAndCloses) {
    const std::string head =
        "# Written by velins: the drives of the installation, mounted as velins saw\n"
        "# them. Start it with: dosbox -conf /home/u/velor.conf\n";
    // Of the two flags, the first says there is an AUTOEXEC.BAT to call and the second asks to
    // stay open; only true with false ends in exit.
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
        // Without a batch file there is no change to C: either, just the mount.
        EXPECT_EQ(velins::dosboxConfigText({{'C', "/c"}}, false, stay, "/home/u/velor.conf"),
                  head +
                      "# There was no C:\\AUTOEXEC.BAT to run: DOSBox opens at the DOS prompt.\n"
                      "\n[autoexec]\nmount C \"/c\"\n");
    }
}

TEST(DosboxConfig, FoldersDosboxCannotQuoteAreMountedThroughLinks) {
    EXPECT_TRUE(velins::mountableAsTyped("/home/u/with space/ü"));
    // A double quote would end the quoted argument early, and a line break would split the mount
    // command in two.
    EXPECT_FALSE(velins::mountableAsTyped("/home/u/say \"hi\""));
    EXPECT_FALSE(velins::mountableAsTyped("/home/u/line\nbreak"));

    const testsupport::TempFolder folder;
    const fs::path odd = folder / "say \"hi\"";
    fs::create_directories(odd);
    platform::DriveTable drives;
    drives.map('C', odd.string());
    const std::string config = (folder / "box.conf").string();
    std::string error;
    ASSERT_TRUE(velins::writeDosboxConfig(drives, false, false, config, error)) << error;
    const std::string text = testsupport::readFile(config);
    // The link is named after the drive letter, in a folder beside the configuration: box.conf
    // gives box.conf.drives/C.
    EXPECT_NE(text.find("mount C \"" + config + ".drives/C\"\n"), std::string::npos) << text;
    EXPECT_EQ(fs::read_symlink(config + ".drives/C"), odd);
    // Written again, the link is replaced rather than refused.
    EXPECT_TRUE(velins::writeDosboxConfig(drives, false, false, config, error)) << error;
}

}  // namespace
