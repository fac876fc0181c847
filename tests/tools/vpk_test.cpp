// Tests of the vpk tool: the checked writer, the lister and the checker.
#include "tools/vpk.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/command_line_case.h"
#include "tests/support/command_run.h"
#include "tests/support/files.h"
#include "tests/support/json.h"
#include "tests/support/temp_folder.h"
#include "tests/support/text.h"
#include "velor_version.h"

namespace {

using testsupport::Bytes;
using testsupport::TempFolder;

using vpk::ExitStatus;

// Runs the tool inside the test process, with the arguments that follow the program's name. Both
// texts are emptied first, so the checks see only the latest run's output.
ExitStatus vpkRun(const std::vector<std::string>& args, std::string& out, std::string& err) {
    out.clear();
    err.clear();
    return vpk::runVpk(args, out, err);
}

TEST(VpkCreate, WritesByTheWriterRulesAndListsBack) {
    TempFolder folder;
    testsupport::writeFile(folder / "readme.txt", vpk::patternBytes(1500, 1));
    testsupport::writeFile(folder / "PROG.EXE", vpk::patternBytes(4500, 2));
    std::string out, err;
    // Both rounds use the same folder, so the second create also has to replace the archive left
    // by the first.
    for (const bool marker : {true, false}) {
        std::vector<std::string> args = {"create", folder / "t.vpk", folder / "readme.txt",
                                         folder / "PROG.EXE"};
        if (!marker) {
            // Position 1 is right after the command, before the archive's name.
            args.insert(args.begin() + 1, "--no-marker");
        }
        ASSERT_EQ(vpkRun(args, out, err), ExitStatus::done) << err;
        const Bytes expected = vpk::archiveBytes(
            {{"readme.txt", vpk::patternBytes(1500, 1)}, {"PROG.EXE", vpk::patternBytes(4500, 2)}},
            marker);
        EXPECT_EQ(testsupport::readBytes(folder / "t.vpk"), expected);

        EXPECT_EQ(vpkRun({"list", folder / "t.vpk"}, out, err), ExitStatus::done);
        // Each entry has a 22-byte header before its data: 22 + 1500 puts the second entry at
        // 1522, and 1522 + 22 + 4500 puts the end at 6044. Without the marker, the file itself
        // ends there.
        EXPECT_EQ(out,
                  std::string("NAME                 SIZE     OFFSET\n"
                              "readme.txt           1500          0\n"
                              "PROG.EXE             4500       1522\n") +
                      (marker ? "end marker at offset 6044\n" : "end of file at offset 6044\n"));
        EXPECT_EQ(vpkRun({"test", folder / "t.vpk"}, out, err), ExitStatus::done);
        EXPECT_EQ(out, "ok\n");
        EXPECT_EQ(err, "");
    }
}

TEST(VpkCreate, RefusesWhatItCannotWriteAndWritesNothing) {
    struct Case {
        std::string file;
        std::size_t sizeBytes;
        std::string message;
    };
    // Each row breaks one rule for names or sizes. In the last name the e with an acute accent
    // exists in code page 437 and the euro sign does not, so only the latter is the cause.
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
        TempFolder folder;
        // A good file comes first on the command line, so the refusal of the second must also keep
        // the first from being written.
        testsupport::writeFile(folder / "ok.txt", {1});
        testsupport::writeFile(folder / c.file, Bytes(c.sizeBytes, 'x'));
        std::string out, err;
        EXPECT_EQ(
            vpkRun({"create", folder / "t.vpk", folder / "ok.txt", folder / c.file}, out, err),
            ExitStatus::archiveProblems);
        // rfind with position 0 looks only at the start, so this tests that the message begins
        // with the tool's name.
        EXPECT_EQ(err.rfind("vpk: ", 0), 0u) << err;
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        // Only the two inputs may be left: no archive and no temporary file.
        EXPECT_EQ(testsupport::namesIn(folder.path()), (std::set<std::string>{"ok.txt", c.file}));
    }
    TempFolder folder;
    std::string out, err;
    EXPECT_EQ(vpkRun({"create", folder / "t.vpk", folder / "missing.txt"}, out, err),
              ExitStatus::archiveProblems);
    // The missing input was the only one, so the folder must still be empty.
    EXPECT_TRUE(testsupport::namesIn(folder.path()).empty());
}

