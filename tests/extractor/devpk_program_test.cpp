// Tests of the devpk program itself: in a real terminal (tmux), with the name
// piped in, with archives on its command line, against hostile archives,
// against an archive holding its own name, and on a full disk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "devpk/exit_status.h"
#include "tests/support/command_line_case.h"
#include "tests/support/command_run.h"
#include "tests/support/files.h"
#include "tests/support/shell.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tmux.h"
#include "tools/vpk.h"
#include "velor_version.h"

namespace {

using devpk::ExitStatus;
using testsupport::Bytes;
using testsupport::TempFolder;

// The child changes folder before it starts the program, so VELOR_BUILD_DIR has to be an absolute
// path.
std::string devpkPath() {
    return std::string(VELOR_BUILD_DIR) + "/devpk";
}

// What one run left behind: the exit code, or 128 plus the signal number if a signal ended it, and
// the complete text of both output streams.
struct ProgramResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs devpk with `args` in `folder` with `input` on a pipe and output in
// files; a non-zero `fileSizeLimit` is set as the child's RLIMIT_FSIZE.
ProgramResult runDevpk(const std::string& folder, const std::string& input,
                       rlim_t fileSizeLimit = 0, const std::vector<std::string>& args = {}) {
    // The argument pointers below point into these strings, so the vector must not change or go
    // away before execv has used them. The first word is the program's own name.
    std::vector<std::string> words = {"devpk"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& word : words) {
        argv.push_back(word.data());
    }
    // execv finds the end of the list by this null pointer.
    argv.push_back(nullptr);
    // The output files get a folder of their own, so they never turn up when a test lists the
    // folder devpk ran in.
    const TempFolder outputs;
    const std::string outName = outputs / "out";
    const std::string errName = outputs / "err";
    const int outFd = open(outName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int errFd = open(errName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int pipeFds[2];
    EXPECT_EQ(pipe(pipeFds), 0);
    const pid_t child = fork();
    if (child == 0) {
        dup2(pipeFds[0], STDIN_FILENO);
        dup2(outFd, STDOUT_FILENO);
        dup2(errFd, STDERR_FILENO);
        // Without this the child would hold a write end of its own input pipe, and a read to the
        // end of the input would never finish.
        close(pipeFds[1]);
        // Statuses 120 and 121 mark a child that could not enter the folder or start devpk, and so
        // differ from the 0 and 1 that the callers expect.
        if (chdir(folder.c_str()) != 0) {
            _exit(120);
        }
        // Set after the fork, the limit binds only the child, and it stays in force across execv.
        // It covers every file the child writes, including the captured output.
        if (fileSizeLimit != 0) {
            const rlimit limit{fileSizeLimit, fileSizeLimit};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        execv(devpkPath().c_str(), argv.data());
        // Reached only if execv failed. _exit skips the exit handlers and the flushing of buffers
        // that the child copied from the test process.
        _exit(121);
    }
    close(pipeFds[0]);
    // The inputs are empty or a single file name, which fits into the pipe's buffer, so this does
    // not wait for the child to read.
    EXPECT_EQ(write(pipeFds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    // Closing the last write end gives the child its end of input. Runs with an empty input, or
    // with a name lacking a newline, depend on it.
    close(pipeFds[1]);
    int status = 0;
    waitpid(child, &status, 0);
    ProgramResult result;
    // A run killed by signal 11 gives 139, which cannot be mistaken for an ordinary status 1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    close(outFd);
    close(errFd);
    // Read only after waitpid, when the child has written everything it is going to write.
    result.out = testsupport::readFile(outName);
    result.err = testsupport::readFile(errName);
    return result;
}

// Whether some line of the pane starts with `text`.
bool lineStarts(testsupport::TmuxSession& pane, const std::string& text) {
    for (const std::string& line : pane.lines()) {
        // Searching backwards from position 0 can match only at the start of the line, so text
        // further along does not count.
        if (line.rfind(text, 0) == 0) {
            return true;
        }
    }
    return false;
}

// Equal arguments to patternBytes give equal bytes, so the tests rebuild the expected contents
// with the same size and second number instead of keeping a copy.
Bytes demoArchive() {
    return vpk::archiveBytes(
        {{"README.TXT", vpk::patternBytes(1500, 1)}, {"PROG.EXE", vpk::patternBytes(4500, 2)}});
}

// The two regular ends and a cut archive as the terminal shows them, line by line.
TEST(DevpkInTerminal, TheThreeEnds) {
    if (!testsupport::haveTmux()) {
        GTEST_SKIP() << "tmux is not installed";
    }
    // The archive built with false ends on the entry's own data, so dropping 1000 bytes leaves
    // 1600 of the 2600, the numbers in the expected report.
    Bytes cut = vpk::archiveBytes({{"CUT.BIN", vpk::patternBytes(2600, 3)}}, false);
    cut.resize(cut.size() - 1000);
    struct Case {
        const char* what;
        Bytes archive;
        std::vector<std::string> screen;
        const char* keys = "";  // typed after the name, before Enter
    };
    // An empty archive here means that no demo.vpk is written at all, which is how the "not found"
    // case comes about.
    const std::vector<Case> cases = {
        {"end of archive",
         demoArchive(),
         {"VPK-Archive Name:demo.vpk", "Extracting README.TXT(1500)        100 %",
          "Extracting PROG.EXE(4500)          100 %", "-= End of Archive =-", "status=0"}},
        // The first block is cut: no step is made, and the report follows
        // on standard error.
        {"cut short",
         cut,
         {"VPK-Archive Name:demo.vpk", "Extracting CUT.BIN(2600)",
          "devpk: demo.vpk: entry CUT.BIN is cut short: 1600 of 2600 bytes", "status=1"}},
        {"not found", {}, {"VPK-Archive Name:demo.vpk", "File not found.", "status=1"}},
        // The terminal echoes the arrow keys; the name ends before them.
        {"arrow keys",
         demoArchive(),
         {"VPK-Archive Name:demo.vpk^[[A^[[D", "Extracting README.TXT(1500)        100 %",
          "Extracting PROG.EXE(4500)          100 %", "-= End of Archive =-", "status=0"},
         "Up Left"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        if (!c.archive.empty()) {
            testsupport::writeFile(folder / "demo.vpk", c.archive);
        }
        testsupport::TmuxSession pane("devpk");
        // The echo puts the exit status on the screen where the test can read it, and cat then
        // keeps the pane alive after devpk has ended. Without it the session could close before
        // its lines are fetched.
        pane.newSession(80, 25,
                        testsupport::shellQuoted(devpkPath()) + "; echo status=$?; exec cat",
                        folder.path());
        // Typing waits for the prompt; keys sent earlier could be echoed ahead of it and change
        // the first line.
        ASSERT_TRUE(testsupport::waitFor([&] { return lineStarts(pane, "VPK-Archive Name:"); }));
        // The name goes in literally, while sendKeys is given key names such as Enter or Up.
        pane.sendLiteral("demo.vpk");
        if (*c.keys != '\0') {
            pane.sendKeys(c.keys);
        }
        pane.sendKeys("Enter");
        // The status line comes after devpk has finished, so from here on the screen and the
        // extracted files no longer change.
        ASSERT_TRUE(testsupport::waitFor([&] { return lineStarts(pane, "status="); }));
        std::vector<std::string> screen = pane.lines();
        // The pane is 25 rows high; the unused rows at the bottom are dropped so that only written
        // lines are compared.
        while (!screen.empty() && screen.back().empty()) {
            screen.pop_back();
        }
        EXPECT_EQ(screen, c.screen);
        // Picks out the plain full extraction: the cut and the missing archive differ in size, and
        // the arrow-key case has keys.
        if (c.archive.size() == demoArchive().size() && *c.keys == '\0') {
            // Column by column: the number field from column 35 on.
            EXPECT_EQ(screen[1].substr(27, 8), std::string(8, ' '));
            EXPECT_EQ(screen[1].substr(34, 6), " 100 %");
            EXPECT_EQ(screen[2].substr(25, 10), std::string(10, ' '));
            EXPECT_EQ(testsupport::readBytes(folder / "PROG.EXE"), vpk::patternBytes(4500, 2));
        }
        // A failed open must not leave an empty demo.vpk or anything else behind.
        if (c.archive.empty()) {
            EXPECT_TRUE(testsupport::namesIn(folder.path()).empty());
        }
    }
}

TEST(DevpkPiped, TranscriptLooksLikeTheScreen) {
    TempFolder folder;
    testsupport::writeFile(folder / "demo.vpk", demoArchive());
    // A pipe echoes nothing, so the name behind the prompt in the expected output is written by
    // devpk itself.
    const ProgramResult run = runDevpk(folder.path(), "demo.vpk\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out,
              "VPK-Archive Name:demo.vpk\n"
              "Extracting README.TXT(1500)        100 %\n"
              "Extracting PROG.EXE(4500)          100 %\n"
              "-= End of Archive =-\n");
    EXPECT_EQ(run.err, "");

    // An absolute name.
    const TempFolder elsewhere;
    // This input has no newline, so the name ends with the input. The entries land in the current
    // folder, not beside the archive.
    EXPECT_EQ(runDevpk(elsewhere.path(), folder / "demo.vpk").status, 0);
    EXPECT_EQ(testsupport::readBytes(elsewhere / "README.TXT"), vpk::patternBytes(1500, 1));
}

// Archives on the command line give the lines of the prompted run without the
// prompt, one archive after the other, into the current folder or into -C's.
TEST(DevpkOperands, SameLinesAsThePromptedRun) {
    const Bytes other = vpk::archiveBytes({{"OTHER.BIN", vpk::patternBytes(2500, 7)}});
    TempFolder prompted;
    testsupport::writeFile(prompted / "demo.vpk", demoArchive());
    testsupport::writeFile(prompted / "other.vpk", other);
    // Both runs unpack into the same folder, which then holds all three files and serves as the
    // reference for the contents compared below.
    const ProgramResult first = runDevpk(prompted.path(), "demo.vpk\n");
    const ProgramResult second = runDevpk(prompted.path(), "other.vpk\n");
    ASSERT_EQ(first.status, 0) << first.err;
    ASSERT_EQ(second.status, 0) << second.err;
    // Cuts the first line, prompt and name together, and keeps the rest to be joined into the
    // transcript expected of a run with both archives.
    const auto withoutPrompt = [](const std::string& transcript) {
        EXPECT_EQ(transcript.rfind("VPK-Archive Name:", 0), 0u) << transcript;
        return transcript.substr(transcript.find('\n') + 1);
    };
    const std::string lines = withoutPrompt(first.out) + withoutPrompt(second.out);
    // The extracted files: what is there besides the archives and the folders.
    const auto extractedIn = [](const std::string& folder) {
        std::set<std::string> names = testsupport::namesIn(folder);
        // Erasing a name that is not there does nothing, so one list serves the folder with the
        // archives as well as the target folder.
        for (const char* kept : {"demo.vpk", "other.vpk", "out", "link"}) {
            names.erase(kept);
        }
        return names;
    };
    const std::set<std::string> extracted = extractedIn(prompted.path());
    // Stops here if the reference is wrong; with an empty set the loop over the file names below
    // would compare nothing.
    ASSERT_EQ(extracted, (std::set<std::string>{"README.TXT", "PROG.EXE", "OTHER.BIN"}));

    struct Case {
        std::vector<std::string> args;
        std::string into;  // where the entries are expected, relative to the folder
    };
    // The folder option holds for the whole command line: in the third case demo.vpk stands before
    // it and still unpacks into out. The last case goes through a link, and the files are expected
    // in the folder it leads to.
    const std::vector<Case> cases = {
        {{"demo.vpk", "other.vpk"}, ""},
        {{"-C", "out", "demo.vpk", "other.vpk"}, "out"},
        {{"demo.vpk", "--directory=out/", "other.vpk"}, "out"},
        {{"-C", "link", "demo.vpk", "other.vpk"}, "out"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        TempFolder folder;
        testsupport::writeFile(folder / "demo.vpk", demoArchive());
        testsupport::writeFile(folder / "other.vpk", other);
        std::filesystem::create_directory(folder / "out");
        // The relative target is resolved from where the link lies, so it leads to this case's own
        // out folder.
        std::filesystem::create_directory_symlink("out", folder / "link");
        // The input is empty and 0 sets no size limit; a prompt would show up as a difference from
        // the expected lines.
        const ProgramResult run = runDevpk(folder.path(), "", 0, c.args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, lines);
        EXPECT_EQ(run.err, "");
        const std::string into = c.into.empty() ? folder.path() : folder / c.into;
        EXPECT_EQ(extractedIn(into), extracted);
        // With a target folder given, nothing may land in the current one as well.
        if (!c.into.empty()) {
            EXPECT_EQ(extractedIn(folder.path()), std::set<std::string>{});
        }
        for (const auto& name : extracted) {
            EXPECT_EQ(testsupport::readBytes(into + "/" + name),
                      testsupport::readBytes(prompted / name))
                << name;
        }
    }
}

// The command line of the real program, run in a folder holding demo.vpk,
// -d.vpk, C:x.vpk, a\\b.vpk, an empty read-only ro.vpk, the folders out and
// o:\\ut, and no standard input: status, first lines, and what exists
// afterwards.
TEST(DevpkCommandLine, EachLineGivesItsStatusAndMessage) {
    const std::string demoLine = "Extracting README.TXT(1500)        100 %";
    const std::set<std::string> demoFiles = {"README.TXT", "PROG.EXE"};
    const std::string fullDisk = "devpk: cannot write standard output: No space left on device";
    const std::string closed = "devpk: cannot write standard output: Bad file descriptor";
    const std::vector<testsupport::CommandLineCase> cases = {
        {"--bogus", ExitStatus::usage, "devpk: unrecognized option '--bogus'"},
        {"demo.vpk --bogus", ExitStatus::usage, "devpk: unrecognized option '--bogus'"},
        {"-x demo.vpk", ExitStatus::usage, "devpk: invalid option -- 'x'"},
        {"demo.vpk -C", ExitStatus::usage, "devpk: option requires an argument -- 'C'"},
        {"demo.vpk --directory", ExitStatus::usage,
         "devpk: option '--directory' requires an argument"},
        {"--help=1", ExitStatus::usage, "devpk: option '--help' doesn't allow an argument"},
        {"demo.vpk ''", ExitStatus::usage, "devpk: empty archive name"},
        {"-C '' demo.vpk", ExitStatus::usage, "devpk: empty folder name for -C"},
        {"-C nodir demo.vpk", ExitStatus::extractFailed,
         "devpk: cannot use folder nodir: path not found"},
        {"-C demo.vpk demo.vpk", ExitStatus::extractFailed,
         "devpk: cannot use folder demo.vpk: path not found"},
        {"demo.vpk \"$(printf 'caf\\342\\202\\254')\"", ExitStatus::extractFailed,
         "devpk: cannot open caf\xe2\x82\xac: invalid file name"},
        {"", ExitStatus::extractFailed, "devpk: no archive name given", "VPK-Archive Name:"},
        {"missing.vpk", ExitStatus::extractFailed, "", "File not found."},
        {"missing.vpk demo.vpk", ExitStatus::extractFailed, "", "File not found."},
        {"demo.vpk missing.vpk -- -d.vpk", ExitStatus::extractFailed, "", demoLine, demoFiles},
        {"demo.vpk >/dev/full", ExitStatus::extractFailed, fullDisk, "", demoFiles},
        {"demo.vpk >&-", ExitStatus::extractFailed, closed, "", demoFiles},
        {"-h >/dev/full", ExitStatus::extractFailed, fullDisk},
        {"demo.vpk", ExitStatus::extracted, "", demoLine, demoFiles},
        {"-- -d.vpk",
         ExitStatus::extracted,
         "",
         "Extracting D.BIN(1)                100 %",
         {"D.BIN"}},
        {"-Cout demo.vpk", ExitStatus::extracted, "", demoLine, {"out/README.TXT", "out/PROG.EXE"}},
        // Host paths, whatever they hold: no drive, and \\ is part of a name.
        {"C:x.vpk",
         ExitStatus::extracted,
         "",
         "Extracting C.BIN(1)                100 %",
         {"C.BIN"}},
        {"'a\\b.vpk'",
         ExitStatus::extracted,
         "",
         "Extracting B.BIN(1)                100 %",
         {"B.BIN"}},
        {"-C 'o:\\ut' demo.vpk",
         ExitStatus::extracted,
         "",
         demoLine,
         {"o:\\ut/README.TXT", "o:\\ut/PROG.EXE"}},
        // An empty archive that is read-only (even to root) is not deleted.
        {"ro.vpk", ExitStatus::extractFailed, "devpk: cannot delete ro.vpk: access denied"},
        {"-h", ExitStatus::extracted, "", "usage: devpk [-C DIR] [ARCHIVE]..."},
        {"demo.vpk --help", ExitStatus::extracted, "", "usage: devpk [-C DIR] [ARCHIVE]..."},
        {"--vers", ExitStatus::extracted, "", "devpk " VELOR_VERSION},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("devpk " + c.args);
        TempFolder folder;
        testsupport::writeFile(folder / "demo.vpk", demoArchive());
        testsupport::writeFile(folder / "-d.vpk", vpk::archiveBytes({{"D.BIN", {1}}}));
        testsupport::writeFile(folder / "C:x.vpk", vpk::archiveBytes({{"C.BIN", {1}}}));
        testsupport::writeFile(folder / "a\\b.vpk", vpk::archiveBytes({{"B.BIN", {1}}}));
        testsupport::writeFile(folder / "ro.vpk", "");
        ASSERT_EQ(chmod((folder / "ro.vpk").c_str(), 0444), 0);
        std::filesystem::create_directory(folder / "out");
        std::filesystem::create_directory(folder / "o:\\ut");
        testsupport::expectCommandLine(devpkPath(), "devpk", c, folder.path());
    }
}

// A reader that went away (`devpk ARCHIVE | head` once head has ended) is
// an output failure like a full disk: devpk does not die of SIGPIPE, it
// extracts every entry of every archive, says so once and ends with 1.
TEST(DevpkClosedPipe, ExtractsEverythingAndReportsTheFailureOnce) {
    struct Case {
        std::string command;  // shell words; DEVPK is replaced by the program
        std::set<std::string> created;
    };
    const std::set<std::string> both = {"README.TXT", "PROG.EXE", "OTHER.DAT"};
    const std::vector<Case> cases = {
        {"DEVPK demo.vpk", {"README.TXT", "PROG.EXE"}},
        {"DEVPK demo.vpk other.vpk", both},
        {"printf 'demo.vpk\\r' | DEVPK", {"README.TXT", "PROG.EXE"}},
        {"DEVPK -h", {}},
        {"DEVPK --version", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        TempFolder folder;
        testsupport::writeFile(folder / "demo.vpk", demoArchive());
        testsupport::writeFile(folder / "other.vpk",
                               vpk::archiveBytes({{"OTHER.DAT", vpk::patternBytes(70'000, 4)}}));
        std::string command = c.command;
        command.replace(command.find("DEVPK"), 5, testsupport::shellQuoted(devpkPath()));
        const testsupport::CommandRun run = testsupport::runIntoClosedPipe(folder.path(), command);
        EXPECT_EQ(run.status, exitCode(ExitStatus::extractFailed));
        EXPECT_EQ(run.err, "devpk: cannot write standard output: Broken pipe\n");
        std::set<std::string> expected = c.created;
        expected.insert({"demo.vpk", "other.vpk"});
        EXPECT_EQ(testsupport::treeOf(folder.path()), expected);
    }
}

// Entry names from outside can never reach past the folder they unpack into.
TEST(DevpkHostile, NoEntryWritesOutsideItsFolder) {
    // The explicit length 3 keeps the zero byte inside the name; a plain literal would end at "A".
    // The last two entries have an ordinary name and a size the data cannot fill: 4294967297 is
    // 2^32 + 1 and would shrink to 1 in 32 bits, exactly the one byte present.
    const std::vector<std::pair<std::string, std::string>> entries = {
        {"..", "1"},
        {"../x", "1"},
        {"a/b", "1"},
        {"C:X", "1"},
        {"\\x", "1"},
        {"..\\SENTINEL", "1"},
        {"/tmp/x", "1"},
        {std::string("A\0B", 3), "1"},
        {"\x1b]0;x\x07", "1"},
        {"OK.TXT", "99999999"},
        {"OK.TXT", "4294967297"},
    };
    for (const auto& [name, size] : entries) {
        SCOPED_TRACE(vpk::printableName(name) + " size " + size);
        TempFolder outer;
        // devpk runs one level down, so a name that climbs out with ".." ends up in outer, where
        // the listing and the sentinel's bytes would show it.
        const std::string inner = outer / "inner";
        std::filesystem::create_directory(inner);
        const Bytes sentinel = vpk::patternBytes(100, 42);
        testsupport::writeFile(outer / "SENTINEL", sentinel);
        Bytes bytes = vpk::headerBytes(name, size);
        // One data byte follows the header, so the entries of size 1 are complete and only their
        // names give cause for refusal.
        bytes.push_back('z');
        testsupport::writeFile(outer / "evil.vpk", bytes);

        const ProgramResult run = runDevpk(inner, "../evil.vpk\n");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err.rfind("devpk: ", 0), 0u) << run.err;
        // The escape character from an entry name must not reach the terminal raw, neither in the
        // progress lines nor in the report.
        EXPECT_EQ(run.out.find('\x1b'), std::string::npos);
        EXPECT_EQ(run.err.find('\x1b'), std::string::npos);
        EXPECT_EQ(testsupport::readBytes(outer / "SENTINEL"), sentinel);
        EXPECT_EQ(testsupport::namesIn(outer.path()),
                  (std::set<std::string>{"SENTINEL", "evil.vpk", "inner"}));
        // Refused entries leave nothing behind in their own folder either, not even an empty or
        // partial OK.TXT.
        EXPECT_TRUE(testsupport::namesIn(inner).empty());
    }
}

// An entry named like the archive itself (as typed, in another case, or by
// its alias) would empty the archive while it is read: devpk reports that
// entry and stops, the archive untouched and the entries before it out.
TEST(DevpkOwnName, AnEntryNamingTheArchiveStopsAndLeavesItIntact) {
    // The second case differs from the file on disk only in upper and lower case, and the third
    // names it by the short alias: six letters, "~1" and the extension.
    const struct {
        const char* archive;
        const char* typed;
        const char* entry;
    } cases[] = {
        {"PACKET.VPK", "PACKET.VPK", "PACKET.VPK"},
        {"packet.vpk", "packet.vpk", "PACKET.VPK"},
        {"verylongpacket.vpk", "verylongpacket.vpk", "VERYLO~1.VPK"},
    };
    const Bytes first = vpk::patternBytes(3000, 7);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        TempFolder folder;
        const Bytes archive = vpk::archiveBytes(
            {{"FIRST.BIN", first}, {c.entry, vpk::patternBytes(50, 8)}, {"LAST.BIN", {1}}});
        testsupport::writeFile(folder / c.archive, archive);
        const ProgramResult run = runDevpk(folder.path(), std::string(c.typed) + "\n");
        EXPECT_EQ(run.status, 1);
        // The report uses the name stored in the entry, not the one typed: packet.vpk is typed,
        // PACKET.VPK is reported.
        EXPECT_EQ(run.err, "devpk: cannot create " + std::string(c.entry) +
                               ": the file is open for reading\n");
        EXPECT_EQ(testsupport::readBytes(folder / c.archive), archive);
        EXPECT_EQ(testsupport::readBytes(folder / "FIRST.BIN"), first);
        // LAST.BIN is missing because the run ends at the refused entry, and no second file under
        // that entry's name appears beside the archive.
        EXPECT_EQ(testsupport::namesIn(folder.path()),
                  (std::set<std::string>{c.archive, "FIRST.BIN"}));
    }
}

// A file-size limit stands for a full disk: the write fails, the report names
// the file, the status is 1, and the file keeps what was written.
TEST(DevpkDiskFull, ReportsAndKeepsTheWrittenPart) {
    // 5000 bytes: blocks to 2000 and 4000, then single bytes. The percentage
    // stops at the last step whose bytes the disk took.
    struct Case {
        rlim_t limit;
        const char* shown;
    };
    // With 3000 the block to 2000 fits and the one to 4000 does not, which leaves 2000 of 5000, or
    // 40 %. With 4000 both blocks fit and the next byte fails. With 4500 another 500 single bytes
    // get through, which makes 90 %.
    const std::vector<Case> cases = {{3000, " 40 %"}, {4000, " 80 %"}, {4500, " 90 %"}};
    const Bytes data = vpk::patternBytes(5000, 4);
    for (const auto& c : cases) {
        SCOPED_TRACE("limit " + std::to_string(c.limit));
        TempFolder folder;
        testsupport::writeFile(folder / "big.vpk", vpk::archiveBytes({{"BIG.BIN", data}}));
        // The archive itself is larger than any of the limits; the test can write it because the
        // limit applies only to the child.
        const ProgramResult run = runDevpk(folder.path(), "big.vpk\n", c.limit);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "devpk: cannot write BIG.BIN: disk full\n");
        EXPECT_EQ(run.out,
                  std::string("VPK-Archive Name:big.vpk\nExtracting BIG.BIN(5000)          ") +
                      c.shown + "\n");
        // The file can hold more than the percentage says: at limit 3000 the display stops at 40
        // %, yet the first 1000 bytes of the failed block are kept too.
        EXPECT_EQ(testsupport::readBytes(folder / "BIG.BIN"),
                  Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(c.limit)));
    }
}

// The size of the file at `path`, or -1 when there is none.
long long fileSize(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : -1;
}

// An end signal in the middle of an entry ends devpk through the one end
// path: every file is closed (its buffered bytes written) before the process
// dies of the signal, so that the file in progress holds every
// 2000-byte block written and every block the progress showed, and the
// transcript ends with that entry's line. devpk is let run in short slices
// (SIGCONT, SIGSTOP) until it stands in the middle of an entry, so that the
// signal cannot come too late.
TEST(DevpkSignal, TheFileInProgressKeepsEveryBlockWritten) {
    constexpr std::size_t entryBytes = 16'000'000;  // 8,000 blocks' worth
    const std::vector<std::string> names = {"A.DAT", "B.DAT", "C.DAT"};
    std::vector<vpk::MemoryEntry> entries;
    for (std::size_t i = 0; i < names.size(); ++i) {
        entries.push_back(
            {names[i], vpk::patternBytes(entryBytes, static_cast<std::uint32_t>(i + 7))});
    }
    const TempFolder source;
    testsupport::writeFile(source / "big.vpk", vpk::archiveBytes(entries));
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal == SIGINT ? "SIGINT" : "SIGTERM");
        const TempFolder folder;
        const TempFolder outputs;
        const std::string outName = outputs / "out";
        const int outFd = open(outName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int nullFd = open("/dev/null", O_RDWR);
        const std::string archive = (source / "big.vpk").string();
        const pid_t child = fork();
        if (child == 0) {
            dup2(nullFd, STDIN_FILENO);
            dup2(outFd, STDOUT_FILENO);
            dup2(nullFd, STDERR_FILENO);
            if (chdir(folder.path().c_str()) != 0) {
                _exit(120);
            }
            raise(SIGSTOP);  // the test lets it go on in slices
            execl(devpkPath().c_str(), "devpk", archive.c_str(), static_cast<char*>(nullptr));
            _exit(121);
        }
        close(outFd);
        close(nullFd);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
        ASSERT_TRUE(WIFSTOPPED(status));
        // Slices until some entry's file is under way on disk and not yet whole.
        bool midEntry = false;
        for (int slice = 0; slice < 100'000 && !midEntry; ++slice) {
            kill(child, SIGCONT);
            usleep(50);
            kill(child, SIGSTOP);
            ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
            ASSERT_TRUE(WIFSTOPPED(status)) << "devpk ended before the signal";
            for (const std::string& name : names) {
                const long long size = fileSize(folder / name);
                midEntry = midEntry || (size > 0 && size < static_cast<long long>(entryBytes));
            }
        }
        ASSERT_TRUE(midEntry);
        kill(child, signal);
        kill(child, SIGCONT);
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "exited with " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), signal);

        // The transcript: a line per entry begun, the last one's percentage
        // the last drawn.
        std::istringstream transcript(testsupport::readFile(outName));
        std::vector<std::string> lines;
        for (std::string line; std::getline(transcript, line);) {
            lines.push_back(line);
        }
        ASSERT_FALSE(lines.empty());
        ASSERT_LE(lines.size(), names.size());
        const std::size_t inProgress = lines.size() - 1;
        for (std::size_t i = 0; i < names.size(); ++i) {
            const std::filesystem::path file = folder / names[i];
            if (i < inProgress) {
                EXPECT_EQ(lines[i],
                          "Extracting " + names[i] + "(16000000)" + std::string(8, ' ') + " 100 %");
                EXPECT_EQ(testsupport::readBytes(file), entries[i].data) << names[i];
            } else if (i > inProgress) {
                EXPECT_EQ(fileSize(file), -1) << names[i];
            }
        }
        const std::string& last = lines[inProgress];
        const std::string start = "Extracting " + names[inProgress] + "(16000000)";
        ASSERT_EQ(last.rfind(start, 0), 0u) << last;
        const Bytes kept = testsupport::readBytes(folder / names[inProgress]);
        const Bytes& data = entries[inProgress].data;
        ASSERT_LE(kept.size(), data.size());
        EXPECT_TRUE(std::equal(kept.begin(), kept.end(), data.begin()));
        if (kept.size() <= entryBytes - archive::blockBytes) {
            // Every block whole. A step reaches the console once the host has
            // taken its bytes, a buffer's worth at a time: the percentage
            // drawn last never runs ahead of the file and lags it by less
            // than a buffer and a block.
            EXPECT_EQ(kept.size() % archive::blockBytes, 0u) << kept.size();
            const std::size_t heldBack = archive::confirmBytes + archive::blockBytes;
            if (last.size() == start.size()) {
                EXPECT_LE(kept.size(), heldBack) << "no step drawn";
            } else {
                const std::size_t shown = std::stoul(last.substr(34));
                EXPECT_LE(shown, kept.size() * 100 / entryBytes) << last;
                EXPECT_GE(shown, (std::max(kept.size(), heldBack) - heldBack) * 100 / entryBytes)
                    << last << ", " << kept.size() << " bytes kept";
            }
        }
    }
}

}  // namespace
