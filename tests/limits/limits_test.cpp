// The limits of the formats and the field: entries of 16,777,215 bytes
// (percentages without overflow, memory that does not grow with the entry),
// exactly 1000 archives, and a 60-character target path.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos/cp437.h"
#include "tests/support/archives.h"
#include "tests/support/files.h"
#include "tests/support/temp_folder.h"
#include "tests/support/velins_run.h"

namespace {
namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;

// Built with the address sanitizer: memory figures include its shadow memory.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif

constexpr std::size_t largest = 16'777'215;

std::string entryData(int entry) {
    std::string data(largest, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<char>((i * 31 + static_cast<std::size_t>(entry) + i / 4099) & 0xFF);
    }
    return data;
}

// Two largest entries: the archive is over 33 MB, so read x 100 passes 2^31.
class LargestEntries : public testing::Test {
protected:
    void SetUp() override {
        testsupport::writeArchive(work_.path() / "VELINS.VPK",
                                  {{"ONE.BIN", entryData(1)}, {"TWO.BIN", entryData(2)}});
    }
    void expectUnpacked(const fs::path& folder) {
        EXPECT_TRUE(readFile(folder / "ONE.BIN") == entryData(1));
        EXPECT_TRUE(readFile(folder / "TWO.BIN") == entryData(2));
    }
    testsupport::TempFolder work_;
    testsupport::TempFolder driveC_;
};

TEST_F(LargestEntries, DevpkShowsFullPercentagesInFlatMemory) {
    int input[2];
    ASSERT_EQ(pipe(input), 0);
    const fs::path out = work_.path() / "devpk.out";
    const pid_t child = fork();
    if (child == 0) {
        dup2(input[0], STDIN_FILENO);
        std::FILE* file = std::fopen(out.c_str(), "w");
        dup2(fileno(file), STDOUT_FILENO);
        close(input[1]);
        if (chdir(work_.path().c_str()) != 0) {
            _exit(120);
        }
        execl((std::string(VELOR_BUILD_DIR) + "/devpk").c_str(), "devpk",
              static_cast<char*>(nullptr));
        _exit(121);
    }
    ASSERT_EQ(write(input[1], "VELINS.VPK\n", 11), 11);
    close(input[1]);
    close(input[0]);
    int status = 0;
    rusage usage{};
    ASSERT_EQ(wait4(child, &status, 0, &usage), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string transcript = readFile(out);
    EXPECT_NE(transcript.find("Extracting ONE.BIN(16777215)"), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("Extracting TWO.BIN(16777215)"), std::string::npos);
    EXPECT_NE(transcript.find("-= End of Archive =-"), std::string::npos);
    EXPECT_EQ(transcript.find(" -"), std::string::npos) << "no negative percentage";
    EXPECT_NE(transcript.find("(16777215)       100 %"), std::string::npos) << transcript;
    expectUnpacked(work_.path());
    // Memory does not hold an entry: the peak stays far below one entry
    // (the sanitizers' shadow memory makes the figure meaningless there).
    if (!sanitized) {
        EXPECT_LT(usage.ru_maxrss, 8 * 1024) << "peak resident kilobytes";
    }
}

// The installer's archive percentage runs through 10, 20 ... 100 in order
// (an overflow of read x 100 would show nonsense past 21 MB), each entry
// ends at 100 % with a full bar.
TEST_F(LargestEntries, InstallerPercentagesRunInOrderToTheEnd) {
    std::string script = std::string(testsupport::toList) + "click 22 13\n";
    for (int percent = 10; percent < 100; percent += 10) {
        script += "wait \" " + std::to_string(percent) + "% of Archiv complete\"\n";
    }
    script += "wait \"Extracting TWO.BIN\"\nwait \"100% of Archiv complete\"\ndump\n";
    script +=
        "wait \"Soll VELOR automatisch\"\nclick 14 40\nwait \"Installation fertig\"\n"
        "click 10 12\n";
    const auto result = testsupport::runVelins(work_.path(), driveC_.path(), script,
                                               "/usr/bin/time -f 'maxrss=%M'");
    ASSERT_EQ(result.status, 0) << result.err;
    ASSERT_EQ(result.dumps.size(), 1u);
    EXPECT_EQ(result.dumps[0].textAt(16, 42, 6), " 100 %");
    EXPECT_EQ(result.dumps[0].textAt(17, 13, 45), std::string(45, '\xDB'));
    expectUnpacked(driveC_.path() / "velor");
    const std::size_t at = result.err.find("maxrss=");
    if (at != std::string::npos && !sanitized) {
        EXPECT_LT(std::stol(result.err.substr(at + 7)), 16 * 1024) << "peak resident kilobytes";
    }
}

// Exactly 1000 archives: all are listed, the last one can be scrolled to and
// is unpacked; the slot after the list stays empty.
TEST(ThousandArchives, AllListedTheLastOneScrolledToAndUnpacked) {
    testsupport::TempFolder work;
    testsupport::TempFolder driveC;
    for (int i = 0; i < 999; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "A%04d.VPK", i);
        writeFile(work.path() / name, "");
    }
    testsupport::writeArchive(work.path() / "VELINS.VPK", {{"velor.exe", "MZ kernel"}});
    std::string script = std::string(testsupport::toList);
    for (int i = 0; i < 1000 - 13 + 1; ++i) {  // one click more than there are lines to go
        script += "click 22 35\n";
    }
    script +=
        "frames 20\ndump\nclick 22 13\nwait \"Soll VELOR automatisch\"\nclick 14 40\n"
        "wait \"Installation fertig\"\nclick 10 12\n";
    const auto result = testsupport::runVelins(work.path(), driveC.path(), script);
    ASSERT_EQ(result.status, 0) << result.err;
    ASSERT_EQ(result.dumps.size(), 1u);
    EXPECT_EQ(result.dumps[0].textAt(8, 13, 12), "A0987.VPK   ");
    EXPECT_EQ(result.dumps[0].textAt(20, 13, 12), "VELINS.VPK  ");
    EXPECT_EQ(result.dumps[0].textAt(20, 40, 7), "install");
    EXPECT_EQ(readFile(driveC.path() / "velor" / "velor.exe"), "MZ kernel");
}

// A 60-character path of every character DOS allows in names, typed into the
// field: MD creates its last level (the parents exist, as DOS needs), and
// pfad.dat holds the path exactly as typed.
TEST(LongTargetPath, SixtyCharactersOfEveryAllowedCharacter) {
    testsupport::TempFolder work;
    testsupport::TempFolder driveC;
    testsupport::writeSmallArchive(work.path() / "VELINS.VPK");
    // 3 + 12 + 1 + 12 + 1 + 12 + 1 + 12 + 1 + 5 = 60 characters.
    const std::vector<std::string> levels = {"AZ09!#$%.&'(", ")-@^_`{}.~az",
                                             "\x80\x84\x94\x81"
                                             "\xE1\xFE\xA0\xA5."
                                             "\x8E\x99\x9A",
                                             "Q1W2E3R4.T5Y", "LAST_"};
    std::string path = "C:";
    for (const std::string& level : levels) {
        path += "\\" + level;
    }
    ASSERT_EQ(path.size(), 60u);
    // The parents on the host, in the UTF-8 the file services use for CP437.
    fs::path parent = driveC.path();
    for (std::size_t i = 0; i + 1 < levels.size(); ++i) {
        parent /= platform::cp437ToUtf8(levels[i]);
    }
    fs::create_directories(parent);

    std::string typed;
    for (const char c : platform::cp437ToUtf8(path)) {
        if (c == '"' || c == '\\') {
            typed += '\\';
        }
        typed += c;
    }
    std::string script = "wait \"[ABLEHNEN]\"\nclick 16 12\nwait \"Geben Sie bitte\"\n";
    for (int i = 0; i < 8; ++i) {
        script += "key backspace\n";
    }
    script += "type \"" + typed +
              "\"\nkey enter\nwait \"Ist folgender\"\nclick 9 12\n"
              "wait \"[Install]\"\nclick 22 13\nwait \"Soll VELOR automatisch\"\nclick 14 40\n"
              "wait \"Installation fertig\"\nclick 10 12\n";
    const auto result = testsupport::runVelins(work.path(), driveC.path(), script);
    ASSERT_EQ(result.status, 0) << result.err;
    const fs::path target = parent / "LAST_";
    ASSERT_TRUE(fs::is_directory(target)) << result.out;
    const std::string firstLine = "\"" + path + "\",\"\",0\r\n";
    EXPECT_EQ(readFile(target / "pfad.dat").substr(0, firstLine.size()), firstLine);
    EXPECT_EQ(readFile(target / "readme.txt"), "hello\r\n");
}

}  // namespace