TEST(VpkTest, FindsEveryKindOfProblem) {
    // Joins raw pieces into one archive, for damage that the archive writer's own calls do not
    // produce.
    const auto with = [](std::vector<Bytes> parts) {
        Bytes out;
        for (const auto& part : parts) {
            out.insert(out.end(), part.begin(), part.end());
        }
        return out;
    };
    Bytes cutData = vpk::archiveBytes({{"A.TXT", Bytes(50, 'a')}}, false);
    // The whole file has 22 + 50 = 72 bytes; cut by 10 it ends at 62, the offset the messages
    // give.
    cutData.resize(cutData.size() - 10);
    struct Case {
        const char* what;
        Bytes archive;
        std::string problem;  // a part of the one line expected
        std::string listEnd;  // the last line of vpk list
    };
    // An entry with one byte of data takes 23 bytes, hence the offsets 23 and 46; the marker takes
    // 22, so data after it starts at 45. With size 0 the marker comes at 22. The name field has 12
    // bytes, so the cut "B." is shown with ten zeros. "AB\0C" needs its length given, or the
    // string would end at the zero. After a size too large the place of the next header is
    // unknown, so the listing stops. Names that differ only in case count as the same.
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
        TempFolder folder;
        testsupport::writeFile(folder / "t.vpk", c.archive);
        const std::string path = folder / "t.vpk";
        std::string out, err;
        // The check reports on standard error alone, and "ok" must not appear.
        EXPECT_EQ(vpkRun({"test", path}, out, err), ExitStatus::archiveProblems);
        EXPECT_EQ(out, "");
        EXPECT_EQ(err.rfind("vpk: " + path + ": ", 0), 0u) << err;
        EXPECT_NE(err.find(c.problem), std::string::npos) << err;
        // The listing stays on standard output; the damage sets the status.
        EXPECT_EQ(vpkRun({"list", path}, out, err), ExitStatus::archiveProblems);
        // The newline makes the match reach the end of the line, so an offset with further digits
        // would not pass.
        EXPECT_NE(out.find(c.listEnd + "\n"), std::string::npos) << out;
        EXPECT_NE(err.find("vpk: " + path + ": "), std::string::npos) << err;
    }
}

// vpk list --json: one object that a JSON reader takes, with the names as
// their CP437 glyphs, for a sound archive, a damaged one and a missing one.
TEST(VpkList, JsonListsEntriesEndAndProblems) {
    TempFolder folder;
    testsupport::writeFile(folder / "good.vpk",
                           vpk::archiveBytes({{"\x84RGER.TXT", {1, 2}}, {"B.EXE", {3}}}));
    // 72 bytes less 10, so the entry breaks off at offset 62.
    Bytes cut = vpk::archiveBytes({{"A.TXT", Bytes(50, 'a')}}, false);
    cut.resize(cut.size() - 10);
    testsupport::writeFile(folder / "cut.vpk", cut);
    std::string out, err;
    // Runs the listing, checks its status and parses what it printed. When that is not JSON, an
    // empty value is returned, so the checks after it fail one by one instead of the test breaking
    // off.
    const auto listed = [&](const std::string& name, ExitStatus status) {
        EXPECT_EQ(vpkRun({"list", "--json", folder / name}, out, err), status) << name;
        std::string error;
        const auto value = testsupport::parseJson(out, &error);
        EXPECT_TRUE(value) << error << "\n" << out;
        return value.value_or(testsupport::JsonValue{});
    };
    const testsupport::JsonValue good = listed("good.vpk", ExitStatus::done);
    EXPECT_EQ(good["archive"].text, (folder / "good.vpk").string());
    EXPECT_EQ(good["status"].number, 0);
    EXPECT_EQ(good["outcome"].text, "sound");
    EXPECT_EQ(good["files"].number, 2);
    // Byte 0x84 is the a with two dots in code page 437; in the JSON it must appear as UTF-8, C3
    // A4.
    EXPECT_EQ(good["entries"][0]["name"].text, "\xC3\xA4RGER.TXT");
    EXPECT_EQ(good["entries"][1]["size"].number, 1);
    // 22 + 2 bytes of the first entry give 24; 22 + 1 more give the end at 47, and the 22-byte
    // marker makes the file 69 bytes long.
    EXPECT_EQ(good["entries"][1]["offset"].number, 24);
    EXPECT_EQ(good["end"].text, "end_marker");
    EXPECT_EQ(good["end_offset"].number, 47);
    EXPECT_EQ(good["file_bytes"].number, 69);
    EXPECT_TRUE(good["problems"].items.empty());

    const testsupport::JsonValue damaged = listed("cut.vpk", ExitStatus::archiveProblems);
    EXPECT_EQ(damaged["status"].number, 1);
    EXPECT_EQ(damaged["outcome"].text, "problems");
    EXPECT_EQ(damaged["end"].text, "cut_short");
    // Compares the whole list, so a second problem reported for the same cut would fail too.
    EXPECT_EQ(damaged["problems"].strings(),
              std::vector<std::string>{"cut short inside entry \"A.TXT\" at offset 62"});

    // Without an archive to read, standard output must still hold a JSON object, now with the
    // reason in "error".
    const testsupport::JsonValue missing = listed("none.vpk", ExitStatus::archiveProblems);
    EXPECT_NE(missing["error"].text.find("No such file"), std::string::npos);
}

