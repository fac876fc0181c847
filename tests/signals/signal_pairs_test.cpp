// Two end signals microseconds apart while a program unpacks (SIGTERM twice,
// SIGINT then SIGTERM), many times over, in an unattended velins run and in
// devpk: the second waits for the end path of the first, so that every run
// keeps every block written, prints its summary so far, leaves no
// replacement file behind and dies of the first signal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/archives.h"
#include "tests/support/files.h"
#include "tests/support/processes.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::TempFolder;

// Runs per pair of signals and program.
constexpr int runsPerPair = 50;
// The programs write their entries in blocks of this many bytes; a file the
// end path closed holds a whole number of them, a file cut when the process
// left without it ends where the host last got a buffer's worth (64 KiB).
constexpr std::size_t blockBytes = 2000;
constexpr std::size_t entryBytes = 8'000'000;
const std::vector<std::string> entryNames = {"ONE.BIN", "TWO.BIN", "THREE.BIN"};

std::string entryData(std::size_t entry) {
    std::string data(entryBytes, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<char>((i * 7 + entry * 13 + i / 251) & 0xFF);
    }
    return data;
}

struct SignalPair {
    int first;
    int second;
    const char* name;
};
constexpr SignalPair pairs[] = {{SIGTERM, SIGTERM, "SIGTERM, SIGTERM"},
                                {SIGINT, SIGTERM, "SIGINT, SIGTERM"}};

// What one run left.
struct Outcome {
    int waitStatus = 0;
    std::string out;
};

// Starts `argv` in `folder` with standard output into `outFile`, waits until
// `watched` holds bytes (the unpacking is under way), sends the pair and
// waits for the end.
Outcome runAndSignal(const std::vector<std::string>& argv, const fs::path& folder,
                     const fs::path& outFile, const fs::path& watched, const SignalPair& pair) {
    const pid_t child = testsupport::startChild(argv[0], argv, folder, outFile);
    Outcome outcome;
    if (child < 0) {
        ADD_FAILURE() << "cannot fork";
        return outcome;
    }
    std::error_code error;
    for (int i = 0; i < 20'000; ++i) {
        if (fs::file_size(watched, error) > 0 && !error) {
            break;
        }
        usleep(500);  // for the other process, not for a clock
    }
    kill(child, pair.first);
    kill(child, pair.second);
    waitpid(child, &outcome.waitStatus, 0);
    outcome.out = readFile(outFile);
    return outcome;
}

// The checks every run gets: death by the first signal; every entry's file a
// prefix of its data made of whole blocks; no replacement file anywhere
// below `written`. Counts the runs whose unpacking was cut short.
void expectCleanEnd(const Outcome& outcome, const SignalPair& pair, const fs::path& written,
                    const std::vector<std::string>& data, int& cutShort) {
    EXPECT_TRUE(WIFSIGNALED(outcome.waitStatus) && WTERMSIG(outcome.waitStatus) == pair.first)
        << "wait status " << outcome.waitStatus;
    bool allWhole = true;
    for (std::size_t i = 0; i < entryNames.size(); ++i) {
        const fs::path file = written / entryNames[i];
        if (!fs::exists(file)) {
            allWhole = false;
            continue;
        }
        const std::string bytes = readFile(file);
        allWhole = allWhole && bytes.size() == entryBytes;
        EXPECT_TRUE(bytes.size() == entryBytes || bytes.size() % blockBytes == 0)
            << entryNames[i] << " cut at " << bytes.size() << " bytes";
        EXPECT_EQ(data[i].compare(0, bytes.size(), bytes), 0) << entryNames[i] << " is no prefix";
    }
    cutShort += allWhole ? 0 : 1;
    for (const auto& entry : fs::recursive_directory_iterator(written.parent_path())) {
        EXPECT_NE(entry.path().extension(), ".$$$") << entry.path();
    }
}

class SignalPairs : public testing::Test {
protected:
    static void SetUpTestSuite() {
        archive_ = new TempFolder;
        data_ = new std::vector<std::string>;
        std::vector<testsupport::ArchiveEntry> entries;
        for (std::size_t i = 0; i < entryNames.size(); ++i) {
            data_->push_back(entryData(i));
            entries.push_back({entryNames[i], data_->back()});
        }
        testsupport::writeKernelAndAddOns(archive_->path());
        testsupport::writeArchive(archive_->path() / "BIG.VPK", entries);
        testsupport::writeFile(archive_->path() / "answers", "packets = big.vpk\n");
    }
    static void TearDownTestSuite() {
        delete archive_;
        delete data_;
    }
    static TempFolder* archive_;  // BIG.VPK beside the kernel and add-ons, and the answers
    static std::vector<std::string>* data_;
};
TempFolder* SignalPairs::archive_ = nullptr;
std::vector<std::string>* SignalPairs::data_ = nullptr;

TEST_F(SignalPairs, TheHeadlessInstallerEndsCleanlyEveryTime) {
    const std::string velins = std::string(VELOR_BUILD_DIR) + "/velins";
    for (const SignalPair& pair : pairs) {
        SCOPED_TRACE(pair.name);
        int cutShort = 0;
        for (int run = 0; run < runsPerPair && !HasFailure(); ++run) {
            SCOPED_TRACE("run " + std::to_string(run));
            const TempFolder driveC;
            const TempFolder outputs;
            const Outcome outcome = runAndSignal(
                {velins, "--drive", "C=" + driveC.path().string(), "--unattended",
                 (archive_->path() / "answers").string()},
                archive_->path(), outputs / "out", driveC / "velor" / entryNames[0], pair);
            const std::string said = std::string("velins: ended by ") +
                                     (pair.first == SIGINT ? "SIGINT" : "SIGTERM") +
                                     " during the installation into C:\\velor, which is incomplete";
            EXPECT_NE(outcome.out.find(said), std::string::npos) << outcome.out;
            expectCleanEnd(outcome, pair, driveC / "velor", *data_, cutShort);
        }
        EXPECT_GT(cutShort, 0) << "the signals always came too late";
    }
}

TEST_F(SignalPairs, DevpkEndsCleanlyEveryTime) {
    const std::string devpk = std::string(VELOR_BUILD_DIR) + "/devpk";
    for (const SignalPair& pair : pairs) {
        SCOPED_TRACE(pair.name);
        int cutShort = 0;
        for (int run = 0; run < runsPerPair && !HasFailure(); ++run) {
            SCOPED_TRACE("run " + std::to_string(run));
            const TempFolder work;
            const TempFolder outputs;
            fs::create_directories(work / "into");
            const Outcome outcome =
                runAndSignal({devpk, "-C", "into", (archive_->path() / "BIG.VPK").string()},
                             work.path(), outputs / "out", work / "into" / entryNames[0], pair);
            // The transcript so far: the line of the entry in progress is sent whole.
            const std::size_t lastLine = outcome.out.rfind('\n', outcome.out.size() - 2);
            const std::string last =
                outcome.out.substr(lastLine == std::string::npos ? 0 : lastLine + 1);
            EXPECT_TRUE(last.rfind("Extracting ", 0) == 0 && last.ends_with("\n")) << outcome.out;
            expectCleanEnd(outcome, pair, work / "into", *data_, cutShort);
        }
        EXPECT_GT(cutShort, 0) << "the signals always came too late";
    }
}

}  // namespace
