// Tests of the devpk run inside the test process: its console lines as a
// transcript, its ends, its reports, its command line, and the console's
// terminal output.
#include "extractor/extractor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "devpk/devpk.h"
#include "platform/frontend/console.h"
#include "platform/machine/machine.h"
#include "tests/support/files.h"
#include "tests/support/temp_folder.h"
#include "tools/vpk.h"

namespace {

using testsupport::Bytes;
using testsupport::TempFolder;

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs devpk's whole run in `folder` with `input` as the typed text; output
// and errors go to files (not terminals), so the output is the transcript.
RunResult runIn(const TempFolder& folder, const std::string& input, platform::FaultPlan plan = {},
                const devpk::Options& options = {}) {
    const std::string outPath = folder.path().string() + ".out";
    const std::string errPath = folder.path().string() + ".err";
    int pipeFds[2];
    EXPECT_EQ(pipe(pipeFds), 0);
    EXPECT_EQ(write(pipeFds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    close(pipeFds[1]);
    const int outFd = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int errFd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    RunResult result;
    {
        platform::ConsoleFrontEnd console(pipeFds[0], outFd, errFd, false, false);
        platform::Machine machine(platform::DriveTable{}, folder.path(), console, devpk::pathForm);
        machine.files().setFaultPlan(plan);
        result.status = devpk::exitCode(devpk::runDevpk(options, machine));
        EXPECT_EQ(machine.files().openFileCount(), 0);
    }
    close(pipeFds[0]);
    close(outFd);
    close(errFd);
    result.out = testsupport::readFile(outPath);
    result.err = testsupport::readFile(errPath);
    unlink(outPath.c_str());
    unlink(errPath.c_str());
    return result;
}

TEST(ExtractorTexts, ProgressField) {
    struct Case {
        std::uint32_t written, size;
        const char* text;
    };
    const std::vector<Case> cases = {
        {1, 1, " 100 %"},        {2000, 4500, " 44 %"}, {4000, 4500, " 88 %"},
        {1, 1500, " 0 %"},       {1499, 1500, " 99 %"}, {16'777'215, 16'777'215, " 100 %"},
        {1, 16'777'215, " 0 %"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(extractor::progressText(c.written, c.size), c.text) << c.written << "/" << c.size;
    }
    EXPECT_EQ(extractor::trimBlanks(" \t demo.vpk  \t"), "demo.vpk");
    EXPECT_EQ(extractor::trimBlanks("a b"), "a b");
}

// The typed line up to its first control character is the name: keys such as
// the arrows arrive as escape sequences and never become part of it.
TEST(ExtractorTexts, ArchiveNameOfATypedLine) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"demo.vpk", "demo.vpk"},          {" \t demo.vpk  \t", "demo.vpk"},
        {"demo.vpk\x1b[A", "demo.vpk"},    {"demo\x1b[D\x1b[D.vpk", "demo"},
        {"  demo.vpk \x1bOA", "demo.vpk"}, {"\x1b[Ademo.vpk", ""},
        {"demo.vpk\x7f", "demo.vpk"},      {"demo.vpk\x08\x08", "demo.vpk"},
        {"a\tb.vpk", "a\tb.vpk"},          {"dem\xc3\xb6.vpk", "dem\xc3\xb6.vpk"},
    };
    for (const auto& [line, name] : cases) {
        EXPECT_EQ(extractor::archiveNameOf(line), name) << vpk::printableName(line);
    }
}

TEST(DevpkCommandLine, ReadsOptionsAndOperandsInAnyOrder) {
    struct Case {
        std::vector<std::string> args;
        std::string folder;
        std::vector<std::string> archives;
    };
    const std::vector<Case> cases = {
        {{}, "", {}},
        {{"-C", "out"}, "out", {}},
        {{"-Cout", "a.vpk"}, "out", {"a.vpk"}},
        {{"a.vpk", "--directory=out", "b.vpk"}, "out", {"a.vpk", "b.vpk"}},
        {{"--dir", "out", "a.vpk"}, "out", {"a.vpk"}},
        {{"-C", "one", "-C", "two"}, "two", {}},
        {{"--", "-C", "--help"}, "", {"-C", "--help"}},
        {{"-C", "-h", "-"}, "-h", {"-"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        devpk::Options options;
        std::string out, err;
        EXPECT_EQ(devpk::readCommandLine(c.args, options, out, err), std::nullopt) << err;
        EXPECT_EQ(options.outputFolder, c.folder);
        EXPECT_EQ(options.archives, c.archives);
        EXPECT_EQ(out + err, "");
    }
}

TEST(Extractor, TheDemoArchive) {
    TempFolder folder;
    const Bytes readme = vpk::patternBytes(1500, 1);
    const Bytes prog = vpk::patternBytes(4500, 2);
    for (const bool marker : {true, false}) {
        testsupport::writeFile(
            folder / "demo.vpk",
            vpk::archiveBytes({{"README.TXT", readme}, {"PROG.EXE", prog}}, marker));
        const RunResult run = runIn(folder, "demo.vpk\n");
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out,
                  "VPK-Archive Name:demo.vpk\n"
                  "Extracting README.TXT(1500)        100 %\n"
                  "Extracting PROG.EXE(4500)          100 %\n"
                  "-= End of Archive =-\n");
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(testsupport::readBytes(folder / "README.TXT"), readme);
        EXPECT_EQ(testsupport::readBytes(folder / "PROG.EXE"), prog);
    }
}

// Arrow keys typed behind the name are echoed as typed but are not part of
// it; -C sends the entries into another folder with the same lines.
TEST(Extractor, EscapesAfterTheNameAndAnotherFolder) {
    TempFolder folder;
    const Bytes readme = vpk::patternBytes(1500, 1);
    testsupport::writeFile(folder / "demo.vpk", vpk::archiveBytes({{"README.TXT", readme}}));
    std::filesystem::create_directory(folder / "out");
    const RunResult run = runIn(folder, "demo.vpk\x1b[A\x1b[D\n", {}, devpk::Options{"out", {}});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "VPK-Archive Name:demo.vpk\xe2\x86\x90[A\xe2\x86\x90[D\n"
              "Extracting README.TXT(1500)        100 %\n"
              "-= End of Archive =-\n");
    EXPECT_EQ(testsupport::readBytes(folder / "out/README.TXT"), readme);
    EXPECT_EQ(testsupport::namesIn(folder.path()), (std::set<std::string>{"demo.vpk", "out"}));
}

TEST(Extractor, RegularEnds) {
    struct Case {
        const char* what;
        Bytes archive;  // empty: no archive file at all
        bool emptyFile;
        std::string typed;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"missing", {}, false, "none.vpk\n", "VPK-Archive Name:none.vpk\nFile not found.\n"},
        {"empty", {}, true, "  t.vpk \n", "VPK-Archive Name:  t.vpk \nFile not found.\n"},
        {"marker only", vpk::endMarker(), false, "t.vpk\n",
         "VPK-Archive Name:t.vpk\n-= End of Archive =-\n"},
        {"one byte", vpk::archiveBytes({{"ONE", {7}}}), false, "t.vpk",
         "VPK-Archive Name:t.vpk\nExtracting ONE(1)                  100 %\n"
         "-= End of Archive =-\n"},
        // 12-character name and a 10-character size text: the first step
        // overwrites the closing parenthesis in column 35.
        {"full line",
         [] {
             Bytes bytes = vpk::headerBytes("ABCDEFGH.TXT", "       123");
             const Bytes data = vpk::patternBytes(123, 9);
             bytes.insert(bytes.end(), data.begin(), data.end());
             return bytes;
         }(),
         false, "t.vpk\n",
         "VPK-Archive Name:t.vpk\nExtracting ABCDEFGH.TXT(       123 100 %\n"
         "-= End of Archive =-\n"},
        {"size 0", vpk::archiveBytes({{"ZERO.TXT", {}}}), false, "t.vpk\n",
         "VPK-Archive Name:t.vpk\nExtracting ZERO.TXT(0)\n-= End of Archive =-\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        if (!c.archive.empty() || c.emptyFile) {
            testsupport::writeFile(folder / "t.vpk", c.archive);
        }
        const RunResult run = runIn(folder, c.typed);
        // "File not found." is an end of the DOS program, but nothing was extracted.
        const bool notFound = c.out.ends_with("File not found.\n");
        EXPECT_EQ(run.status, notFound ? 1 : 0);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, "");
        if (c.archive.empty()) {
            EXPECT_TRUE(testsupport::namesIn(folder.path()).empty());
        }
    }
}