// The manual's example of vpk list --json on the demo's EDITOR.VPK prints
// what the manual shows.
TEST(VpkList, TheManualsJsonExampleOnTheDemoPacket) {
    // Run inside the demo folder so that the archive's name is given, and printed, without a path,
    // as in the manual.
    const testsupport::CommandRun run =
        testsupport::runInFolder(std::string(VELOR_BUILD_DIR) + "/demo",
                                 std::string(VELOR_BUILD_DIR) + "/vpk list --json EDITOR.VPK");
    EXPECT_EQ(run.status, 0) << run.err;
    // An empty text is found in every string, so without this check a run that printed nothing
    // would pass the search in the manual below.
    EXPECT_NE(run.out, "");
    const std::string manual = testsupport::manExampleText(
        testsupport::readFile(std::string(VELOR_SOURCE_DIR) + "/docs/man/vpk.1"));
    EXPECT_NE(manual.find("vpk list --json EDITOR.VPK\n"), std::string::npos);
    EXPECT_NE(manual.find(run.out), std::string::npos) << run.out;
}

// The command line of the real program, run in a folder holding a.txt, b.txt
// and a sound good.vpk: status, first lines, and what exists afterwards.
TEST(VpkCommandLine, EachLineGivesItsStatusAndMessage) {
    const std::string usage = "usage: vpk create [--no-marker] ARCHIVE FILE...";
    // Some rows rest on getopt's habits: a shortened long option (--vers, --he, --no-mark) is
    // taken, options may follow operands, and after "--" a name such as -x.vpk is an operand. An
    // unknown command is reported even with --help, and create --help writes no archive. Writing
    // to /dev/full fails with "No space left on device", and >&- starts the program with its
    // standard output closed.
    const std::vector<testsupport::CommandLineCase> cases = {
        {"create --bogus x.vpk a.txt", ExitStatus::usage, "vpk: unrecognized option '--bogus'"},
        {"--bogus", ExitStatus::usage, "vpk: unrecognized option '--bogus'"},
        {"create -x x.vpk a.txt", ExitStatus::usage, "vpk: invalid option -- 'x'"},
        {"--help=1", ExitStatus::usage, "vpk: option '--help' doesn't allow an argument"},
        {"create --no-marker=1 x.vpk a.txt", ExitStatus::usage,
         "vpk: option '--no-marker' doesn't allow an argument"},
        {"list --no-marker good.vpk", ExitStatus::usage,
         "vpk: option '--no-marker' is only for create"},
        {"", ExitStatus::usage, "vpk: missing command"},
        {"bogus a.txt", ExitStatus::usage, "vpk: unknown command 'bogus'"},
        {"bogus --help", ExitStatus::usage, "vpk: unknown command 'bogus'"},
        {"create", ExitStatus::usage, "vpk: create: missing ARCHIVE operand"},
        {"create x.vpk", ExitStatus::usage, "vpk: create: missing FILE operand after 'x.vpk'"},
        {"create -- a.txt", ExitStatus::usage, "vpk: create: missing FILE operand after 'a.txt'"},
        {"list", ExitStatus::usage, "vpk: list: missing ARCHIVE operand"},
        {"test good.vpk a.txt", ExitStatus::usage, "vpk: test: extra operand 'a.txt'"},
        {"create a.txt a.txt", ExitStatus::archiveProblems, "vpk: a.txt is the archive; not added"},
        {"create x.vpk a.txt missing.txt", ExitStatus::archiveProblems,
         "vpk: missing.txt: No such file or directory"},
        {"list missing.vpk", ExitStatus::archiveProblems,
         "vpk: missing.vpk: No such file or directory"},
        {"list good.vpk >/dev/full", ExitStatus::archiveProblems,
         "vpk: cannot write standard output: No space left on device"},
        {"--version >&-", ExitStatus::archiveProblems,
         "vpk: cannot write standard output: Bad file descriptor"},
        {"--version", ExitStatus::done, "", "vpk " VELOR_VERSION},
        {"--vers", ExitStatus::done, "", "vpk " VELOR_VERSION},
        {"-h", ExitStatus::done, "", usage},
        {"--help create", ExitStatus::done, "", usage},
        {"list --he", ExitStatus::done, "", "usage: vpk list [--json] ARCHIVE"},
        {"test --json good.vpk", ExitStatus::usage, "vpk: option '--json' is only for list"},
        {"create --help x.vpk a.txt", ExitStatus::done, "", usage},
        {"test good.vpk", ExitStatus::done, "", "ok"},
        {"create --no-mark x.vpk a.txt", ExitStatus::done, "", "", {"x.vpk"}},
        {"create x.vpk a.txt --no-marker b.txt", ExitStatus::done, "", "", {"x.vpk"}},
        {"create -- -x.vpk a.txt", ExitStatus::done, "", "", {"-x.vpk"}},
    };
    const std::string vpk = std::string(VELOR_BUILD_DIR) + "/vpk";
    for (const auto& c : cases) {
        SCOPED_TRACE("vpk " + c.args);
        // A new folder for each row, so a file written by one cannot pass for the output of
        // another.
        TempFolder folder;
        testsupport::writeFile(folder / "a.txt", {'a'});
        testsupport::writeFile(folder / "b.txt", {'b'});
        const Bytes good = vpk::archiveBytes({{"GOOD.TXT", {1}}});
        testsupport::writeFile(folder / "good.vpk", good);
        // Standard output on /dev/full holds nothing to compare.
        testsupport::expectCommandLine(vpk, "vpk", c, folder.path(),
                                       !c.args.ends_with(">/dev/full"));
        // The inputs must survive each row, above all "create a.txt a.txt", where the archive to
        // be written is also the input.
        EXPECT_EQ(testsupport::readBytes(folder / "a.txt"), Bytes{'a'});
        EXPECT_EQ(testsupport::readBytes(folder / "good.vpk"), good);
    }
}

