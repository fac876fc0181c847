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
#include <string>
#include <thread>

#include "tests/support/archives.h"
#include "tests/support/files.h"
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
    // The installer ends before its folders go.
    void TearDown() override { killServer(); }
    // velins on drive C: of the work folder, its data in the work folder too.
    std::string velins() const {
        return "XDG_DATA_HOME=" + shellQuoted(work_.path()) + " " + VELINS_PROGRAM +
               " --drive C=" + shellQuoted(work_.path() / "c");
    }
    // velins in a detached 80 x 25 pane; its exit status goes to the pane and
    // to a file (the shell ignores SIGHUP so that it outlives a closed pane).
    void startVelins() {
        newSession(80, 25,
                   "trap '' HUP; " + programCommand(work_.path() / "src", velins(), statusFile()));
        ASSERT_TRUE(waitFor([&] { return screenHas("[AKZEPTIEREN]"); })) << capture();
    }
    fs::path statusFile() const { return work_.path() / "status"; }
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
        sendKeys("Enter");
        ASSERT_TRUE(waitFor([&] { return screenHas("Ist folgender"); })) << capture();
        click(9, 12);
        ASSERT_TRUE(waitFor([&] { return screenHas("[Install]"); })) << capture();
        click(22, 13);
        ASSERT_TRUE(
            waitFor([&] { return screenHas("% of Archiv complete"); }, std::chrono::seconds(60)))
            << capture();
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
        const int pid = programPid();
        ASSERT_GT(pid, 0);
        runForOutput(std::string("kill -") + row.signal + " " + std::to_string(pid));
        EXPECT_TRUE(waitFor([&] { return screenHas("exit=" + std::to_string(row.status)); }))
            << capture();
        EXPECT_EQ(flags(), "0 0 0 1") << "alternate screen, any-motion, SGR, cursor";
        expectPrefixesOnly();
        freshServer();
        fs::remove_all(work_.path() / "c" / "velor");
        fs::remove(statusFile());
    }
}

// The terminal itself goes away (the pane is killed): the installer gets
// SIGHUP, ends with 129 and keeps what it wrote.
TEST_F(InstallerInTmux, ClosedTerminalDuringUnpackingEndsWith129) {
    ASSERT_NO_FATAL_FAILURE(startUnpacking());
    const int pid = programPid();
    ASSERT_GT(pid, 0);
    killPane();
    EXPECT_TRUE(waitFor([&] { return readFile(statusFile()) == "129\n"; }))
        << "status file: " << readFile(statusFile());
    EXPECT_TRUE(waitFor([&] { return ::kill(pid, 0) != 0; })) << "velins still runs";
    expectPrefixesOnly();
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
