// Tests of the vpk tool: the checked writer, the lister and the checker.
#include "tools/vpk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/archive/scratch.h"

namespace {

using archive_test::Bytes;
using archive_test::ScratchFolder;

int vpkRun(const std::vector<std::string>& args, std::string& out, std::string& err) {
    out.clear();
    err.clear();
    return vpk::runVpk(args, out, err);
}

TEST(VpkCreate, WritesByTheWriterRulesAndListsBack) {
    ScratchFolder folder;
    archive_test::writeFile(folder / "readme.txt", vpk::patternBytes(1500, 1));
    archive_test::writeFile(folder / "PROG.EXE", vpk::patternBytes(4500, 2));
    std::string out, err;
    for (const bool marker : {true, false}) {
        std::vector<std::string> args = {"create", folder / "t.vpk", folder / "readme.txt",
                                         folder / "PROG.EXE"};
        if (!marker) {
            args.insert(args.begin() + 1, "--no-marker");
        }
        ASSERT_EQ(vpkRun(args, out, err), 0) << err;
        const Bytes expected = vpk::archiveBytes(
            {{"readme.txt", vpk::patternBytes(1500, 1)}, {"PROG.EXE", vpk::patternBytes(4500, 2)}},
            marker);
        EXPECT_EQ(archive_test::readFile(folder / "t.vpk"), expected);

        EXPECT_EQ(vpkRun({"list", folder / "t.vpk"}, out, err), 0);
        EXPECT_EQ(out,
                  std::string("NAME                 SIZE     OFFSET\n"
                              "readme.txt           1500          0\n"
                              "PROG.EXE             4500       1522\n") +
                      (marker ? "end marker at offset 6044\n" : "end of file at offset 6044\n"));
        EXPECT_EQ(vpkRun({"test", folder / "t.vpk"}, out, err), 0);
        EXPECT_EQ(out, "ok\n");
    }
}

TEST(VpkCreate, RefusesWhatItCannotWriteAndWritesNothing) {
    struct Case {
        std::string file;
        std::size_t sizeBytes;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"toolongname.txt", 5, "base name longer than 8 characters"},
        {"a.text", 5, "extension not 1 to 3 characters"},
        {"a b.txt", 5, "not a DOS file name"},
        {"a+b.txt", 5, "not a DOS file name"},
        {"empty.txt", 0, "size 0 is outside the format"},
        {"caf\xc3\xa9\xe2\x82\xac.txt", 5, "name has characters code page 437 lacks"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ScratchFolder folder;
        archive_test::writeFile(folder / "ok.txt", {1});
        archive_test::writeFile(folder / c.file, Bytes(c.sizeBytes, 'x'));
        std::string out, err;
        EXPECT_EQ(
            vpkRun({"create", folder / "t.vpk", folder / "ok.txt", folder / c.file}, out, err), 1);
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_EQ(archive_test::namesIn(folder.path()), (std::set<std::string>{"ok.txt", c.file}));
    }
    ScratchFolder folder;
    std::string out, err;
    EXPECT_EQ(vpkRun({"create", folder / "t.vpk", folder / "missing.txt"}, out, err), 1);
    EXPECT_TRUE(archive_test::namesIn(folder.path()).empty());
    EXPECT_EQ(vpkRun({"create", "--help"}, out, err), 0);
    EXPECT_EQ(vpkRun({"frobnicate"}, out, err), 2);
}

TEST(VpkTest, FindsEveryKindOfProblem) {
    const auto with = [](std::vector<Bytes> parts) {
        Bytes out;
        for (const auto& part : parts) {
            out.insert(out.end(), part.begin(), part.end());
        }
        return out;
    };
    Bytes cutData = vpk::archiveBytes({{"A.TXT", Bytes(50, 'a')}}, false);
    cutData.resize(cutData.size() - 10);
    struct Case {
        const char* what;
        Bytes archive;
        std::string problem;  // a part of the one line expected
        std::string listEnd;  // the last line of vpk list
    };
    const std::vector<Case> cases = {
        {"cut in data", cutData, "cut short inside entry \"A.TXT\"",
         "cut short inside entry \"A.TXT\" at offset 62"},
        {"cut in header", with({vpk::entryBytes("A.TXT", {1}), Bytes{'B', '.'}}),
         "cut short inside the header of entry \"B.\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\"",
         "cut short inside the header of entry \"B.\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\" at offset 23"},
        {"invalid name", vpk::archiveBytes({{"A:B", {1}}}), "not a DOS file name",
         "end marker at offset 23"},
        {"name with 0x00", vpk::archiveBytes({{std::string("AB\0C", 4), {1}}}), "name with 0x00",
         "end marker at offset 23"},
        {"size too large", vpk::headerBytes("A.TXT", "16777216"), "size 16777216 is outside",
         "entry \"A.TXT\" has a size outside the format; cannot read on"},
        {"size 0", with({vpk::headerBytes("A.TXT", "0"), vpk::endMarker()}), "size 0 is outside",
         "end marker at offset 22"},
        {"leading blanks", with({vpk::headerBytes("A.TXT", "  1"), Bytes{1}, vpk::endMarker()}),
         "size field \"  1       \" is not plain digits", "end marker at offset 23"},
        {"data after marker", with({vpk::archiveBytes({{"A.TXT", {1}}}), Bytes{'x'}}),
         "data after the marker: 1 bytes from offset 45", "end marker at offset 23"},
        {"same name twice", vpk::archiveBytes({{"A.TXT", {1}}, {"a.txt", {2}}}),
         "same name as an earlier entry", "end marker at offset 46"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder folder;
        archive_test::writeFile(folder / "t.vpk", c.archive);
        std::string out, err;
        EXPECT_EQ(vpkRun({"test", folder / "t.vpk"}, out, err), 1);
        EXPECT_NE(out.find(c.problem), std::string::npos) << out;
        EXPECT_EQ(vpkRun({"list", folder / "t.vpk"}, out, err), 0);
        EXPECT_NE(out.find(c.listEnd + "\n"), std::string::npos) << out;
    }
}

}  // namespace