// A reader that went away (`vpk list ARCHIVE | head -1` once head has
// ended) is an output failure: vpk does not die of SIGPIPE; the command
// does its work (create still writes the archive, test checks it whole),
// then says once that its output failed and ends with 1.
TEST(VpkClosedPipe, TheWorkIsDoneAndTheFailureSaidOnce) {
    struct Case {
        std::string args;
        ExitStatus status;
        std::string err;
    };
    const std::string failed = "vpk: cannot write standard output: Broken pipe\n";
    // The text for the cut archive is left empty because that row is checked by parts of its
    // output further down.
    const std::vector<Case> cases = {
        {"list good.vpk", ExitStatus::archiveProblems, failed},
        {"test good.vpk", ExitStatus::archiveProblems, failed},
        {"--help", ExitStatus::archiveProblems, failed},
        {"test cut.vpk", ExitStatus::archiveProblems, ""},
        {"create new.vpk a.txt", ExitStatus::done, ""},
    };
    // This variable has the same name as the namespace, but vpk:: below still finds the namespace,
    // since variables are ignored in a lookup before "::".
    const std::string vpk = std::string(VELOR_BUILD_DIR) + "/vpk";
    std::vector<vpk::MemoryEntry> entries;
    // 3000 entries make a long listing, with many chances to meet the closed pipe, yet the message
    // is expected once. The data byte wraps at 256, which does not matter here.
    for (int i = 0; i < 3000; ++i) {
        entries.push_back({"F" + std::to_string(i) + ".TXT", {static_cast<std::uint8_t>(i)}});
    }
    const Bytes good = vpk::archiveBytes(entries);
    Bytes cut = good;
    cut.resize(cut.size() - 23);  // the end marker and the last byte of data
    for (const Case& c : cases) {
        SCOPED_TRACE("vpk " + c.args);
        TempFolder folder;
        testsupport::writeFile(folder / "a.txt", {'a'});
        testsupport::writeFile(folder / "good.vpk", good);
        testsupport::writeFile(folder / "cut.vpk", cut);
        const testsupport::CommandRun run = testsupport::runIntoClosedPipe(
            folder.path(), testsupport::shellQuoted(vpk) + " " + c.args);
        // exitCode is found through the type of its argument, which lives in namespace vpk.
        EXPECT_EQ(run.status, exitCode(c.status));
        if (c.args.starts_with("test cut")) {
            // The check ran to its end: its problems, then their count.
            EXPECT_NE(run.err.find("problem found; exit status 1\n"), std::string::npos) << run.err;
            // For a damaged archive, test writes nothing to standard output, so the closed pipe is
            // not noticed and only the damage sets the status.
            EXPECT_EQ(run.err.find("Broken pipe"), std::string::npos) << run.err;
        } else {
            EXPECT_EQ(run.err, c.err);
        }
        if (c.args.starts_with("create")) {
            EXPECT_EQ(testsupport::readBytes(folder / "new.vpk"),
                      vpk::archiveBytes({{"a.txt", {'a'}}}));
        }
    }
}

