// The installer's failure rule: failed file operations are skipped, later
// operations on a file that did not open fail in turn, and each skip is one
// line of the log handed to the rule (nothing is logged without one).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "installer/failure_rule.h"
#include "tests/support/files.h"
#include "tests/support/temp_folder.h"
#include "tests/support/text.h"

namespace {
namespace fs = std::filesystem;
using testsupport::readFile;

class FailureRuleTest : public testing::Test {
protected:
    FailureRuleTest() : files_(drives(), folder_.path().string()) {}

    platform::DriveTable drives() {
        platform::DriveTable table;
        table.map('C', folder_.path().string());
        return table;
    }
    // A log that keeps the lines the rule hands it.
    installer::LogSink log() {
        return [this](std::string_view line) { logged_.emplace_back(line); };
    }

    testsupport::TempFolder folder_;
    platform::DosFiles files_;
    std::vector<std::string> logged_;
};

TEST_F(FailureRuleTest, FailedOpenMakesLaterOperationsFailAndLogsEachSkip) {
    installer::FailureRule rule(log());
    installer::RuledFiles ruled(files_, rule);

    const std::vector<std::string> lines = {"one", "two"};
    ruled.writeTextFile("C:\\missing\\pfad.dat", lines);

    EXPECT_EQ(rule.skipCount(), 4u);  // create, two writes, close
    EXPECT_EQ(files_.openFileCount(), 0);
    EXPECT_FALSE(fs::exists(folder_.path() / "missing"));
    rule.finishLog();
    // The two writes are one line and its count; each names the file.
    EXPECT_EQ(logged_,
              (std::vector<std::string>{
                  "velins: skipped create C:\\missing\\pfad.dat: path not found (error 3)",
                  "velins: skipped write C:\\missing\\pfad.dat: the file could not be opened",
                  "velins: (the line above 1 more time)",
                  "velins: skipped close C:\\missing\\pfad.dat: the file could not be opened"}));
}

// A name is logged as its glyphs: control bytes of an archive's entry names
// (an escape sequence that would retitle a terminal) never reach the log raw.
TEST_F(FailureRuleTest, LoggedNamesAreGlyphsAndRepeatsAreCounted) {
    {
        installer::FailureRule rule(log());
        for (int i = 0; i < 80; ++i) {
            rule.skip(installer::Operation::create, "C:\\\x1B]0;x\x07.TXT",
                      platform::DosError::invalidName);
        }
        rule.skip(installer::Operation::create, "C:\\K\x84SE.TXT",
                  platform::DosError::accessDenied);
    }
    for (const std::string& line : logged_) {
        EXPECT_EQ(line.find('\x1B'), std::string::npos) << line;
    }
    EXPECT_EQ(logged_,
              (std::vector<std::string>{
                  "velins: skipped create C:\\\u2190]0;x\u2022.TXT: invalid file name (error 123)",
                  "velins: (the line above 79 more times)",
                  "velins: skipped create C:\\K\u00E4SE.TXT: access denied (error 5)"}));
}

// Without a log the rule still counts every skip; a repeat still pending
// when the rule ends is counted in the log.
TEST_F(FailureRuleTest, SkipsAreCountedWithoutALogAndAPendingRepeatIsWrittenAtTheEnd) {
    {
        installer::FailureRule rule;
        rule.skip(installer::Operation::create, "C:\\x", platform::DosError::accessDenied);
        rule.note("waited");
        rule.finishLog();
        EXPECT_EQ(rule.skipCount(), 1u);
    }
    {
        installer::FailureRule rule(log());
        for (int i = 0; i < 2; ++i) {
            rule.skip(installer::Operation::command, "cd\\velor", platform::DosError::pathNotFound);
        }
    }
    EXPECT_EQ(logged_, (std::vector<std::string>{
                           "velins: skipped command cd\\velor: path not found (error 3)",
                           "velins: (the line above 1 more time)"}));
}

TEST_F(FailureRuleTest, ByteAccessToAnEmptyNameFailsWithoutCreatingAFile) {
    installer::FailureRule rule;
    installer::RuledFiles ruled(files_, rule);
    const auto before = testsupport::listing(folder_.path());
    for (const char* name : {"", "C:", "C:\\"}) {
        const installer::Ruled<platform::FileHandle> handle = ruled.openByteAccess(name);
        EXPECT_EQ(handle.value, platform::noHandle) << "name \"" << name << "\"";
        EXPECT_EQ(handle.error, platform::DosError::fileNotFound);
    }
    EXPECT_EQ(testsupport::listing(folder_.path()), before);
    EXPECT_EQ(rule.skipCount(), 3u);
}

// A failed write ends the file there: the later writes on that handle are
// skipped too, so that the file never has a gap in the middle.
TEST_F(FailureRuleTest, FailedWriteEndsTheFileThereAndTheFileStillCloses) {
    installer::FailureRule rule;
    installer::RuledFiles ruled(files_, rule);
    const platform::FileHandle handle = ruled.create("C:\\a.dat").value;
    ASSERT_NE(handle, platform::noHandle);
    EXPECT_EQ(ruled.write(handle, "kept"), platform::DosError::none);
    files_.setFaultPlan({1, platform::DosError::diskFull, false});
    EXPECT_EQ(ruled.write(handle, "lost"), platform::DosError::diskFull);
    EXPECT_EQ(ruled.write(handle, "skipped"), platform::DosError::diskFull);
    EXPECT_EQ(ruled.close(handle), platform::DosError::none);
    EXPECT_EQ(rule.skipCount(), 2u);
    EXPECT_EQ(files_.openFileCount(), 0);
    EXPECT_EQ(readFile(folder_.path() / "a.dat"), "kept");
}

// The archive reader's operations go through the rule too: a failed create,
// a name that is no file name and the end of a directory search.
TEST_F(FailureRuleTest, ReaderOperationsAndSearchesAreRuled) {
    installer::FailureRule rule(log());
    installer::RuledFiles ruled(files_, rule);
    archive::ArchiveFiles& reader = ruled;
    platform::FileHandle handle = platform::noHandle;
    EXPECT_EQ(reader.create("C:\\missing\\x.bin", handle), platform::DosError::pathNotFound);
    EXPECT_EQ(handle, platform::noHandle);
    reader.noteFailure(archive::FileStep::createOutput, "C:\\velor\\../x",
                       platform::DosError::invalidName);
    // Deleting what is not there leaves no such file: no failure.
    EXPECT_EQ(reader.remove("C:\\none.vpk"), platform::DosError::none);

    platform::FoundFile found;
    const installer::Ruled<bool> first = ruled.findFirst("C:\\*.vpk", 0, found);
    EXPECT_FALSE(first.value);
    EXPECT_FALSE(first.failed());  // no match is the search's normal end
    const installer::Ruled<bool> bad = ruled.findFirst("C:\\nodir\\*.vpk", 0, found);
    EXPECT_FALSE(bad.value);

    EXPECT_TRUE(bad.failed());
    ASSERT_EQ(logged_.size(), 3u);
    EXPECT_NE(logged_[0].find("create C:\\missing\\x.bin"), std::string::npos) << logged_[0];
    EXPECT_NE(logged_[1].find("create C:\\velor\\../x: invalid file name"), std::string::npos)
        << logged_[1];
    EXPECT_NE(logged_[2].find("find first C:\\nodir\\*.vpk"), std::string::npos) << logged_[2];
}

// A cut archive is recorded by the rule: one log line naming the entry's file
// and the archive, and the file counted as one of the installation cut short.
TEST_F(FailureRuleTest, CutArchiveIsLoggedAndCounted) {
    installer::FailureRule rule(log());
    installer::InstallReport report;
    rule.watchWrites("C:\\velor", report);
    rule.cutShort("VELINS.VPK", "C:\\velor\\cut.bin", 4, 10);
    EXPECT_EQ(
        logged_,
        std::vector<std::string>{
            "velins: skipped unpack C:\\velor\\cut.bin: VELINS.VPK is cut short: 4 of 10 bytes"});
    EXPECT_EQ(report.writeFailures, 1u);
    EXPECT_EQ(report.failedFiles, std::vector<std::string>{"C:\\VELOR\\CUT.BIN"});
    EXPECT_EQ(rule.skipCount(), 1u);
}

}  // namespace
