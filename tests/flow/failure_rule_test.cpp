// The installer's failure rule: failed file operations are skipped, later
// operations on a file that did not open fail in turn, and each skip is one
// line of the VELINS_LOG file (nothing is written without it).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "installer/failure_rule.h"
#include "tests/flow/velins_run.h"

namespace {
namespace fs = std::filesystem;

std::string readWhole(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

class FailureRuleTest : public testing::Test {
protected:
    FailureRuleTest() : files_(drives(), folder_.path().string()) {}
    ~FailureRuleTest() override { unsetenv("VELINS_LOG"); }

    platform::DriveTable drives() {
        platform::DriveTable table;
        table.map('C', folder_.path().string());
        return table;
    }
    fs::path logFile() const { return logFolder_.path() / "velins.log"; }

    flowtest::TempFolder folder_;
    flowtest::TempFolder logFolder_;
    platform::DosFiles files_;
};

TEST_F(FailureRuleTest, FailedOpenMakesLaterOperationsFailAndLogsEachSkip) {
    setenv("VELINS_LOG", logFile().c_str(), 1);
    installer::FailureRule rule;
    installer::RuledFiles ruled(files_, rule);

    const std::vector<std::string> lines = {"one", "two"};
    ruled.writeTextFile("C:\\missing\\pfad.dat", lines);

    EXPECT_EQ(rule.skipCount(), 4u);  // create, two writes, close
    EXPECT_EQ(files_.openFileCount(), 0);
    EXPECT_FALSE(fs::exists(folder_.path() / "missing"));
    const std::vector<std::string> log = linesOf(readWhole(logFile()));
    ASSERT_EQ(log.size(), 4u);
    EXPECT_NE(log[0].find("create C:\\missing\\pfad.dat"), std::string::npos) << log[0];
    EXPECT_NE(log[0].find("(error 3)"), std::string::npos) << log[0];
    EXPECT_NE(log[1].find("write"), std::string::npos) << log[1];
    EXPECT_NE(log[3].find("close"), std::string::npos) << log[3];
}

TEST_F(FailureRuleTest, LogIsAppendedAndOnlyWrittenWhenAsked) {
    {
        installer::FailureRule rule;  // no VELINS_LOG
        rule.skip("create", "C:\\x", platform::DosError::accessDenied);
        EXPECT_EQ(rule.skipCount(), 1u);
    }
    EXPECT_FALSE(fs::exists(logFile()));
    setenv("VELINS_LOG", logFile().c_str(), 1);
    for (int run = 0; run < 2; ++run) {
        installer::FailureRule rule;
        rule.skip("command", "cd\\velor", platform::DosError::pathNotFound);
    }
    EXPECT_EQ(linesOf(readWhole(logFile())).size(), 2u);
}

TEST_F(FailureRuleTest, ByteAccessToAnEmptyNameFailsWithoutCreatingAFile) {
    installer::FailureRule rule;
    installer::RuledFiles ruled(files_, rule);
    const auto before = flowtest::listing(folder_.path());
    for (const char* name : {"", "C:", "C:\\"}) {
        const platform::FileHandle handle = ruled.openByteAccess(name);
        EXPECT_EQ(handle, platform::noHandle) << "name \"" << name << "\"";
    }
    EXPECT_EQ(flowtest::listing(folder_.path()), before);
    EXPECT_EQ(rule.skipCount(), 3u);
}

// A failed write ends the file there: the later writes on that handle are
// skipped too, so that the file never has a gap in the middle.
TEST_F(FailureRuleTest, FailedWriteEndsTheFileThereAndTheFileStillCloses) {
    installer::FailureRule rule;
    installer::RuledFiles ruled(files_, rule);
    const platform::FileHandle handle = ruled.create("C:\\a.dat");
    ASSERT_NE(handle, platform::noHandle);
    ruled.write(handle, "kept");
    files_.setFaultPlan({1, platform::DosError::diskFull, false});
    ruled.write(handle, "lost");
    ruled.write(handle, "skipped");
    ruled.close(handle);
    EXPECT_EQ(rule.skipCount(), 2u);
    EXPECT_EQ(files_.openFileCount(), 0);
    EXPECT_EQ(readWhole(folder_.path() / "a.dat"), "kept");
}

TEST_F(FailureRuleTest, ArchiveReaderFailuresAreSkipped) {
    installer::FailureRule rule;
    archive::FailureHandler& handler = rule;
    EXPECT_EQ(handler.failed(archive::FileStep::writeOutput, "C:\\x", platform::DosError::diskFull),
              archive::FailureAction::skip);
    EXPECT_EQ(rule.skipCount(), 1u);
}

}  // namespace
