// Every key on each installer screen, run headless: the screens that take
// only the mouse stay exactly as they were drawn whatever is typed, and the
// directory field takes every character byte as it is.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos/cp437.h"
#include "tests/support/archives.h"
#include "tests/support/files.h"
#include "tests/support/temp_folder.h"
#include "tests/support/velins_run.h"

namespace {

using testsupport::nothingInstalled;
namespace fs = std::filesystem;
using testsupport::readFile;

// A `type` line for CP437 bytes, quoted for the script.
std::string typeLine(const std::string& cp437) {
    std::string line = "type \"";
    for (const char c : platform::cp437ToUtf8(cp437)) {
        if (c == '"' || c == '\\') {
            line += '\\';
        }
        line += c;
    }
    return line + "\"\n";
}

const char* const extendedKeys[] = {"up",  "down", "left", "right", "home", "end", "pgup", "pgdn",
                                    "ins", "del",  "f1",   "f2",    "f3",   "f4",  "f5",   "f6",
                                    "f7",  "f8",   "f9",   "f10",   "f11",  "f12"};

std::string extendedKeyLines() {
    std::string lines;
    for (const char* name : extendedKeys) {
        lines += std::string("key ") + name + "\n";
    }
    return lines;
}

// Every byte 01h-FFh but Esc, then every extended key and Tab: all that a
// keyboard can send except the one key that ends the program.
std::string everyKeyButEsc() {
    std::string bytes;
    for (int c = 1; c < 256; ++c) {
        if (c != 0x1B) {
            bytes += static_cast<char>(c);
        }
    }
    return typeLine(bytes) + extendedKeyLines() + "key tab\nframes 20\n";
}

class ScreenKeys : public testing::Test {
protected:
    testsupport::RunResult run(const std::string& script) {
        return testsupport::runVelins(work_.path(), driveC_.path(), script);
    }
    testsupport::TempFolder work_;
    testsupport::TempFolder driveC_;
};

// Each mouse-only screen is dumped before and after every key; the pairs
// must be identical (characters, colours, pointer). Keys typed before the
// packet list are read and ignored there, so they never reach the field.
TEST_F(ScreenKeys, MouseOnlyScreensIgnoreEveryKey) {
    testsupport::writeSmallArchive(work_.path() / "VELINS.VPK");
    const std::string keys = everyKeyButEsc();
    std::string script = std::string(testsupport::toConfirmation);
    script += "dump\n" + keys + "dump\n";
    script += "click 9 12\nwait \"[Install]\"\nframes 40\n";
    script += "dump\n" + keys + "dump\n";
    script += "click 22 13\nwait \"Soll VELOR automatisch\"\nframes 5\n";
    script += "dump\n" + keys + "dump\n";
    script += "click 14 40\nwait \"Installation fertig\"\nframes 5\n";
    script += "dump\n" + keys + "dump\n";
    script += "click 10 12\n";
    const auto result = run(script);
    ASSERT_EQ(result.status, 0) << result.err;
    const char* const screens[] = {"confirmation", "packet list", "autostart", "finish"};
    ASSERT_EQ(result.dumps.size(), 8u);
    for (std::size_t i = 0; i < 4; ++i) {
        const auto& before = result.dumps[2 * i];
        const auto& after = result.dumps[2 * i + 1];
        EXPECT_EQ(after.text, before.text) << screens[i];
        EXPECT_EQ(after.attribute, before.attribute) << screens[i];
        EXPECT_EQ(after.pointer, before.pointer) << screens[i];
    }
    // The run went on as if nothing had been typed.
    EXPECT_EQ(readFile(driveC_.path() / "velor" / "pfad.dat").substr(0, 17),
              "\"C:\\velor\",\"\",0\r\n");
    EXPECT_EQ(readFile(driveC_.path() / "velor" / "readme.txt"), "hello\r\n");
}

// The terms and decline screens: keys change nothing and the decline still
// ends the run with nothing written. The keys are still waiting when the
// program ends; that is not an error.
TEST_F(ScreenKeys, TermsAndDeclineIgnoreEveryKey) {
    const std::string keys = everyKeyButEsc();
    std::string script = std::string(testsupport::toTerms) + "dump\n" + keys + "dump\n";
    script += "click 16 49\nwait \"Sie haben\"\nframes 5\ndump\n" + keys + "dump\n";
    script += "click 16 12\n";
    const auto result = run(script);
    ASSERT_EQ(result.status, nothingInstalled) << result.err;
    ASSERT_EQ(result.dumps.size(), 4u);
    for (std::size_t i = 0; i < 4; i += 2) {
        EXPECT_EQ(result.dumps[i + 1].text, result.dumps[i].text) << "dump " << i;
        EXPECT_EQ(result.dumps[i + 1].attribute, result.dumps[i].attribute) << "dump " << i;
    }
    EXPECT_TRUE(fs::is_empty(driveC_.path()));
}

// Half goes to the even neighbour, as the field's box column does.
int roundHalfEven(double value) {
    return static_cast<int>(std::nearbyint(value));
}

// The field takes every byte but Backspace, Tab, Enter and Esc unchanged;
// extended keys and Tab between them change nothing; 60 at most are kept.
TEST_F(ScreenKeys, DirectoryFieldTakesEveryCharacterByte) {
    std::string bytes;
    for (int c = 1; c < 256; ++c) {
        if (c != 0x08 && c != 0x09 && c != 0x0D && c != 0x1B) {
            bytes += static_cast<char>(c);
        }
    }
    std::vector<std::string> chunks;
    for (std::size_t at = 0; at < bytes.size(); at += 60) {
        chunks.push_back(bytes.substr(at, 60));
    }
    std::string script = std::string(testsupport::toDirectory);
    for (int i = 0; i < 8; ++i) {
        script += "key backspace\n";
    }
    for (const std::string& chunk : chunks) {
        // Half the chunk, every extended key and Tab, the rest, then one
        // more byte that the full field must refuse.
        script += typeLine(chunk.substr(0, chunk.size() / 2)) + extendedKeyLines() + "key tab\n" +
                  typeLine(chunk.substr(chunk.size() / 2)) + typeLine("X") + "frames 10\ndump\n";
        for (std::size_t i = 0; i < chunk.size() + 1; ++i) {
            script += "key backspace\n";
        }
    }
    script += "frames 10\ndump\nkey esc\n";
    const auto result = run(script);
    ASSERT_EQ(result.status, nothingInstalled) << result.err;
    ASSERT_EQ(result.dumps.size(), chunks.size() + 1);
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        std::string expected = chunks[i];
        if (expected.size() < 60) {
            expected += 'X';
        }
        const int n = static_cast<int>(expected.size());
        const int column = roundHalfEven(41.0 - n / 2.0);
        EXPECT_EQ(result.dumps[i].textAt(17, column, n), expected) << "chunk " << i;
        EXPECT_EQ(result.dumps[i].textAt(17, column + n, 2), " \xB3") << "chunk " << i;
    }
    // Emptied again: the empty box at columns 39 to 42.
    EXPECT_EQ(result.dumps.back().textAt(17, 39, 4), "\xB3  \xB3");
    EXPECT_TRUE(fs::is_empty(driveC_.path()));
}

}  // namespace
