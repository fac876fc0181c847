// Regression tests for what the fault sweeps found: a skipped archive read
// must not pad the file being unpacked, a failing close of devpk's archive is
// a failure, and an archive that shrinks while it is read is a failed read
// (one that is short from the start is cut short).
#include <gtest/gtest.h>

#include "archive/archive.h"
#include "installer/failure_rule.h"
#include "tests/faults/fault_fixture.h"
#include "tests/support/archives.h"
#include "tests/support/files.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using platform::DosError;

class NoProgress : public archive::ProgressStep {
public:
    void step(std::uint32_t, std::uint32_t, std::uint64_t) override {}
};

// Under the installer's rule a failed read of the archive is skipped; the
// entry's file keeps the bytes before it instead of being filled up with
// zero bytes as if the archive had ended there.
TEST(Findings, SkippedArchiveReadLeavesTheFileCutShort) {
    testsupport::TempFolder folder;
    const std::string data = std::string(2000, 'b') + "xyz";
    testsupport::writeFile(folder.path() / "t.vpk",
                           testsupport::archiveBytes({{"A.BIN", data}}, true));
    platform::DosFiles files(platform::DriveTable{}, folder.path().string());
    installer::FailureRule rule;
    installer::RuledFiles ruled(files, rule);
    archive::PacketArchive packet(ruled, archive::FailurePolicy::skipAndGoOn);
    ASSERT_GT(archive::openArchive(packet, "t.vpk"), 0u);
    archive::EntryHeader header;
    ASSERT_EQ(archive::readEntryHeader(packet, header), archive::HeaderResult::entry);
    // Operations from here: create the output (1), the 2000-byte block's
    // read and write (2, 3): operation 4 is the read of the last three bytes.
    files.setFaultPlan({4, DosError::accessDenied, false});
    NoProgress progress;
    EXPECT_EQ(archive::copyEntryData(packet, header, "A.BIN", 2001, progress).error,
              DosError::none);
    archive::closeArchive(packet);
    EXPECT_EQ(rule.skipCount(), 1u);
    EXPECT_EQ(files.openFileCount(), 0);
    EXPECT_EQ(testsupport::readFile(folder.path() / "A.BIN"), std::string(2000, 'b'));
}

// devpk: once every entry is out, a failing close of the archive is still
// reported, with status 1 and no regular end.
TEST(Findings, FailingArchiveCloseIsReportedByTheExtractor) {
    testsupport::TempFolder folder;
    testsupport::writeFile(folder.path() / "t.vpk",
                           testsupport::archiveBytes({{"A.BIN", "abc"}}, true));
    const faulttest::ExtractResult clean = faulttest::runExtract(folder.path(), "t.vpk");
    ASSERT_EQ(clean.status, 0);
    const faulttest::ExtractResult run =
        faulttest::runExtract(folder.path(), "t.vpk", {clean.operations, DosError::accessDenied});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("cannot close t.vpk"), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("-= End of Archive =-"), std::string::npos);
    EXPECT_EQ(testsupport::readFile(folder.path() / "A.BIN"), "abc");
}

// An archive that is already short when opened is cut short (its last entry
// keeps the bytes that were there); one that shrinks while it is read fails.
TEST(Findings, ShrinkingArchiveIsAFailedRead) {
    testsupport::TempFolder folder;
    const std::string data(2 * platform::fileBufferBytes, 'd');  // beyond one read-ahead
    const std::string whole = testsupport::archiveBytes({{"A.BIN", data}}, false);
    testsupport::writeFile(folder.path() / "t.vpk", whole.substr(0, 100'022));
    platform::DosFiles files(platform::DriveTable{}, folder.path().string());
    installer::FailureRule rule;
    installer::RuledFiles ruled(files, rule);
    archive::PacketArchive packet(ruled, archive::FailurePolicy::skipAndGoOn);
    ASSERT_GT(archive::openArchive(packet, "t.vpk"), 0u);
    archive::EntryHeader header;
    ASSERT_EQ(archive::readEntryHeader(packet, header), archive::HeaderResult::entry);
    NoProgress progress;
    // Cut short from the start: the bytes that were there, and no failed
    // operation (the caller records the cut).
    const archive::CopyResult cut = archive::copyEntryData(packet, header, "A.BIN", 2001, progress);
    EXPECT_EQ(cut.error, DosError::none);
    EXPECT_TRUE(cut.cutShort);
    EXPECT_EQ(cut.copiedBytes, 100'000u);
    EXPECT_EQ(rule.skipCount(), 0u);
    EXPECT_EQ(testsupport::readFile(folder.path() / "A.BIN"), data.substr(0, 100'000));
    archive::closeArchive(packet);

    // Shrunk after opening: a read fault, reported to the handler.
    testsupport::writeFile(folder.path() / "t.vpk", whole);
    ASSERT_GT(archive::openArchive(packet, "t.vpk"), 0u);
    ASSERT_EQ(archive::readEntryHeader(packet, header), archive::HeaderResult::entry);
    fs::resize_file(folder.path() / "t.vpk", 100'022);
    const archive::CopyResult shrunk =
        archive::copyEntryData(packet, header, "A.BIN", 2001, progress);
    EXPECT_EQ(shrunk.error, DosError::none);
    EXPECT_FALSE(shrunk.cutShort);
    archive::closeArchive(packet);
    EXPECT_EQ(rule.skipCount(), 1u);
    const std::string kept = testsupport::readFile(folder.path() / "A.BIN");
    EXPECT_LT(kept.size(), data.size());
    EXPECT_TRUE(data.starts_with(kept)) << "padded or garbled";
}

}  // namespace
