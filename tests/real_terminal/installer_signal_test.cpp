// The installer in a real terminal (tmux on a private server) under end
// signals and resizes: SIGHUP while a large packet is unpacked, a terminal
// that goes away, and a resize while a window zooms open. Polls with generous
// time-outs, and holds the installer stopped in the middle of the unpacking
// while the signal is sent; skipped where tmux is missing.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/support/archives.h"
#include "tests/support/files.h"
#include "tests/support/processes.h"
#include "tests/support/shell.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tmux.h"

namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::runForOutput;
using testsupport::shellQuoted;
using testsupport::waitFor;

// Many small entries, each created, drawn in its box and closed on its own,
// so that the unpacking lasts seconds, however fast the host, and the signal
// always arrives in the middle of it.
constexpr std::size_t entryBytes = 150;
constexpr int entryCount = 60'000;

std::string entryData(int entry) {
    std::string data(entryBytes, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] =
            static_cast<char>((i * 7 + static_cast<std::size_t>(entry) * 13 + i / 251) & 0xFF);
    }
    return data;
}

class InstallerInTmux : public testing::Test, protected testsupport::TmuxSession {
protected:
    InstallerInTmux() : TmuxSession("ui") {}
    void SetUp() override {
        if (!testsupport::haveTmux()) {
            GTEST_SKIP() << "tmux is not installed";
        }
        fs::create_directories(work_.path() / "src");
        fs::create_directories(work_.path() / "c");
    }
    // The installer ends before its folders go; one the test left stopped
    // is let go on to its end.
    void TearDown() override {
        killServer();
        continueVelins();
    }
    // velins on drive C: of the work folder, its data in the work folder too.
    std::string velins() const {
        return "XDG_DATA_HOME=" + shellQuoted(work_.path()) + " " + VELINS_PROGRAM +
               " --drive C=" + shellQuoted(work_.path() / "c");
    }
    // velins in a detached 80 x 25 pane; how it ended goes to the pane and
    // to a file (report_end outlives a closed pane). `shellFirst` runs before
    // (`trap '' HUP;` starts velins with SIGHUP ignored, as nohup does).
    void startVelins(const std::string& shellFirst = "") {
        newSession(80, 25,
                   shellFirst + programCommand(work_.path() / "src", velins(), statusFile()));
        ASSERT_TRUE(waitFor([&] { return screenHas("[AKZEPTIEREN]"); })) << capture();
    }
    fs::path statusFile() const { return work_.path() / "status"; }
    // From the terms screen to the unpacking of the kernel packet, where
    // velins is left stopped (SIGSTOP): from the click on [Install] on it
    // runs in slices of a millisecond until the first entry's file is there
    // and the middle one's is not. A signal sent now comes in the middle of
    // the unpacking, however fast the unpacking and however slow the test's
    // own steps on a loaded machine.
    void startUnpacking(const std::string& shellFirst = "") {
        std::vector<testsupport::ArchiveEntry> entries;
        for (int i = 0; i < entryCount; ++i) {
            entries.push_back({"PART" + std::to_string(i) + ".BIN", entryData(i)});
        }
        testsupport::writeArchive(work_.path() / "src" / "VELINS.VPK", entries);
        ASSERT_NO_FATAL_FAILURE(startVelins(shellFirst));
        click(16, 12);
        ASSERT_TRUE(waitFor([&] { return screenHas("Geben Sie bitte"); })) << capture();
        sendKeys("Enter");
        ASSERT_TRUE(waitFor([&] { return screenHas("Ist folgender"); })) << capture();
        click(9, 12);
        ASSERT_TRUE(waitFor([&] { return screenHas("[Install]"); })) << capture();
        pid_ = programPid();
        ASSERT_GT(pid_, 0);
        click(22, 13);
        const fs::path target = work_.path() / "c" / "velor";
        const fs::path first = target / "PART0.BIN";
        const fs::path middle = target / ("PART" + std::to_string(entryCount / 2) + ".BIN");
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            ASSERT_TRUE(testsupport::stopProcess(pid_)) << "velins ended\n" << capture();
            ASSERT_FALSE(fs::exists(middle)) << "half the packet was unpacked within one slice";
            if (fs::exists(first)) {
                return;
            }
            ASSERT_LT(std::chrono::steady_clock::now(), until) << capture();
            continueVelins();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the slice
        }
    }
    // Lets a velins stopped by startUnpacking go on.
    void continueVelins() {
        if (pid_ > 0) {
            ::kill(pid_, SIGCONT);
        }
    }
    // Ready for the next row: a new server, no target folder, no status.
    void nextRow() {
        freshServer();
        pid_ = 0;
        fs::remove_all(work_.path() / "c" / "velor");
        fs::remove(statusFile());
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
    pid_t pid_ = 0;  // velins, once startUnpacking found it
};

