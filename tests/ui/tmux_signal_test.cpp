// The installer in a real terminal (tmux on a private server) under end
// signals and resizes: SIGHUP while a large packet is unpacked, a terminal
// that goes away, and a resize while a window zooms open. Polls with generous
// time-outs; skipped where tmux is missing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "tests/support/files.h"
#include "tests/support/shell.h"
#include "tests/support/temp_folder.h"
#include "tests/support/velins_run.h"

namespace {

using testsupport::runForOutput;
using testsupport::shellQuoted;
namespace fs = std::filesystem;
using testsupport::readFile;

// Many entries that are copied byte by byte (2001 bytes: one progress step
// per byte), so that the unpacking lasts seconds, however fast the host, and
// the signal always arrives in the middle of it.
constexpr std::size_t entryBytes = 2001;
constexpr int entryCount = 3000;

std::string entryData(int entry) {
    std::string data(entryBytes, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] =
            static_cast<char>((i * 7 + static_cast<std::size_t>(entry) * 13 + i / 251) & 0xFF);
    }
    return data;
}

bool waitFor(const std::function<bool()>& condition, int seconds = 30) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < until) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

class InstallerInTmux : public testing::Test {
protected:
    void SetUp() override {
        if (std::system("tmux -V >/dev/null 2>&1") != 0) {
            GTEST_SKIP() << "tmux is not installed";
        }
        socket_ = "velor-ui-" + std::to_string(::getpid()) + "-" +
                  testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(work_.path() / "src");
        fs::create_directories(work_.path() / "c");
    }
    void TearDown() override {
        if (!socket_.empty()) {
            tmux("kill-server");
        }
    }
    std::string tmux(const std::string& arguments) {
        return runForOutput("env -u TMUX LANG=C.UTF-8 tmux -u -L " + socket_ + " -f /dev/null " +
                            arguments + " 2>/dev/null");
    }
    // velins in a detached 80 x 25 pane; its exit status goes to the pane and
    // to a file (the shell ignores SIGHUP so that it outlives a closed pane).
    void startVelins() {
        const std::string command =
            "trap '' HUP; ulimit -c 0; cd " + shellQuoted((work_.path() / "src").string()) +
            " && env TERM=xterm-256color LANG=C.UTF-8 XDG_DATA_HOME=" +
            shellQuoted(work_.path().string()) + " " + VELINS_PROGRAM +
            " --drive C=" + shellQuoted((work_.path() / "c").string()) + "; s=$?; echo $s > " +
            shellQuoted(statusFile().string()) + "; echo exit=$s; sleep 600";
        tmux("new-session -d -s t -x 80 -y 25 " + shellQuoted(command));
        ASSERT_TRUE(waitFor([&] { return screenHas("[AKZEPTIEREN]"); })) << capture();
    }
    fs::path statusFile() const { return work_.path() / "status"; }
    std::string capture() { return tmux("capture-pane -p -t t"); }
    bool screenHas(const std::string& text) { return capture().find(text) != std::string::npos; }
    void click(int row, int column) {
        const std::string cell = std::to_string(column) + ";" + std::to_string(row);
        tmux("send-keys -t t -l " + shellQuoted("\x1b[<0;" + cell + "M\x1b[<0;" + cell + "m"));
    }
    std::string flags() {
        std::string text = tmux(
            "display -p -t t '#{alternate_on} #{mouse_any_flag} #{mouse_sgr_flag} "
            "#{cursor_flag}'");
        while (!text.empty() && text.back() == '\n') {
            text.pop_back();
        }
        return text;
    }
    int velinsPid() {
        const std::string shell = tmux("display -p -t t '#{pane_pid}'");
        return std::atoi(
            runForOutput("pgrep -P " + std::to_string(std::atoi(shell.c_str()))).c_str());
    }
    // From the terms screen to the unpacking of the kernel packet.
    void startUnpacking() {
        std::vector<testsupport::ArchiveEntry> entries;
        for (int i = 0; i < entryCount; ++i) {
            entries.push_back({"PART" + std::to_string(i) + ".BIN", entryData(i)});
        }
        testsupport::writeArchive(work_.path() / "src" / "VELINS.VPK", entries);
        ASSERT_NO_FATAL_FAILURE(startVelins());
        click(16, 12);
        ASSERT_TRUE(waitFor([&] { return screenHas("Geben Sie bitte"); })) << capture();
        tmux("send-keys -t t Enter");
        ASSERT_TRUE(waitFor([&] { return screenHas("Ist folgender"); })) << capture();
        click(9, 12);
        ASSERT_TRUE(waitFor([&] { return screenHas("[Install]"); })) << capture();
        click(22, 13);
        ASSERT_TRUE(waitFor([&] { return screenHas("% of Archiv complete"); }, 60)) << capture();
    }
    // Every unpacked file holds a prefix of its entry's data, and the
    // unpacking was cut short.
    void expectPrefixesOnly() {
        const fs::path target = work_.path() / "c" / "velor";
        std::size_t complete = 0;
        for (int i = 0; i < entryCount; ++i) {
            const fs::path file = target / ("PART" + std::to_string(i) + ".BIN");
            if (!fs::exists(file)) {
                continue;
            }
            const std::string bytes = readFile(file);
            const std::string data = entryData(i);
            EXPECT_LE(bytes.size(), data.size()) << file;
            EXPECT_TRUE(data.compare(0, bytes.size(), bytes) == 0) << file << " is no prefix";
            complete += bytes.size() == data.size() ? 1 : 0;
        }
        EXPECT_LT(complete, static_cast<std::size_t>(entryCount)) << "the signal came too late";
    }