TEST(Extractor, FailuresStopWithAReport) {
    struct Case {
        const char* what;
        Bytes archive;
        std::string typed;
        std::string err;
    };
    Bytes twoThenBad = vpk::archiveBytes({{"OK.TXT", {1, 2}}}, false);
    const Bytes bad = vpk::archiveBytes({{"../x", {3}}});
    twoThenBad.insert(twoThenBad.end(), bad.begin(), bad.end());
    const Bytes cutData = vpk::patternBytes(300, 5);
    Bytes cut = vpk::archiveBytes({{"OK.TXT", {1, 2}}, {"CUT.BIN", cutData}}, false);
    cut.resize(cut.size() - 100);
    Bytes cutHeader = vpk::archiveBytes({{"OK.TXT", {1, 2}}}, false);
    const Bytes half = vpk::headerBytes("NEXT.BIN", "7");
    cutHeader.insert(cutHeader.end(), half.begin(), half.begin() + 5);
    const std::vector<Case> cases = {
        {"no name", vpk::endMarker(), "\n", "devpk: no archive name given\n"},
        {"end of input", vpk::endMarker(), "", "devpk: no archive name given\n"},
        {"blank name", vpk::endMarker(), "   \n", "devpk: no archive name given\n"},
        {"missing folder", vpk::endMarker(), "nodir/t.vpk\n",
         "devpk: cannot open nodir/t.vpk: path not found\n"},
        {"hostile name", twoThenBad, "t.vpk\n", "devpk: cannot create ../x: invalid file name\n"},
        {"huge size", vpk::headerBytes("BIG.BIN", "99999999"), "t.vpk\n",
         "devpk: t.vpk: entry BIG.BIN: size 99999999 is outside the format\n"},
        {"control bytes", vpk::archiveBytes({{"A\x1b[2J", {1}}}), "t.vpk\n",
         "devpk: cannot create A\xe2\x86\x90[2J: invalid file name\n"},
        {"cut short", cut, "t.vpk\n",
         "devpk: t.vpk: entry CUT.BIN is cut short: 200 of 300 bytes\n"},
        {"cut header", cutHeader, "t.vpk\n",
         "devpk: t.vpk: the entry header at offset 24 is cut short: 5 of 22 bytes\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        testsupport::writeFile(folder / "t.vpk", c.archive);
        const RunResult run = runIn(folder, c.typed);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out.find('\x1b'), std::string::npos);
        if (c.what == std::string("hostile name")) {
            // The line of the refused entry is ended before the report.
            EXPECT_EQ(run.out,
                      "VPK-Archive Name:t.vpk\nExtracting OK.TXT(2)               100 %\n"
                      "Extracting ../x(1)\n");
            EXPECT_EQ(testsupport::namesIn(folder.path()),
                      (std::set<std::string>{"t.vpk", "OK.TXT"}));
        }
        if (c.what == std::string("cut short")) {
            // The cut entry's line is ended where its steps stopped; its file
            // keeps the bytes that were there, and the entry before stays.
            EXPECT_EQ(run.out,
                      "VPK-Archive Name:t.vpk\nExtracting OK.TXT(2)               100 %\n"
                      "Extracting CUT.BIN(300)            66 %\n");
            EXPECT_EQ(testsupport::readBytes(folder / "CUT.BIN"),
                      Bytes(cutData.begin(), cutData.begin() + 200));
            EXPECT_EQ(testsupport::readBytes(folder / "OK.TXT"), (Bytes{1, 2}));
        }
        if (c.what == std::string("cut header")) {
            EXPECT_EQ(run.out,
                      "VPK-Archive Name:t.vpk\nExtracting OK.TXT(2)               100 %\n");
            EXPECT_EQ(testsupport::namesIn(folder.path()),
                      (std::set<std::string>{"t.vpk", "OK.TXT"}));
        }
    }
}