// The end signals wait for the next device call: the file being written is
// flushed and closed, the terminal given back, and the process dies of the
// signal.
TEST_F(InstallerInTmux, EndSignalDuringUnpackingEndsCleanly) {
    for (const char* signal : {"HUP", "TERM", "INT"}) {
        SCOPED_TRACE(signal);
        ASSERT_NO_FATAL_FAILURE(startUnpacking());
        runForOutput(std::string("kill -") + signal + " " + std::to_string(pid_));
        continueVelins();
        EXPECT_TRUE(waitFor([&] { return screenHas(std::string("signal=") + signal); }))
            << capture();
        EXPECT_EQ(flags(), "0 0 0 1") << "alternate screen, any-motion, SGR, cursor";
        expectPrefixesOnly();
        nextRow();
    }
}

// The terminal itself goes away (the pane is killed): the installer gets
// SIGHUP, keeps what it wrote and dies of SIGHUP. Started with SIGHUP
// ignored (as under nohup) it finds the terminal gone at its next read or
// write, ends the same way and exits with 129, as it cannot die of a signal
// it was told to ignore.
TEST_F(InstallerInTmux, ClosedTerminalDuringUnpackingEndsAsSighup) {
    struct Row {
        const char* shellFirst;
        const char* end;
    };
    for (const Row row : {Row{"", "signal=HUP\n"}, Row{"trap '' HUP; ", "exit=129\n"}}) {
        SCOPED_TRACE(row.end);
        ASSERT_NO_FATAL_FAILURE(startUnpacking(row.shellFirst));
        killPane();
        continueVelins();
        EXPECT_TRUE(waitFor([&] { return readFile(statusFile()) == row.end; }))
            << "status file: " << readFile(statusFile());
        EXPECT_TRUE(waitFor([&] { return ::kill(pid_, 0) != 0; })) << "velins still runs";
        expectPrefixesOnly();
        nextRow();
    }
}

// Resizes while the terms window zooms open and again while the directory
// dialog opens: the screen comes back whole and the run goes on.
TEST_F(InstallerInTmux, ResizeWhileAWindowOpens) {
    newSession(80, 25, programCommand(work_.path() / "src", velins()));
    resize(100, 30);
    resize(60, 20);
    resize(80, 25);
    ASSERT_TRUE(waitFor([&] {
        return screenHas("[AKZEPTIEREN]                        [ABLEHNEN]");
    })) << capture();
    click(16, 12);
    resize(90, 27);
    resize(80, 25);
    ASSERT_TRUE(waitFor([&] { return screenHas("Geben Sie bitte Laufwerk und Pfad ein !"); }))
        << capture();
    EXPECT_TRUE(waitFor([&] { return screenHas("C:\\velor"); })) << capture();
    EXPECT_FALSE(screenHas("Terminal too small"));
    sendKeys("Escape");
    EXPECT_TRUE(waitFor([&] { return screenHas("exit=1"); })) << capture();
    EXPECT_EQ(flags(), "0 0 0 1");
}

}  // namespace
