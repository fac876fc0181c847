// The built-in command interpreter: MD, drive changes and CD on a scratch
// folder, with its messages read back from video memory.
#include "platform/dos/command_interpreter.h"

#include "platform/machine/video.h"
#include "tests/files/files_fixture.h"

namespace platform {
namespace {

// The interpreter prints through a callback into video_, and the tests read the result back from
// the screen cells, so text and cursor are checked together. It works on the object files_ owns,
// which is how a test can ask files_ for the drive or directory after a command. The members are
// destroyed in reverse order, so interpreter_ goes before the services and the screen it uses.
class CommandInterpreterTest : public FilesFixture {
protected:
    void SetUp() override {
        FilesFixture::SetUp();
        files_ = filesIn("d");
        interpreter_ = std::make_unique<CommandInterpreter>(
            *files_, [this](std::string_view text) { video_.writeConsole(text); });
    }
    // The text of a screen row without trailing blanks.
    std::string row(int number) const {
        std::string text;
        for (int column = 1; column <= screenColumns; ++column) {
            text.push_back(static_cast<char>(video_.cell(number, column).character));
        }
        // A blank row gives npos, and npos + 1 wraps to 0, so the result is an empty string. The
        // cases that expect no output depend on this.
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }
    // Runs one line from a clear screen; returns what it printed on row 1.
    std::string output(std::string_view line, int* result = nullptr) {
        // Only row 1 is read back, so text left by an earlier command would be taken for this
        // one's.
        video_.clear();
        const int code = interpreter_->run(line);
        if (result != nullptr) {
            *result = code;
        }
        return row(1);
    }

    VideoMemory video_;
    std::unique_ptr<DosFiles> files_;
    std::unique_ptr<CommandInterpreter> interpreter_;
};

TEST_F(CommandInterpreterTest, InstallerSequenceMakesTargetCurrent) {
    // -1 differs from the success code 0, so the checks cannot pass on a value that was never set.
    int result = -1;
    EXPECT_EQ(output("MD C:\\velor", &result), "");
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(std::filesystem::is_directory(host("c/velor")));
    EXPECT_EQ(output("C:", &result), "");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(files_->currentDrive(), 'C');
    EXPECT_EQ(output("cd\\velor", &result), "");
    EXPECT_EQ(result, 0);
    // The DOS side reports the name in upper case, while the host folder keeps the case typed in
    // MD.
    EXPECT_EQ(files_->currentDosDirectory(), "C:\\VELOR");
    EXPECT_EQ(files_->currentHostFolder(), host("c/velor"));
    EXPECT_EQ(output("CD"), "C:\\VELOR");
    // Printing the directory also ends the line: the text is on row 1 and the cursor waits at row
    // 2, column 1.
    EXPECT_EQ(video_.cursorRow(), 2);
    EXPECT_EQ(video_.cursorColumn(), 1);
}

TEST_F(CommandInterpreterTest, CommandsAndMessages) {
    std::filesystem::create_directories(host("c/old"));
    const struct {
        std::string_view line;
        std::string_view message;
        bool succeeds;
    } cases[] = {
        {"MD C:\\old", "Unable to create directory", false},
        {"md C:\\no\\deeper", "Unable to create directory", false},
        {"MD", "Required parameter missing", false},
        {"MD a b", "Too many parameters", false},
        {"   mkdir   C:\\new  ", "", true},
        {"Q:", "Invalid drive specification", false},
        {"d:", "", true},
        {"cd C:\\nothere", "Invalid directory", false},
        {"chdir C:\\old", "", true},
        {"CD.", "", true},
        {"dir", "Bad command or file name", false},
        {"velins.exe", "Bad command or file name", false},
        {"", "", true},
    };
    // The rows share one interpreter, so their order matters: "d:" sets the drive checked after
    // the loop, and "chdir C:\old" sets the directory that C: reports there.
    for (const auto& row : cases) {
        int result = -1;
        EXPECT_EQ(output(row.line, &result), row.message) << row.line;
        EXPECT_EQ(result == 0, row.succeeds) << row.line;
    }
    EXPECT_TRUE(std::filesystem::is_directory(host("c/new")));
    // CD with a drive letter changed the directory of C: but left D: current. The new directory
    // shows once C: is selected.
    EXPECT_EQ(files_->currentDrive(), 'D');
    EXPECT_EQ(files_->setCurrentDrive('C'), DosError::none);
    EXPECT_EQ(files_->currentDosDirectory(), "C:\\OLD");
}

// A drive that is no letter is an invalid drive (DOS error 15) for a drive
// change, CD and MD, though the start folder, on no drive, holds a folder of
// that name; CD ".." and "\" stay at the start folder there.
TEST_F(CommandInterpreterTest, DrivesAreLettersAndTheStartFolderIsARoot) {
    std::filesystem::create_directories(host("w/1:/x"));
    std::filesystem::create_directories(host("w/_:"));
    DosFiles files(drives(), host("w"));
    CommandInterpreter interpreter(files,
                                   [this](std::string_view text) { video_.writeConsole(text); });
    // output() would run the fixture's interpreter, which starts in another folder, so this test
    // needs its own runner.
    const auto run = [&](std::string_view line, int& code) {
        video_.clear();
        code = interpreter.run(line);
        return row(1);
    };
    const struct {
        std::string_view line;
        std::string_view message;
        int code;
    } cases[] = {
        {"1:", "Invalid drive specification", 15},
        {"_:", "Invalid drive specification", 15},
        {"cd 1:\\x", "Invalid drive specification", 15},
        {"cd _:", "Invalid drive specification", 15},
        {"md 1:\\y", "Unable to create directory", 15},
        {"cd ..\\..", "", 0},
        {"cd\\..", "", 0},
    };
    for (const auto& c : cases) {
        int code = -1;
        EXPECT_EQ(run(c.line, code), c.message) << c.line;
        EXPECT_EQ(code, c.code) << c.line;
        // Refused and accepted lines alike must leave the current folder at the start folder.
        EXPECT_EQ(files.currentHostFolder(), host("w")) << c.line;
    }
    // The folder "1:" exists, so treating "1:\y" as a relative path would have added "1:/y" to
    // this set.
    EXPECT_EQ(testsupport::treeOf(host("w")), (std::set<std::string>{"1:", "1:/x", "_:"}));
}

TEST_F(CommandInterpreterTest, MessagesFollowTheCursorInCurrentColours) {
    video_.clear();
    video_.setColors(7, 0);
    video_.locate(3, 5);
    interpreter_->run("MD");
    // The message starts at column 5, so four blanks come before it. row() trims trailing blanks
    // only and keeps these.
    EXPECT_EQ(row(3), "    Required parameter missing");
    EXPECT_EQ(video_.cell(3, 5).attribute, makeAttribute(7, 0));
    EXPECT_EQ(video_.cursorRow(), 4);
    EXPECT_EQ(video_.cursorColumn(), 1);
}

}  // namespace
}  // namespace platform
