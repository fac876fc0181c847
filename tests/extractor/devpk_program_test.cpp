// Tests of the devpk program itself: in a real terminal (tmux), with the name
// piped in, against hostile archives, against an archive holding its own
// name, and on a full disk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/archive/scratch.h"
#include "tools/vpk.h"

namespace {

using archive_test::Bytes;
using archive_test::ScratchFolder;

std::string devpkPath() {
    return std::string(VELOR_BUILD_DIR) + "/devpk";
}

struct ProgramResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs devpk in `folder` with `input` on a pipe and output in files; a
// non-zero `fileSizeLimit` is set as the child's RLIMIT_FSIZE.
ProgramResult runDevpk(const std::string& folder, const std::string& input,
                       rlim_t fileSizeLimit = 0) {
    char outTemplate[] = "/tmp/devpk-out-XXXXXX";
    char errTemplate[] = "/tmp/devpk-err-XXXXXX";
    const int outFd = mkstemp(outTemplate);
    const int errFd = mkstemp(errTemplate);
    int pipeFds[2];
    EXPECT_EQ(pipe(pipeFds), 0);
    const pid_t child = fork();
    if (child == 0) {
        dup2(pipeFds[0], STDIN_FILENO);
        dup2(outFd, STDOUT_FILENO);
        dup2(errFd, STDERR_FILENO);
        close(pipeFds[1]);
        if (chdir(folder.c_str()) != 0) {
            _exit(120);
        }
        if (fileSizeLimit != 0) {
            const rlimit limit{fileSizeLimit, fileSizeLimit};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        execl(devpkPath().c_str(), "devpk", static_cast<char*>(nullptr));
        _exit(121);
    }
    close(pipeFds[0]);
    EXPECT_EQ(write(pipeFds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    close(pipeFds[1]);
    int status = 0;
    waitpid(child, &status, 0);
    ProgramResult result;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    close(outFd);
    close(errFd);
    result.out = archive_test::readText(outTemplate);
    result.err = archive_test::readText(errTemplate);
    unlink(outTemplate);
    unlink(errTemplate);
    return result;
}

std::string shellQuote(const std::string& text) {
    std::string out = "'";
    for (const char c : text) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

// A private tmux server with one 80 x 25 pane, killed at the end.
class TmuxPane {
public:
    explicit TmuxPane(const std::string& folder, const std::string& command)
        : socket_("velor-devpk-" + std::to_string(getpid()) + "-" + std::to_string(++count_)) {
        run("new-session -d -x 80 -y 25 -c " + shellQuote(folder) + " " + shellQuote(command));
    }
    ~TmuxPane() { run("kill-server"); }

    int run(const std::string& args) const {
        return std::system(
            ("tmux -f /dev/null -L " + socket_ + " " + args + " >/dev/null 2>&1").c_str());
    }
    std::vector<std::string> capture() const {
        std::vector<std::string> lines;
        FILE* pipe =
            popen(("tmux -L " + socket_ + " capture-pane -p -t 0 2>/dev/null").c_str(), "r");
        if (pipe == nullptr) {
            return lines;
        }
        std::string text;
        char buffer[4096];
        std::size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
            text.append(buffer, got);
        }
        pclose(pipe);
        std::istringstream stream(text);
        for (std::string line; std::getline(stream, line);) {
            lines.push_back(line);
        }
        return lines;
    }
    // Polls the pane until some line starts with `text`; false after the time-out.
    bool waitFor(const std::string& text, std::chrono::seconds timeout = std::chrono::seconds(30)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            for (const auto& line : capture()) {
                if (line.rfind(text, 0) == 0) {
                    return true;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

private:
    static inline int count_ = 0;
    std::string socket_;
};

bool haveTmux() {
    return std::system("command -v tmux >/dev/null 2>&1") == 0;
}

Bytes demoArchive() {
    return vpk::archiveBytes(
        {{"README.TXT", vpk::patternBytes(1500, 1)}, {"PROG.EXE", vpk::patternBytes(4500, 2)}});
}

// The three regular ends as the terminal shows them, line by line.
TEST(DevpkInTerminal, TheThreeEnds) {
    if (!haveTmux()) {
        GTEST_SKIP() << "tmux is not installed";
    }
    Bytes cut = vpk::archiveBytes({{"CUT.BIN", vpk::patternBytes(2600, 3)}}, false);
    cut.resize(cut.size() - 1000);
    struct Case {
        const char* what;
        Bytes archive;
        std::vector<std::string> screen;
    };
    const std::vector<Case> cases = {
        {"end of archive",
         demoArchive(),
         {"VPK-Archive Name:demo.vpk", "Extracting README.TXT(1500)        100 %",
          "Extracting PROG.EXE(4500)          100 %", "-= End of Archive =-", "status=0"}},
        {"cut short",
         cut,
         {"VPK-Archive Name:demo.vpk", "Extracting CUT.BIN(2600)           100 %",
          "-= End of Archive =-", "status=0"}},
        {"not found", {}, {"VPK-Archive Name:demo.vpk", "File not found.", "status=0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder folder;
        if (!c.archive.empty()) {
            archive_test::writeFile(folder / "demo.vpk", c.archive);
        }
        TmuxPane pane(folder.path(), shellQuote(devpkPath()) + "; echo status=$?; exec cat");
        ASSERT_TRUE(pane.waitFor("VPK-Archive Name:"));
        pane.run("send-keys -t 0 -l demo.vpk");
        pane.run("send-keys -t 0 Enter");
        ASSERT_TRUE(pane.waitFor("status="));
        std::vector<std::string> screen = pane.capture();
        while (!screen.empty() && screen.back().empty()) {
            screen.pop_back();
        }
        EXPECT_EQ(screen, c.screen);
        if (c.archive.size() == demoArchive().size()) {
            // Column by column: the number field from column 35 on.
            EXPECT_EQ(screen[1].substr(27, 8), std::string(8, ' '));
            EXPECT_EQ(screen[1].substr(34, 6), " 100 %");
            EXPECT_EQ(screen[2].substr(25, 10), std::string(10, ' '));
            EXPECT_EQ(archive_test::readFile(folder / "PROG.EXE"), vpk::patternBytes(4500, 2));
        }
        if (c.archive.empty()) {
            EXPECT_TRUE(archive_test::namesIn(folder.path()).empty());
        }
    }
}

TEST(DevpkPiped, TranscriptLooksLikeTheScreen) {
    ScratchFolder folder;
    archive_test::writeFile(folder / "demo.vpk", demoArchive());
    const ProgramResult run = runDevpk(folder.path(), "demo.vpk\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out,
              "VPK-Archive Name:demo.vpk\n"
              "Extracting README.TXT(1500)        100 %\n"
              "Extracting PROG.EXE(4500)          100 %\n"
              "-= End of Archive =-\n");
    EXPECT_EQ(run.err, "");

    // An absolute name, and the command line.
    const ScratchFolder elsewhere;
    EXPECT_EQ(runDevpk(elsewhere.path(), folder / "demo.vpk").status, 0);
    EXPECT_EQ(archive_test::readFile(elsewhere / "README.TXT"), vpk::patternBytes(1500, 1));
    EXPECT_EQ(std::system((devpkPath() + " --version >/dev/null").c_str()), 0);
    EXPECT_NE(std::system((devpkPath() + " x 2>/dev/null").c_str()), 0);
}

// Entry names from outside can never reach past the folder they unpack into.
TEST(DevpkHostile, NoEntryWritesOutsideItsFolder) {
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
        ScratchFolder outer;
        const std::string inner = outer / "inner";
        std::filesystem::create_directory(inner);
        const Bytes sentinel = vpk::patternBytes(100, 42);
        archive_test::writeFile(outer / "SENTINEL", sentinel);
        Bytes bytes = vpk::headerBytes(name, size);
        bytes.push_back('z');
        archive_test::writeFile(outer / "evil.vpk", bytes);

        const ProgramResult run = runDevpk(inner, "../evil.vpk\n");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err.rfind("devpk: ", 0), 0u) << run.err;
        EXPECT_EQ(run.out.find('\x1b'), std::string::npos);
        EXPECT_EQ(run.err.find('\x1b'), std::string::npos);
        EXPECT_EQ(archive_test::readFile(outer / "SENTINEL"), sentinel);
        EXPECT_EQ(archive_test::namesIn(outer.path()),
                  (std::set<std::string>{"SENTINEL", "evil.vpk", "inner"}));
        EXPECT_TRUE(archive_test::namesIn(inner).empty());
    }
}

// An entry named like the archive itself (as typed, in another case, or by
// its alias) would empty the archive while it is read: devpk reports that
// entry and stops, the archive untouched and the entries before it out.
TEST(DevpkOwnName, AnEntryNamingTheArchiveStopsAndLeavesItIntact) {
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
        ScratchFolder folder;
        const Bytes archive = vpk::archiveBytes(
            {{"FIRST.BIN", first}, {c.entry, vpk::patternBytes(50, 8)}, {"LAST.BIN", {1}}});
        archive_test::writeFile(folder / c.archive, archive);
        const ProgramResult run = runDevpk(folder.path(), std::string(c.typed) + "\n");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "devpk: cannot create " + std::string(c.entry) +
                               ": the file is open for reading\n");
        EXPECT_EQ(archive_test::readFile(folder / c.archive), archive);
        EXPECT_EQ(archive_test::readFile(folder / "FIRST.BIN"), first);
        EXPECT_EQ(archive_test::namesIn(folder.path()),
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
    const std::vector<Case> cases = {{3000, " 40 %"}, {4000, " 80 %"}, {4500, " 90 %"}};
    const Bytes data = vpk::patternBytes(5000, 4);
    for (const auto& c : cases) {
        SCOPED_TRACE("limit " + std::to_string(c.limit));
        ScratchFolder folder;
        archive_test::writeFile(folder / "big.vpk", vpk::archiveBytes({{"BIG.BIN", data}}));
        const ProgramResult run = runDevpk(folder.path(), "big.vpk\n", c.limit);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "devpk: cannot write BIG.BIN: disk full\n");
        EXPECT_EQ(run.out,
                  std::string("VPK-Archive Name:big.vpk\nExtracting BIG.BIN(5000)          ") +
                      c.shown + "\n");
        EXPECT_EQ(archive_test::readFile(folder / "BIG.BIN"),
                  Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(c.limit)));
    }
}

}  // namespace