    testsupport::TempFolder work_;
    std::string socket_;
};

// The end signals wait for the next device call: the file being written is
// flushed and closed, the terminal given back, the status 128 + signal.
TEST_F(InstallerInTmux, EndSignalDuringUnpackingEndsCleanly) {
    struct Row {
        const char* signal;
        int status;
    };
    for (const Row row : {Row{"HUP", 129}, Row{"TERM", 143}, Row{"INT", 130}}) {
        SCOPED_TRACE(row.signal);
        ASSERT_NO_FATAL_FAILURE(startUnpacking());
        const int pid = velinsPid();
        ASSERT_GT(pid, 0);
        runForOutput(std::string("kill -") + row.signal + " " + std::to_string(pid));
        EXPECT_TRUE(waitFor([&] { return screenHas("exit=" + std::to_string(row.status)); }))
            << capture();
        EXPECT_EQ(flags(), "0 0 0 1") << "alternate screen, any-motion, SGR, cursor";
        expectPrefixesOnly();
        tmux("kill-server");
        socket_ += "+";
        fs::remove_all(work_.path() / "c" / "velor");
        fs::remove(statusFile());
    }
}

// The terminal itself goes away (the pane is killed): the installer gets
// SIGHUP, ends with 129 and keeps what it wrote.
TEST_F(InstallerInTmux, ClosedTerminalDuringUnpackingEndsWith129) {
    ASSERT_NO_FATAL_FAILURE(startUnpacking());
    const int pid = velinsPid();
    ASSERT_GT(pid, 0);
    tmux("kill-pane -t t");
    EXPECT_TRUE(waitFor([&] { return readFile(statusFile()) == "129\n"; }))
        << "status file: " << readFile(statusFile());
    EXPECT_TRUE(waitFor([&] { return ::kill(pid, 0) != 0; })) << "velins still runs";
    expectPrefixesOnly();
}

// Resizes while the terms window zooms open and again while the directory
// dialog opens: the screen comes back whole and the run goes on.
TEST_F(InstallerInTmux, ResizeWhileAWindowOpens) {
    const std::string command = "cd " + shellQuoted((work_.path() / "src").string()) +
                                " && env TERM=xterm-256color LANG=C.UTF-8 XDG_DATA_HOME=" +
                                shellQuoted(work_.path().string()) + " " + VELINS_PROGRAM +
                                " --drive C=" + shellQuoted((work_.path() / "c").string()) +
                                "; echo exit=$?; sleep 600";
    tmux("new-session -d -s t -x 80 -y 25 " + shellQuoted(command));
    tmux("resize-window -t t -x 100 -y 30");
    tmux("resize-window -t t -x 60 -y 20");
    tmux("resize-window -t t -x 80 -y 25");
    ASSERT_TRUE(waitFor([&] {
        return screenHas("[AKZEPTIEREN]                        [ABLEHNEN]");
    })) << capture();
    click(16, 12);
    tmux("resize-window -t t -x 90 -y 27");
    tmux("resize-window -t t -x 80 -y 25");
    ASSERT_TRUE(waitFor([&] { return screenHas("Geben Sie bitte Laufwerk und Pfad ein !"); }))
        << capture();
    EXPECT_TRUE(waitFor([&] { return screenHas("C:\\velor"); })) << capture();
    EXPECT_FALSE(screenHas("Terminal too small"));
    tmux("send-keys -t t Escape");
    EXPECT_TRUE(waitFor([&] { return screenHas("exit=1"); })) << capture();
    EXPECT_EQ(flags(), "0 0 0 1");
}

}  // namespace