// The archive's own file, however it is spelt, is refused before anything is
// written: the archive stays as it was and no temporary file is left.
TEST(VpkCreate, RefusesTheArchiveAsItsOwnInput) {
    TempFolder folder;
    testsupport::writeFile(folder / "a.txt", {'a'});
    // Has to exist for the path sub/../x.vpk below to resolve.
    std::filesystem::create_directory(folder / "sub");
    std::string out, err;
    // Asserted, because everything after it compares with this archive.
    ASSERT_EQ(vpkRun({"create", folder / "x.vpk", folder / "a.txt"}, out, err), ExitStatus::done);
    const Bytes archive = testsupport::readBytes(folder / "x.vpk");
    // The target is relative, so it is looked up in the folder that holds the link.
    std::filesystem::create_symlink("x.vpk", folder / "link.vpk");
    // A second name for the same file. No resolving of paths leads from one to the other, so only
    // the file's identity gives it away.
    std::filesystem::create_hard_link(folder / "x.vpk", folder / "hard.vpk");
    // Taken after the links are made, so a temporary file left behind shows up as an additional
    // name.
    const auto before = testsupport::namesIn(folder.path());
    struct Case {
        std::string archive;
        std::string input;
    };
    // The same spelling, a "." and a ".." in the path, a symbolic link as the input and then as
    // the archive, and a hard link.
    const std::vector<Case> cases = {
        {folder / "x.vpk", folder / "x.vpk"},
        {folder / "x.vpk", folder.path().string() + "/./x.vpk"},
        {folder / "x.vpk", folder / "sub/../x.vpk"},
        {folder / "x.vpk", folder / "link.vpk"},
        {folder / "link.vpk", folder / "x.vpk"},
        {folder / "x.vpk", folder / "hard.vpk"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.archive + " from " + c.input);
        // a.txt is a good input and comes first, so the refusal must come before any of it reaches
        // the archive.
        EXPECT_EQ(vpkRun({"create", c.archive, folder / "a.txt", c.input}, out, err),
                  ExitStatus::archiveProblems);
        // The message gives the input as it was spelt, not the resolved path.
        EXPECT_EQ(err, "vpk: " + c.input + " is the archive; not added\n");
        EXPECT_EQ(testsupport::readBytes(folder / "x.vpk"), archive);
        EXPECT_EQ(testsupport::namesIn(folder.path()), before);
    }
    // A leftover temporary file of an earlier run is neither used nor harmed.
    testsupport::writeFile(folder / "y.vpk.vpk-tmp", {'l'});
    ASSERT_EQ(vpkRun({"create", folder / "y.vpk", folder / "a.txt"}, out, err), ExitStatus::done)
        << err;
    EXPECT_EQ(testsupport::readBytes(folder / "y.vpk.vpk-tmp"), Bytes{'l'});
    // Made from a.txt alone, as x.vpk was, so the bytes must be the same.
    EXPECT_EQ(testsupport::readBytes(folder / "y.vpk"), archive);
}

