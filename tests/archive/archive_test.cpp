// Tests of the packet archive reader: the number rule, the block and byte
// pattern of the copy, the ends of an archive and a cut at every byte.
#include "archive/archive.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/temp_folder.h"
#include "tools/vpk.h"

namespace {

using platform::DosError;
using testsupport::Bytes;
using testsupport::TempFolder;

std::span<const std::uint8_t> bytesOf(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Records every progress step.
struct CountingProgress final : archive::ProgressStep {
    void step(std::uint32_t written, std::uint32_t size, std::uint64_t position) override {
        steps.emplace_back(written, size);
        positions.push_back(position);
    }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> steps;
    std::vector<std::uint64_t> positions;
};

// The file services with every failure recorded, as a rule would see them:
// the failed operations and the failures the reader notes itself.
struct RecordingFiles final : archive::ArchiveFiles {
    explicit RecordingFiles(platform::DosFiles& files) : plain(files) {}
    DosError openRead(std::string_view path, platform::FileHandle& handle) override {
        return recorded("open", path, plain.openRead(path, handle));
    }
    DosError length(platform::FileHandle handle, std::uint32_t& sizeBytes) override {
        return recorded("length", "", plain.length(handle, sizeBytes));
    }
    DosError read(platform::FileHandle handle, std::span<std::uint8_t> buffer,
                  std::size_t& bytesRead) override {
        return recorded("read", "", plain.read(handle, buffer, bytesRead));
    }
    DosError create(std::string_view path, platform::FileHandle& handle) override {
        return recorded("create", path, plain.create(path, handle));
    }
    DosError write(platform::FileHandle handle, std::span<const std::uint8_t> bytes) override {
        return recorded("write", "", plain.write(handle, bytes));
    }
    DosError close(platform::FileHandle handle) override {
        return recorded("close", "", plain.close(handle));
    }
    DosError remove(std::string_view path) override {
        return recorded("delete", path, plain.remove(path));
    }
    void noteFailure(archive::FileStep step, std::string_view path, DosError error) override {
        failures.push_back({archive::fileStepName(step), std::string(path), error});
    }
    DosError recorded(std::string_view operation, std::string_view path, DosError error) {
        if (error != DosError::none) {
            failures.push_back({std::string(operation), std::string(path), error});
        }
        return error;
    }

    struct Failure {
        std::string operation;
        std::string path;
        DosError error;
    };
    archive::PlainFiles plain;
    std::vector<Failure> failures;
};

class ArchiveReader : public ::testing::Test {
protected:
    ArchiveReader() : files(platform::DriveTable{}, folder.path()), reader(files) {}

    void putArchive(const Bytes& bytes) { testsupport::writeFile(folder / "T.VPK", bytes); }

    // What the programs do: every entry, until one of the ends or a failure.
    struct Outcome {
        std::vector<std::string> created;  // the names copyEntryData was asked for
        bool failed = false;
        DosError error = DosError::none;
        bool endedInData = false;       // stopped by archiveEnded after an entry
        bool cutInHeader = false;       // readEntryHeader found a header cut short
        bool cutInData = false;         // the copy of the last entry was cut short
        std::uint32_t copiedBytes = 0;  // of the entry cut short
        int steps = 0;
    };
    Outcome extractAll(std::uint32_t threshold = archive::extractorBlockThreshold) {
        Outcome outcome;
        EXPECT_NE(archive::openArchive(reader, "T.VPK"), 0u);
        CountingProgress progress;
        archive::EntryHeader header;
        for (archive::HeaderResult result; (result = archive::readEntryHeader(reader, header)) !=
                                           archive::HeaderResult::endOfArchive;) {
            if (result == archive::HeaderResult::cutShort) {
                outcome.cutInHeader = true;
                EXPECT_TRUE(archive::archiveEnded(reader));
                break;
            }
            EXPECT_EQ(result, archive::HeaderResult::entry);
            outcome.created.push_back(header.fileName);
            const archive::CopyResult copy =
                archive::copyEntryData(reader, header, header.fileName, threshold, progress);
            if (copy.error != DosError::none) {
                outcome.failed = true;
                outcome.error = copy.error;
                break;
            }
            if (copy.cutShort) {
                outcome.cutInData = true;
                outcome.copiedBytes = copy.copiedBytes;
                EXPECT_TRUE(archive::archiveEnded(reader));
                break;
            }
            if (archive::archiveEnded(reader)) {
                outcome.endedInData = true;
                break;
            }
        }
        archive::closeArchive(reader);
        outcome.steps = static_cast<int>(progress.steps.size());
        EXPECT_EQ(files.openFileCount(), 0);
        return outcome;
    }

    TempFolder folder;
    platform::DosFiles files;
    archive::PacketArchive reader;
};

TEST(NumberRule, SizeFieldValues) {
    struct Case {
        std::string field;
        std::uint64_t value;
    };
    const std::vector<Case> cases = {
        {"42        ", 42},
        {"  42      ", 42},
        {"0000000042", 42},
        {"4 2       ", 42},  // blanks are skipped wherever they stand
        {"\t\r\n7      ", 7},
        {"1500", 1500},
        {"          ", 0},  // no digits
        {"", 0},
        {"abc       ", 0},
        {"12a34     ", 12},                    // digits up to the first other byte
        {std::string("12\0 34    ", 10), 12},  // 0x00 ends the text
        {std::string(10, '\0'), 0},
        {"-5        ", 0},
        {"+5        ", 0},
        {"1.5       ", 1},
        {"1e5       ", 1},
        {"16777215  ", 16'777'215},
        {"9999999999", 9'999'999'999},
        {std::string(40, '9'), std::numeric_limits<std::uint64_t>::max() / 100},  // saturates
    };
    for (const auto& c : cases) {
        EXPECT_EQ(archive::sizeFieldValue(bytesOf(c.field)), c.value)
            << "field [" << c.field << "]";
    }
}

TEST(NumberRule, NamesAndShownSizeLoseOnlyTrailingSpaces) {
    EXPECT_EQ(archive::fileNameOf(bytesOf("README.TXT  ")), "README.TXT");
    EXPECT_EQ(archive::fileNameOf(bytesOf("A B         ")), "A B");
    EXPECT_EQ(archive::fileNameOf(bytesOf(" LEAD       ")), " LEAD");
    const std::string zeros("AB\0\0\0\0\0\0\0\0\0\0", 12);
    EXPECT_EQ(archive::fileNameOf(bytesOf(zeros)), zeros);  // 0x00 stays part of the name
    EXPECT_EQ(archive::fileNameOf(bytesOf("AB\t         ")), "AB\t");

    archive::EntryHeader header;
    const std::string field = "  42      ";
    std::copy(field.begin(), field.end(), header.sizeText.begin());
    EXPECT_EQ(header.shownSize(), "  42");
}

// The pieces a plan gives, walked as the copy walks them.
struct PlanWalk {
    std::uint32_t blocks = 0;
    std::vector<std::uint32_t> tailRuns;  // bytes of each run of single bytes
    std::vector<std::uint32_t> confirms;  // entry bytes out at each confirmation
};
PlanWalk walkPlan(const archive::CopyPlan& plan) {
    PlanWalk walk;
    std::uint32_t written = 0;
    std::vector<std::uint32_t> pieceSteps;
    while (written < plan.sizeBytes) {
        const archive::CopyPiece piece = archive::pieceAt(plan, written, true);
        EXPECT_EQ(piece.offset, written);
        if (piece.kind == archive::PieceKind::block) {
            EXPECT_TRUE(walk.tailRuns.empty()) << "a block after the tail began";
            EXPECT_EQ(piece.bytes, archive::blockBytes);
            ++walk.blocks;
            pieceSteps.push_back(written + piece.bytes);
        } else {
            walk.tailRuns.push_back(piece.bytes);
            for (std::uint32_t i = 1; i <= piece.bytes; ++i) {
                pieceSteps.push_back(written + i);
            }
        }
        written += piece.bytes;
        if (piece.confirmAfter) {
            walk.confirms.push_back(written);
        }
    }
    EXPECT_EQ(written, plan.sizeBytes);
    // The steps the pieces carry are those of the copy pattern, in order.
    std::vector<std::uint32_t> patternSteps;
    for (std::uint32_t bytes = 0; bytes < plan.sizeBytes;) {
        patternSteps.push_back(bytes = archive::nextStepEnd(plan, bytes));
    }
    EXPECT_EQ(pieceSteps, patternSteps);
    return walk;
}

TEST(CopyPlan, BlocksSingleBytesAndTheirRuns) {
    constexpr std::uint32_t buffer = archive::confirmBytes;
    static_assert(buffer % 2000 != 0 && buffer % 2000 + 1500 < 2000);
    struct Case {
        std::uint32_t size;
        std::uint32_t threshold;
        bool confirm;
        std::uint32_t blocks;
        std::vector<std::uint32_t> tailRuns;
        std::vector<std::uint32_t> confirms;  // only with confirm: the end alone
    };
    const std::vector<Case> cases = {
        {1, 2001, true, 0, {1}, {1}},
        {1, 2002, false, 0, {1}, {}},
        {2000, 2001, true, 0, {2000}, {2000}},
        {2000, 2002, false, 0, {2000}, {}},
        {2001, 2001, true, 1, {1}, {2001}},
        {2001, 2002, false, 0, {2000, 1}, {}},  // 2001 single bytes in two runs
        {2002, 2001, true, 1, {2}, {2002}},
        {2002, 2002, false, 1, {2}, {}},
        {5000, 2001, true, 2, {1000}, {5000}},
        {5000, 2002, false, 2, {1000}, {}},
        {16'777'215, 2001, true, 8388, {1215}, {16'777'215}},
        {16'777'215, 2002, true, 8388, {1215}, {16'777'215}},
        {16'777'215, 2001, false, 8388, {1215}, {}},
        {16'777'215, 2002, false, 8388, {1215}, {}},
        // Runs end at the buffer's multiple of the output file, where the
        // file services write a full buffer (a multiple that is no block end).
        {buffer + 464, 2001, true, buffer / 2000, {buffer % 2000, 464}, {buffer + 464}},
        {buffer + 464, 2001, false, buffer / 2000, {buffer % 2000, 464}, {}},
        {buffer + 465, 2002, true, buffer / 2000, {buffer % 2000, 465}, {buffer + 465}},
        {buffer + 465, 2002, false, buffer / 2000, {buffer % 2000, 465}, {}},
        // The file's next multiple lies far beyond this tail.
        {buffer + 3500, 2001, true, buffer / 2000 + 1, {1500 + buffer % 2000}, {buffer + 3500}},
        {buffer + 3500, 2002, false, buffer / 2000 + 1, {1500 + buffer % 2000}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("size " + std::to_string(c.size) + " threshold " +
                     std::to_string(c.threshold) + (c.confirm ? " confirmed" : ""));
        const PlanWalk walk = walkPlan(archive::planEntryCopy(c.size, c.threshold, c.confirm));
        EXPECT_EQ(walk.blocks, c.blocks);
        EXPECT_EQ(walk.tailRuns, c.tailRuns);
        EXPECT_EQ(walk.confirms, c.confirms);
    }
    // A buffer's worth is handed over at each multiple, no sooner.
    EXPECT_EQ(archive::handedOverBytes(buffer - 1), 0u);
    EXPECT_EQ(archive::handedOverBytes(buffer + 464), buffer);
    EXPECT_EQ(archive::handedOverBytes(2 * buffer), 2 * buffer);
}

TEST(CopyPlan, UnbatchedTailGoesOneByOne) {
    const archive::CopyPlan plan = archive::planEntryCopy(5000, 2001, true);
    EXPECT_EQ(archive::pieceAt(plan, 4000, false),
              (archive::CopyPiece{4000, 1, archive::PieceKind::singleBytes, false}));
    EXPECT_EQ(archive::pieceAt(plan, 4999, false),
              (archive::CopyPiece{4999, 1, archive::PieceKind::singleBytes, true}));
    // Blocks are blocks whether batched or not.
    EXPECT_EQ(archive::pieceAt(plan, 0, false),
              (archive::CopyPiece{0, 2000, archive::PieceKind::block, false}));
    // A run never passes a multiple of the buffer.
    constexpr std::uint32_t buffer = archive::confirmBytes;
    const archive::CopyPlan big = archive::planEntryCopy(buffer + 1000, 2001, true);
    EXPECT_EQ(archive::pieceAt(big, buffer - 72, true),
              (archive::CopyPiece{buffer - 72, 72, archive::PieceKind::singleBytes, false}));
    // A threshold below a block still never lets a block pass the end.
    EXPECT_EQ(archive::pieceAt(archive::planEntryCopy(2500, 10, false), 2000, true).kind,
              archive::PieceKind::singleBytes);
}

// The block and byte pattern of both programs' thresholds, seen through the
// progress steps, and the same output bytes either way.
TEST_F(ArchiveReader, CopiesInBlocksWhileThresholdRemainsThenByteByByte) {
    struct Case {
        std::uint32_t size;
        std::uint32_t threshold;
        int blocks;
        int singles;
    };
    const std::vector<Case> cases = {
        {1, 2001, 0, 1},       {1, 2002, 0, 1},       {2000, 2001, 0, 2000}, {2000, 2002, 0, 2000},
        {2001, 2001, 1, 1},    {2001, 2002, 0, 2001}, {2002, 2001, 1, 2},    {2002, 2002, 1, 2},
        {5000, 2001, 2, 1000}, {5000, 2002, 2, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("size " + std::to_string(c.size) + " threshold " +
                     std::to_string(c.threshold));
        const Bytes data = vpk::patternBytes(c.size, c.size);
        putArchive(vpk::archiveBytes({{"OUT.BIN", data}}));
        ASSERT_EQ(archive::openArchive(reader, "T.VPK"), 22 + c.size + 22);
        archive::EntryHeader header;
        ASSERT_EQ(archive::readEntryHeader(reader, header), archive::HeaderResult::entry);
        CountingProgress progress;
        ASSERT_EQ(archive::copyEntryData(reader, header, "OUT.BIN", c.threshold, progress).error,
                  DosError::none);

        std::vector<std::pair<std::uint32_t, std::uint32_t>> expected;
        std::uint32_t written = 0;
        for (int i = 0; i < c.blocks; ++i) {
            expected.emplace_back(written += 2000, c.size);
        }
        for (int i = 0; i < c.singles; ++i) {
            expected.emplace_back(written += 1, c.size);
        }
        EXPECT_EQ(progress.steps, expected);
        EXPECT_EQ(testsupport::readBytes(folder / "OUT.BIN"), data);
        EXPECT_FALSE(archive::archiveEnded(reader));
        EXPECT_EQ(archive::readEntryHeader(reader, header), archive::HeaderResult::endOfArchive);
        archive::closeArchive(reader);
    }
}

// Steps held back until their bytes are confirmed are given the archive
// position right after their own read: the same as steps made at once.
TEST_F(ArchiveReader, HeldBackStepsSeeTheArchiveAsAtTheirRead) {
    struct Seen final : archive::ProgressStep {
        void step(std::uint32_t written, std::uint32_t, std::uint64_t position) override {
            steps.push_back({written, position});
        }
        std::vector<std::tuple<std::uint32_t, std::uint64_t>> steps;
    };
    Bytes bytes = vpk::archiveBytes({{"A.BIN", vpk::patternBytes(70'000, 1)}}, false);
    const Bytes cut = vpk::archiveBytes({{"B.BIN", vpk::patternBytes(5000, 2)}}, false);
    bytes.insert(bytes.end(), cut.begin(), cut.end() - 2500);
    putArchive(bytes);
    std::vector<std::vector<std::tuple<std::uint32_t, std::uint64_t>>> seen;
    archive::PlainFiles plain(files);
    for (const auto policy :
         {archive::FailurePolicy::stopAtFirst, archive::FailurePolicy::skipAndGoOn}) {
        archive::PacketArchive packet(plain, policy);
        ASSERT_EQ(packet.confirmsWrites(), policy == archive::FailurePolicy::stopAtFirst);
        ASSERT_NE(archive::openArchive(packet, "T.VPK"), 0u);
        Seen progress;
        archive::EntryHeader header;
        while (archive::readEntryHeader(packet, header) == archive::HeaderResult::entry) {
            const archive::CopyResult copy =
                archive::copyEntryData(packet, header, header.fileName, 2001, progress);
            ASSERT_EQ(copy.error, DosError::none);
            if (copy.cutShort) {
                EXPECT_EQ(header.fileName, "B.BIN");
                EXPECT_EQ(copy.copiedBytes, 2500u);
                break;
            }
        }
        archive::closeArchive(packet);
        seen.push_back(progress.steps);
    }
    EXPECT_EQ(seen[0], seen[1]);
    // B.BIN's second block is the first read past the end: it makes no step.
    const std::uint64_t bStart = 22 + 70'000 + 22;
    const auto& steps = seen[0];
    const std::size_t bFirst = 34 + 2000;  // A.BIN: 34 blocks, 2000 single bytes
    ASSERT_EQ(steps.size(), bFirst + 1);
    for (std::size_t i = 0; i < bFirst; ++i) {
        ASSERT_EQ(std::get<1>(steps[i]), 22 + std::get<0>(steps[i])) << "step " << i;
    }
    EXPECT_EQ(steps[bFirst - 1], std::make_tuple(70'000u, bStart - 22));
    EXPECT_EQ(steps[bFirst], std::make_tuple(2000u, bStart + 2000));
    const Bytes b = vpk::patternBytes(5000, 2);
    EXPECT_EQ(testsupport::readBytes(folder / "B.BIN"), Bytes(b.begin(), b.begin() + 2500));
}

// Writes confirmed (devpk): the host file grows a whole buffer at a time until
// the entry's end (no confirmation writes a remainder of its own), and no
// step reports a byte the host does not hold yet; the steps held back are
// fewer than a buffer and a block.
TEST_F(ArchiveReader, ConfirmedStepsFollowTheHostFileAWholeBufferAtATime) {
    struct Watching final : archive::ProgressStep {
        void step(std::uint32_t written, std::uint32_t, std::uint64_t) override {
            std::error_code error;
            const auto hostBytes = std::filesystem::file_size(path, error);
            ASSERT_FALSE(error);
            EXPECT_LE(written, hostBytes);
            EXPECT_LT(hostBytes - written, archive::confirmBytes + archive::blockBytes);
            if (hostBytes < size) {
                EXPECT_EQ(hostBytes % archive::confirmBytes, 0u) << hostBytes;
            }
            ++count;
        }
        std::filesystem::path path;
        std::uint32_t size = 0;
        int count = 0;
    };
    for (const std::uint32_t size :
         {3 * archive::confirmBytes + 1000, 2 * archive::confirmBytes + 1500}) {
        SCOPED_TRACE("size " + std::to_string(size));
        const Bytes data = vpk::patternBytes(size, 3);
        putArchive(vpk::archiveBytes({{"BIG.BIN", data}}));
        ASSERT_NE(archive::openArchive(reader, "T.VPK"), 0u);
        archive::EntryHeader header;
        ASSERT_EQ(archive::readEntryHeader(reader, header), archive::HeaderResult::entry);
        Watching progress;
        progress.path = folder / "BIG.BIN";
        progress.size = size;
        ASSERT_EQ(archive::copyEntryData(reader, header, "BIG.BIN", 2001, progress).error,
                  DosError::none);
        archive::closeArchive(reader);
        const std::uint32_t blocks = (size - 2001) / 2000 + 1;
        EXPECT_EQ(progress.count, static_cast<int>(blocks + size - blocks * 2000));
        EXPECT_EQ(testsupport::readBytes(folder / "BIG.BIN"), data);
    }
}

// An archive cut at every byte: a cut inside a header or inside the data is
// a cut archive; the entry's file holds exactly the bytes that were there.
TEST_F(ArchiveReader, CutAtEveryOffset) {
    const Bytes first = {'h', 'e', 'l', 'l', 'o'};
    const Bytes second = {'x', 'y', 'z'};
    const Bytes whole = vpk::archiveBytes({{"AB.TXT", first}, {"C.D", second}});
    ASSERT_EQ(whole.size(), 74u);
    // Offsets: 0 first name, 12 first size, 22 first data, 27 second name,
    // 39 second size, 49 second data, 52 marker, 74 end.
    const auto prefix = [](const Bytes& bytes, std::size_t count) {
        return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count));
    };
    for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        for (const auto& name : testsupport::namesIn(folder.path())) {
            std::filesystem::remove(folder / name);
        }
        putArchive(prefix(whole, cut));
        if (cut == 0) {
            EXPECT_EQ(archive::openArchive(reader, "T.VPK"), 0u);
            continue;
        }
        const Outcome outcome = extractAll();
        EXPECT_FALSE(outcome.failed);
        EXPECT_FALSE(outcome.endedInData);  // a cut is never taken for a regular end
        const auto fileOf = [&](const char* name) { return testsupport::readBytes(folder / name); };
        std::set<std::string> names = {"T.VPK"};
        if (cut < 22) {
            // Inside the first header: no entry is made of it.
            EXPECT_TRUE(outcome.cutInHeader);
            EXPECT_TRUE(outcome.created.empty());
        } else if (cut < 27) {
            EXPECT_TRUE(outcome.cutInData);
            EXPECT_EQ(outcome.copiedBytes, cut - 22);
            EXPECT_EQ(outcome.steps, static_cast<int>(cut - 22));  // no step for missing bytes
            EXPECT_EQ(fileOf("AB.TXT"), prefix(first, cut - 22));
            names.insert("AB.TXT");
        } else if (cut == 27) {
            // The first entry ends at the last byte: found by the next header read.
            EXPECT_FALSE(outcome.cutInHeader || outcome.cutInData);
            EXPECT_EQ(outcome.created, std::vector<std::string>{"AB.TXT"});
            names.insert("AB.TXT");
        } else if (cut < 49) {
            EXPECT_TRUE(outcome.cutInHeader);
            EXPECT_EQ(outcome.created, std::vector<std::string>{"AB.TXT"});
            names.insert("AB.TXT");
        } else if (cut < 52) {
            EXPECT_TRUE(outcome.cutInData);
            EXPECT_EQ(outcome.copiedBytes, cut - 49);
            EXPECT_EQ(outcome.steps, static_cast<int>(5 + cut - 49));
            EXPECT_EQ(fileOf("C.D"), prefix(second, cut - 49));
            names.insert({"AB.TXT", "C.D"});
        } else {
            // At or after the last data: the end of file or a whole or cut marker.
            EXPECT_FALSE(outcome.cutInHeader || outcome.cutInData);
            EXPECT_EQ(outcome.created, (std::vector<std::string>{"AB.TXT", "C.D"}));
            EXPECT_EQ(fileOf("C.D"), second);
            names.insert({"AB.TXT", "C.D"});
        }
        if (cut >= 27) {
            EXPECT_EQ(fileOf("AB.TXT"), first);
        }
        // Nothing but the archive and the entries' own files.
        EXPECT_EQ(testsupport::namesIn(folder.path()), names);
    }
}

// A cut block keeps the bytes that came, and a cut header says how much of it
// was there and where it starts.
TEST_F(ArchiveReader, CutBlockAndCutHeader) {
    const Bytes data = vpk::patternBytes(4500, 6);
    Bytes bytes = vpk::archiveBytes({{"PROG.EXE", data}}, false);
    bytes.resize(22 + 3200);
    putArchive(bytes);
    Outcome outcome = extractAll();
    EXPECT_TRUE(outcome.cutInData);
    EXPECT_EQ(outcome.copiedBytes, 3200u);
    EXPECT_EQ(outcome.steps, 1);  // the first block only
    EXPECT_EQ(testsupport::readBytes(folder / "PROG.EXE"),
              Bytes(data.begin(), data.begin() + 3200));

    bytes = vpk::archiveBytes({{"A.TXT", {1}}}, false);
    const Bytes next = vpk::headerBytes("NEXT.BIN", "12");
    bytes.insert(bytes.end(), next.begin(), next.begin() + 15);
    putArchive(bytes);
    ASSERT_NE(archive::openArchive(reader, "T.VPK"), 0u);
    archive::EntryHeader header;
    ASSERT_EQ(archive::readEntryHeader(reader, header), archive::HeaderResult::entry);
    CountingProgress progress;
    ASSERT_FALSE(archive::copyEntryData(reader, header, "A.TXT", 2001, progress).cutShort);
    EXPECT_EQ(archive::readEntryHeader(reader, header), archive::HeaderResult::cutShort);
    EXPECT_EQ(header.offset, 23u);
    EXPECT_EQ(header.presentBytes, 15u);
    EXPECT_TRUE(reader.cut);
    archive::closeArchive(reader);
}

TEST_F(ArchiveReader, MissingAndEmptyArchivesAreGoneAfterwards) {
    EXPECT_EQ(archive::openArchive(reader, "NONE.VPK"), 0u);
    EXPECT_EQ(reader.openError, DosError::fileNotFound);
    EXPECT_EQ(archive::discardEmptyArchive(reader, "NONE.VPK"), DosError::none);

    putArchive({});
    EXPECT_EQ(archive::openArchive(reader, "t.vpk"), 0u);
    EXPECT_EQ(archive::discardEmptyArchive(reader, "t.vpk"), DosError::none);
    EXPECT_TRUE(testsupport::namesIn(folder.path()).empty());
    EXPECT_EQ(files.openFileCount(), 0);
}

TEST_F(ArchiveReader, OnlyTheEndMarkerReadsNoEntry) {
    putArchive(vpk::endMarker());
    ASSERT_EQ(archive::openArchive(reader, "T.VPK"), 22u);
    archive::EntryHeader header;
    EXPECT_EQ(archive::readEntryHeader(reader, header), archive::HeaderResult::endOfArchive);
    archive::closeArchive(reader);
    EXPECT_EQ(testsupport::namesIn(folder.path()), std::set<std::string>{"T.VPK"});
}

TEST_F(ArchiveReader, LastEntryEndingAtTheEndOfTheFile) {
    const Bytes a = vpk::patternBytes(2500, 7);
    const Bytes b = vpk::patternBytes(3, 8);
    putArchive(vpk::archiveBytes({{"A.BIN", a}, {"B.BIN", b}}, false));
    ASSERT_EQ(archive::openArchive(reader, "T.VPK"), 22u + 2500 + 22 + 3);
    archive::EntryHeader header;
    CountingProgress progress;
    for (const char* name : {"A.BIN", "B.BIN"}) {
        ASSERT_EQ(archive::readEntryHeader(reader, header), archive::HeaderResult::entry);
        ASSERT_EQ(archive::copyEntryData(reader, header, name, 2001, progress).error,
                  DosError::none);
        EXPECT_FALSE(archive::archiveEnded(reader)) << name;  // the read ended at the last byte
    }
    EXPECT_EQ(archive::readEntryHeader(reader, header), archive::HeaderResult::endOfArchive);
    EXPECT_TRUE(archive::archiveEnded(reader));
    EXPECT_EQ(archive::readEntryHeader(reader, header), archive::HeaderResult::endOfArchive);
    EXPECT_TRUE(archive::archiveEnded(reader));  // stays ended
    archive::closeArchive(reader);
    EXPECT_EQ(testsupport::readBytes(folder / "A.BIN"), a);
    EXPECT_EQ(testsupport::readBytes(folder / "B.BIN"), b);
}

TEST_F(ArchiveReader, ExistingLongerFileOfAnyCaseIsReplaced) {
    testsupport::writeFile(folder / "readme.txt", vpk::patternBytes(5000, 3));
    const Bytes data = vpk::patternBytes(1500, 4);
    putArchive(vpk::archiveBytes({{"README.TXT", data}}));
    EXPECT_FALSE(extractAll().failed);
    EXPECT_EQ(testsupport::readBytes(folder / "readme.txt"), data);
    EXPECT_EQ(testsupport::namesIn(folder.path()), (std::set<std::string>{"T.VPK", "readme.txt"}));
}

// A name that is not one DOS file name is refused before the host is touched
// and noted as a failed create; a caller that skips failures still reads the
// data, so the next entry is sound.
TEST_F(ArchiveReader, InvalidNamesAreRefusedAndTheirDataSkipped) {
    const std::vector<std::string> names = {std::string("AB\0\0\0\0\0\0\0\0\0\0", 12),
                                            "..",
                                            "../x",
                                            "a/b",
                                            "C:X",
                                            "\\x",
                                            ".",
                                            "A\x1b[2J",
                                            "A B",
                                            "*.*",
                                            "NUL\x7f"};
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        Bytes bytes = vpk::headerBytes(name, "4");
        bytes.insert(bytes.end(), {1, 2, 3, 4});
        const Bytes good = vpk::entryBytes("GOOD.TXT", {9, 8, 7});
        bytes.insert(bytes.end(), good.begin(), good.end());
        putArchive(bytes);
        RecordingFiles recording(files);
        archive::PacketArchive skipping(recording, archive::FailurePolicy::skipAndGoOn);
        ASSERT_NE(archive::openArchive(skipping, "T.VPK"), 0u);
        archive::EntryHeader header;
        ASSERT_EQ(archive::readEntryHeader(skipping, header), archive::HeaderResult::entry);
        EXPECT_EQ(header.fileName, name);
        CountingProgress progress;
        EXPECT_EQ(archive::copyEntryData(skipping, header, header.fileName, 2002, progress).error,
                  DosError::none);
        ASSERT_EQ(recording.failures.size(), 1u);
        EXPECT_EQ(recording.failures[0].operation, "create");
        EXPECT_EQ(recording.failures[0].path, name);
        EXPECT_EQ(recording.failures[0].error, DosError::invalidName);
        EXPECT_EQ(progress.steps.size(), 4u);  // the data are still read, step by step
        ASSERT_EQ(archive::readEntryHeader(skipping, header), archive::HeaderResult::entry);
        EXPECT_EQ(header.fileName, "GOOD.TXT");
        EXPECT_EQ(archive::copyEntryData(skipping, header, "GOOD.TXT", 2002, progress).error,
                  DosError::none);
        archive::closeArchive(skipping);
        EXPECT_EQ(recording.failures.size(), 1u);
        // The reader that stops at the first failure gives the same error back.
        ASSERT_NE(archive::openArchive(reader, "T.VPK"), 0u);
        ASSERT_EQ(archive::readEntryHeader(reader, header), archive::HeaderResult::entry);
        const archive::CopyResult stopped =
            archive::copyEntryData(reader, header, header.fileName, 2002, progress);
        EXPECT_EQ(stopped.error, DosError::invalidName);
        EXPECT_EQ(stopped.failedStep, archive::FileStep::createOutput);
        archive::closeArchive(reader);
        EXPECT_EQ(testsupport::namesIn(folder.path()),
                  (std::set<std::string>{"T.VPK", "GOOD.TXT"}));
        std::filesystem::remove(folder / "GOOD.TXT");
    }
}

TEST_F(ArchiveReader, SizesOutsideTheFormat) {
    // Above 2^24 - 1 the archive cannot be read on; 0 makes an empty file with no step.
    putArchive(vpk::headerBytes("BIG.BIN", "16777216"));
    ASSERT_NE(archive::openArchive(reader, "T.VPK"), 0u);
    archive::EntryHeader header;
    EXPECT_EQ(archive::readEntryHeader(reader, header), archive::HeaderResult::corrupt);
    EXPECT_EQ(header.size, 16'777'216u);
    archive::closeArchive(reader);

    putArchive(vpk::headerBytes("MAX.BIN", "16777215"));
    ASSERT_NE(archive::openArchive(reader, "T.VPK"), 0u);
    EXPECT_EQ(archive::readEntryHeader(reader, header), archive::HeaderResult::entry);
    archive::closeArchive(reader);

    for (const char* field : {"0", "", "x12"}) {
        SCOPED_TRACE(field);
        Bytes bytes = vpk::headerBytes("EMPTY.TXT", field);
        const Bytes next = vpk::entryBytes("NEXT.TXT", {5});
        bytes.insert(bytes.end(), next.begin(), next.end());
        putArchive(bytes);
        const Outcome outcome = extractAll();
        EXPECT_EQ(outcome.created, (std::vector<std::string>{"EMPTY.TXT", "NEXT.TXT"}));
        EXPECT_EQ(outcome.steps, 1);  // NEXT.TXT's only step
        EXPECT_EQ(testsupport::readBytes(folder / "EMPTY.TXT"), Bytes{});
        EXPECT_EQ(testsupport::readBytes(folder / "NEXT.TXT"), Bytes{5});
    }
}

// Every file operation of a whole extraction failing in turn: the failure is
// reported, nothing stays open, and no run that met a failure looks complete.
TEST_F(ArchiveReader, EveryFailingOperationIsReported) {
    const Bytes a = vpk::patternBytes(4100, 1);
    const Bytes b = vpk::patternBytes(30, 2);
    putArchive(vpk::archiveBytes({{"A.BIN", a}, {"B.BIN", b}}));
    files.setFaultPlan({});
    const Outcome clean = extractAll();
    ASSERT_FALSE(clean.failed);
    // The last operation closes the archive, whose failure changes nothing.
    const std::uint64_t total = files.operationCount() - 1;
    for (std::uint64_t n = 1; n <= total; ++n) {
        SCOPED_TRACE("operation " + std::to_string(n));
        files.setFaultPlan({n, DosError::accessDenied, false});
        if (archive::openArchive(reader, "T.VPK") == 0) {
            EXPECT_EQ(reader.openError, DosError::accessDenied);
            continue;
        }
        CountingProgress progress;
        archive::EntryHeader header;
        bool failed = false;
        while (!failed) {
            const auto result = archive::readEntryHeader(reader, header);
            if (result == archive::HeaderResult::readFailed) {
                EXPECT_NE(reader.readError, DosError::none);
                failed = true;
                break;
            }
            if (result != archive::HeaderResult::entry) {
                break;
            }
            failed =
                archive::copyEntryData(reader, header, header.fileName, 2001, progress).error !=
                DosError::none;
        }
        archive::closeArchive(reader);
        EXPECT_TRUE(failed);
        EXPECT_EQ(files.openFileCount(), 0);
    }
}

}  // namespace