// Every file operation of a whole run failing in turn ends with status 1 and
// one report line: no failure ever ends as a regular end.
TEST(Extractor, EveryFailingOperationGivesStatusOne) {
    TempFolder folder;
    const Bytes archiveBytes =
        vpk::archiveBytes({{"A.BIN", vpk::patternBytes(4100, 1)}, {"B.BIN", {1, 2, 3}}});
    testsupport::writeFile(folder / "t.vpk", archiveBytes);
    ASSERT_EQ(runIn(folder, "t.vpk\n").status, 0);
    platform::FaultPlan plan;
    for (plan.failAt = 1;; ++plan.failAt) {
        SCOPED_TRACE("operation " + std::to_string(plan.failAt));
        const RunResult run = runIn(folder, "t.vpk\n", plan);
        if (run.status == 0) {
            // Past the last operation that matters: only the archive's close is left.
            EXPECT_NE(run.out.find("-= End of Archive =-"), std::string::npos);
            EXPECT_GT(plan.failAt, 10u);
            break;
        }
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err.rfind("devpk: ", 0), 0u) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1);
        EXPECT_EQ(run.out.find("-= End of Archive =-"), std::string::npos);
        ASSERT_LT(plan.failAt, 1000u);
    }
}

// The console on a terminal: the line is sent as it stands when the interval
// has passed on the console's clock (the states in between are never sent),
// the progress field is reached with CSI 35 G, cells that the terminal shows
// already are left out, and a line end waits for the next flush.
TEST(ConsoleOnTerminal, SendsTheStateAtEachFlush) {
    TempFolder folder;
    const std::string outPath = folder / "out";
    const int outFd = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::uint64_t now = 0;
    {
        platform::ConsoleFrontEnd console(-1, outFd, -1, true, true);
        console.clockMs = [&] { return now; };
        console.write("Extracting A(3)");
        for (const char* step : {" 33 %", " 66 %", " 66 %", " 100 %"}) {
            console.moveToColumn(35);
            console.write(step);
        }
        EXPECT_EQ(testsupport::readFile(outPath), "");  // no time has passed
        now += platform::ConsoleFrontEnd::flushIntervalMs;
        console.moveToColumn(35);
        console.write(" 100 %");
        EXPECT_EQ(testsupport::readFile(outPath), "Extracting A(3)\x1b[35G 100 %");
        console.moveToColumn(35);
        console.write(" 100 %");  // as shown: nothing to send
        console.write("\x1b");    // a control byte is shown as its glyph
        console.endLine();
        console.write("B");
        EXPECT_EQ(testsupport::readFile(outPath), "Extracting A(3)\x1b[35G 100 %");
        now += platform::ConsoleFrontEnd::flushIntervalMs;
        console.write("C");
        EXPECT_EQ(testsupport::readFile(outPath), "Extracting A(3)\x1b[35G 100 %\xe2\x86\x90\nBC");
    }
    close(outFd);
    EXPECT_EQ(testsupport::readFile(outPath), "Extracting A(3)\x1b[35G 100 %\xe2\x86\x90\nBC");
}

}  // namespace