// Only regular files are archives: create writes a new or regular file (the
// one a link leads to, keeping the link) and refuses folders, FIFOs, sockets
// and devices; list and test refuse them at once instead of blocking in the
// open. The real program runs under timeout, so a blocked open fails the row.
TEST(VpkSpecialFiles, OnlyRegularFilesAreWrittenOrRead) {
    // Different contents, so the checks can tell an archive left alone from one written anew.
    const Bytes old = vpk::archiveBytes({{"OLD.TXT", {'o'}}});
    const Bytes fresh = vpk::archiveBytes({{"a.txt", {'a'}}});
    // One folder per row: a.txt, old.vpk and each kind of node, with links.
    const auto makeNodes = [&](const TempFolder& folder) {
        testsupport::writeFile(folder / "a.txt", {'a'});
        testsupport::writeFile(folder / "old.vpk", old);
        // Opening a FIFO to read waits for a writer, and here there is none; a tool that opened it
        // plainly would hang.
        EXPECT_EQ(mkfifo((folder / "fifo").c_str(), 0644), 0);
        std::filesystem::create_directory(folder / "dir");
        std::filesystem::create_symlink("old.vpk", folder / "link.vpk");
        // Leads to a file that does not exist yet; create is expected to make new.vpk and keep the
        // link.
        std::filesystem::create_symlink("new.vpk", folder / "dangling.vpk");
        std::filesystem::create_symlink("fifo", folder / "fifo.vpk");
        const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string sockPath = folder / "sock";
        // The path in a socket address has a small fixed size. The strict < leaves room for the
        // closing zero, which copy does not add but the zeroed address already holds.
        EXPECT_LT(sockPath.size(), sizeof address.sun_path);
        sockPath.copy(address.sun_path, sizeof address.sun_path - 1);
        // It is bind that creates the socket's file in the folder.
        EXPECT_EQ(bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        close(sock);  // the socket file stays
        // A device node of its own needs the superuser; /dev/null is read by anyone.
        return mknod((folder / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    };
    // Uses lstat, which looks at a link itself instead of what it leads to, so a link replaced by
    // a regular file is noticed and a dangling one is still "link".
    const auto kindOf = [](const std::filesystem::path& node) {
        struct stat info {};
        if (lstat(node.c_str(), &info) != 0) {
            return std::string("missing");
        }
        return std::string(S_ISLNK(info.st_mode)    ? "link"
                           : S_ISFIFO(info.st_mode) ? "fifo"
                           : S_ISDIR(info.st_mode)  ? "folder"
                           : S_ISSOCK(info.st_mode) ? "socket"
                           : S_ISCHR(info.st_mode)  ? "device"
                                                    : "file");
    };
    struct Case {
        std::string args;
        ExitStatus status;
        // Empty means that standard error must stay empty.
        std::string errLine;
        bool needsDevice = false;
    };
    // The refusals of create end with "not written", those of list and test do not. fifo.vpk is a
    // link, so the kind of file has to be judged behind it.
    const std::vector<Case> cases = {
        {"create fifo a.txt", ExitStatus::archiveProblems,
         "vpk: fifo: a FIFO, not a regular file; not written"},
        {"create fifo.vpk a.txt", ExitStatus::archiveProblems,
         "vpk: fifo.vpk: a FIFO, not a regular file; not written"},
        {"create dir a.txt", ExitStatus::archiveProblems,
         "vpk: dir: a folder, not a regular file; not written"},
        {"create sock a.txt", ExitStatus::archiveProblems,
         "vpk: sock: a socket, not a regular file; not written"},
        {"create null a.txt", ExitStatus::archiveProblems,
         "vpk: null: a character device, not a regular file; not written", true},
        {"list fifo", ExitStatus::archiveProblems, "vpk: fifo: a FIFO, not a regular file"},
        {"test fifo.vpk", ExitStatus::archiveProblems, "vpk: fifo.vpk: a FIFO, not a regular file"},
        {"list dir", ExitStatus::archiveProblems, "vpk: dir: a folder, not a regular file"},
        {"test sock", ExitStatus::archiveProblems, "vpk: sock: a socket, not a regular file"},
        {"list /dev/null", ExitStatus::archiveProblems,
         "vpk: /dev/null: a character device, not a regular file"},
        {"test /dev/null", ExitStatus::archiveProblems,
         "vpk: /dev/null: a character device, not a regular file"},
        {"create link.vpk a.txt", ExitStatus::done, ""},
        {"create dangling.vpk a.txt", ExitStatus::done, ""},
        {"test link.vpk", ExitStatus::done, ""},
    };
    const std::string vpk = std::string(VELOR_BUILD_DIR) + "/vpk";
    for (const auto& c : cases) {
        SCOPED_TRACE("vpk " + c.args);
        TempFolder folder;
        const bool device = makeNodes(folder);
        // Skips only the rows that need the node; the /dev/null rows run for every user.
        if (c.needsDevice && !device) {
            continue;  // not the superuser
        }
        // When the time is up, timeout ends with 124, which matches no status in the table.
        const testsupport::CommandRun run = testsupport::runInFolder(
            folder.path(), "timeout 10 " + testsupport::shellQuoted(vpk) + " " + c.args);
        EXPECT_EQ(run.status, vpk::exitCode(c.status)) << run.err;
        EXPECT_EQ(run.err, c.errLine.empty() ? "" : c.errLine + "\n");
        // Checked after every row: create may neither replace a special file nor turn a link into
        // a regular file.
        const std::vector<std::pair<const char*, const char*>> kinds = {
            {"fifo", "fifo"},
            {"fifo.vpk", "link"},
            {"dir", "folder"},
            {"sock", "socket"},
            {"link.vpk", "link"},
            {"dangling.vpk", "link"},
            {"null", device ? "device" : "missing"},
            {"old.vpk", "file"},
            {"a.txt", "file"},
        };
        for (const auto& [name, kind] : kinds) {
            EXPECT_EQ(kindOf(folder / name), kind) << name;
        }
        // Neither an archive nor a temporary file may be put into the folder that was named as the
        // archive.
        EXPECT_TRUE(testsupport::namesIn(folder / "dir").empty());
        // Through a link, the file it leads to holds the new archive.
        const bool written = c.args.starts_with("create") && c.status == ExitStatus::done;
        // "dangling.vpk" does not contain "link.vpk", so only the create row through link.vpk
        // expects new contents here.
        EXPECT_EQ(testsupport::readBytes(folder / "old.vpk"),
                  written && c.args.find("link.vpk") != std::string::npos ? fresh : old);
        // This file appears only in the row that writes through the dangling link.
        EXPECT_EQ(kindOf(folder / "new.vpk"),
                  written && c.args.find("dangling") != std::string::npos ? "file" : "missing");
        if (kindOf(folder / "new.vpk") == "file") {
            EXPECT_EQ(testsupport::readBytes(folder / "new.vpk"), fresh);
        }
    }
}

// vpk test shows 20 problem lines at most, then how many more, then the summary.
TEST(VpkTest, ShowsTwentyProblemsThenCountsTheRest) {
    // Exactly at the limit, one above it, and far above it.
    for (const std::size_t count : {std::size_t{20}, std::size_t{21}, std::size_t{300}}) {
        SCOPED_TRACE(count);
        std::vector<vpk::MemoryEntry> entries;
        for (std::size_t i = 0; i < count; ++i) {
            entries.push_back({"A:" + std::to_string(i), {1}});  // ':' is no DOS name character
        }
        TempFolder folder;
        const std::string path = folder / "t.vpk";
        testsupport::writeFile(path, vpk::archiveBytes(entries));
        std::string out, err;
        EXPECT_EQ(vpkRun({"test", path}, out, err), ExitStatus::archiveProblems);
        EXPECT_EQ(out, "");
        std::vector<std::string> lines;
        // Cuts the text at each newline, leaving the newline out of the stored line.
        for (std::size_t start = 0; start < err.size();) {
            const std::size_t end = err.find('\n', start);
            lines.push_back(err.substr(start, end - start));
            start = end + 1;
        }
        // 20 problems and the summary make 21 lines; beyond the limit, the line with the remaining
        // count makes 22. Asserted, because the checks below index into the lines.
        ASSERT_EQ(lines.size(), count > 20 ? 22u : 21u) << err;
        for (std::size_t i = 0; i < 20; ++i) {
            // The problems shown are the first ones, in the order of the archive.
            EXPECT_EQ(lines[i].rfind("vpk: " + path + ": entry \"A:" + std::to_string(i) + "\"", 0),
                      0u)
                << lines[i];
        }
        if (count > 20) {
            // 21 problems leave 1 more, 300 leave 280.
            EXPECT_EQ(lines[20], "vpk: ... and " + std::to_string(count - 20) + " more");
        }
        // The summary gives the full count, not just the number of lines shown.
        EXPECT_EQ(lines.back(),
                  "vpk: " + path + ": " + std::to_string(count) + " problems found; exit status 1");
    }
}

}  // namespace
