// Two unattended velins runs at once into one target folder, each adding its
// own add-on packets: every registry record of both must be kept, and a run
// that had to wait for the other says so when its screen is over.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <set>
#include <string>

#include "tests/support/archives.h"
#include "tests/support/command_run.h"
#include "tests/support/files.h"
#include "tests/support/processes.h"
#include "tests/support/shell.h"
#include "tests/support/temp_folder.h"
#include "tests/support/text.h"

namespace {

namespace fs = std::filesystem;
using testsupport::crlfLines;
using testsupport::readFile;
using testsupport::shellQuoted;
using testsupport::writeFile;

// Checks the target folder's registry, vel.dat, under contention in two ways. The first test
// leaves the overlap to chance: it starts two real velins processes from one shell over several
// rounds and compares the registry and program lists with text built here from the same naming
// rule that made the add-ons. The second forces the wait: the test itself holds a flock on the
// target folder, forks velins, polls until it blocks, then either releases the lock or sends a
// signal. Both judge velins only from outside, by exit status, output, log and files on disk.
constexpr int packetsPerRun = 8;
constexpr int rounds = 5;
const std::string freeRecord = "\"\",\"\"";

// Add-ons P1.VPK ... P8.VPK for prefix P, each with two program files and a
// text file.
void writeAddOns(const fs::path& work, const std::string& prefix) {
    for (int i = 1; i <= packetsPerRun; ++i) {
        const std::string name = prefix + std::to_string(i);
        // Names carry the prefix, so A1x.exe and B1x.exe never collide in the shared target; the
        // registry is what both runs have to update.
        testsupport::writeArchive(work / (name + ".VPK"), {{name + "x.exe", std::string(700, 'x')},
                                                           {name + "y.vel", std::string(300, 'y')},
                                                           {name + ".txt", std::string(900, 't')}});
    }
}

// The program list an add-on of writeAddOns gets.
std::string expectedList(const std::string& name) {
    // Only the .exe and .vel files get a record, in archive order, with the name less its
    // extension as the key: A1 gives "A1x","A1x.exe" and then "A1y","A1y.vel". A1.txt is left out.
    std::string bytes =
        "\"" + name + "x\",\"" + name + "x.exe\"\r\n\"" + name + "y\",\"" + name + "y.vel\"\r\n";
    // The list has a fixed length of 40 records: 2 used and 38 free.
    for (int i = 0; i < 38; ++i) {
        bytes += freeRecord + "\r\n";
    }
    return bytes;
}

// What each run left behind. The statuses are shell values, so a run killed by a signal shows as
// 128 plus its number, 143 for SIGTERM.
struct Round {
    int statusA = -1;
    int statusB = -1;
    std::string outA, outB, errA, errB;
};

// Starts both runs from one shell so that they overlap, and waits for both.
Round runBoth(const fs::path& driveC, const fs::path& workA, const fs::path& workB,
              const fs::path& files) {
    const fs::path answers = files / "answers";
    // No target is given, so both runs take the default C:\velor, which makes them meet in one
    // folder.
    writeFile(answers, "packets = all\nkernel = no\n");
    // Each run gets its own subshell, because velins reads its packets from the current folder.
    // Output, errors and status go to files tagged A or B, so the two runs cannot mix them.
    const auto one = [&](const fs::path& work, const std::string& tag) {
        return "(cd " + shellQuoted(work) + " && " +
               shellQuoted(fs::path(VELOR_BUILD_DIR) / "velins") +
               " --drive C=" + shellQuoted(driveC) + " --unattended " + shellQuoted(answers) +
               " >" + shellQuoted(files / ("out" + tag)) + " 2>" +
               shellQuoted(files / ("err" + tag)) + " </dev/null; echo $? >" +
               shellQuoted(files / ("status" + tag)) + ")";
    };
    const std::string command = one(workA, "A") + " & " + one(workB, "B") + " & wait";
    // A plain wait returns 0 whatever the background jobs returned, so this checks only the shell.
    // The installers' own results come from the status files.
    EXPECT_EQ(testsupport::runCommand(command).status, 0);
    Round result;
    result.statusA = std::atoi(readFile(files / "statusA").c_str());
    result.statusB = std::atoi(readFile(files / "statusB").c_str());
    result.outA = readFile(files / "outA");
    result.outB = readFile(files / "outB");
    result.errA = readFile(files / "errA");
    result.errB = readFile(files / "errB");
    return result;
}

TEST(ConcurrentRuns, TwoInstallersIntoOneTargetKeepEveryRegistryRecord) {
    std::string keptPerRound;
    int waits = 0;
    for (int round = 1; round <= rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Fresh folders each round, so the registry starts out absent and records of an earlier
        // round cannot hide a loss.
        testsupport::TempFolder driveC;
        testsupport::TempFolder workA;
        testsupport::TempFolder workB;
        testsupport::TempFolder files;
        writeAddOns(workA.path(), "A");
        writeAddOns(workB.path(), "B");

        const Round run = runBoth(driveC.path(), workA.path(), workB.path(), files.path());
        EXPECT_EQ(run.statusA, 0) << run.outA << run.errA;
        EXPECT_EQ(run.statusB, 0) << run.outB << run.errB;
        EXPECT_EQ(run.errA + run.errB, "");

        const fs::path target = driveC.path() / "velor";
        std::set<std::string> expected;
        for (const std::string prefix : {"A", "B"}) {
            for (int i = 1; i <= packetsPerRun; ++i) {
                const std::string name = prefix + std::to_string(i);
                expected.insert("\"" + name + "\",\"" + name + ".hrp\"");
                EXPECT_EQ(readFile(target / (name + ".hrp")), expectedList(name)) << name;
            }
        }
        const std::vector<std::string> lines = crlfLines(readFile(target / "vel.dat"));
        // The 16 add-on records plus 4 free ones.
        EXPECT_EQ(lines.size(), 20u);
        std::set<std::string> kept;
        for (const std::string& line : lines) {
            if (expected.contains(line)) {
                // insert() reports false for a line already in the set, which catches a record
                // written twice.
                EXPECT_TRUE(kept.insert(line).second) << "entered twice: " << line;
            } else {
                // Any other line has to be a free record, so a torn or mixed line fails here.
                EXPECT_EQ(line, freeRecord);
            }
        }
        // kept holds only expected lines, so equal sizes mean that no record is missing.
        EXPECT_EQ(kept.size(), expected.size());
        keptPerRound += " " + std::to_string(kept.size());
        // Whether the two met at the registry (timing decides).
        const std::string notice = "velins: waited for another installer's registry update";
        // Counts a round once, whichever run waited. It is printed and not asserted, since a round
        // without a meeting is no failure.
        waits += (run.outA + run.outB).find(notice) != std::string::npos ? 1 : 0;
        // No replacement file is left behind.
        for (const auto& entry : fs::directory_iterator(target)) {
            EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
        }
    }
    std::cout << "[ records  ] kept of " << 2 * packetsPerRun << " per round:" << keptPerRound
              << "; a run waited for the other in " << waits << " of " << rounds << " rounds\n";
    RecordProperty("records kept per round", keptPerRound);
}

// A run that finds the registry locked waits, and says so once its screen
// is over; an end signal during the wait ends the run without the update,
// which its closing lines count as a file not written.
TEST(ConcurrentRuns, ARunThatWaitedSaysSoInItsClosingLinesAndItsLog) {
    struct Case {
        const char* name;
        int signal;  // sent during the wait; 0: the lock is given back
    };
    for (const Case c :
         {Case{"the lock given back", 0}, Case{"SIGTERM during the wait", SIGTERM}}) {
        SCOPED_TRACE(c.name);
        testsupport::TempFolder driveC;
        testsupport::TempFolder work;
        testsupport::TempFolder files;
        testsupport::writeArchive(work.path() / "EDITOR.VPK", {{"edit.exe", "edit"}});
        const fs::path target = driveC.path() / "velor";
        // The folder has to exist before velins starts, so that there is something to lock.
        fs::create_directories(target);
        writeFile(files.path() / "answers", "packets = all\nkernel = no\n");
        const fs::path log = files.path() / "log";

        // Another installer's update in progress: its lock on the target.
        const int folder = open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(folder, 0);
        // A flock belongs to the open file description, which the forked child shares. O_CLOEXEC
        // drops the child's copy at exec; otherwise velins would keep the lock alive itself and
        // close(folder) below would not release it.
        ASSERT_EQ(flock(folder, LOCK_EX), 0);
        const pid_t child = fork();
        if (child == 0) {
            setenv("VELINS_LOG", log.c_str(), 1);
            if (chdir(work.path().c_str()) != 0 ||
                !std::freopen((files.path() / "out").c_str(), "w", stdout) ||
                !std::freopen((files.path() / "err").c_str(), "w", stderr) ||
                !std::freopen("/dev/null", "r", stdin)) {
                // _exit leaves without the parent's cleanup: a normal return would run the copied
                // TempFolder destructors and the rest of the tests in the child. 120 marks a
                // failed setup, 121 a failed exec.
                _exit(120);
            }
            const std::string velins = (fs::path(VELOR_BUILD_DIR) / "velins").string();
            const std::string drive = "C=" + driveC.path().string();
            execl(velins.c_str(), "velins", "--drive", drive.c_str(), "--unattended",
                  (files.path() / "answers").c_str(), static_cast<char*>(nullptr));
            _exit(121);
        }
        ASSERT_GT(child, 0);
        bool seen = false;
        // Polls for at least 10 seconds before giving up. The child is not reaped until waitpid,
        // so its pid stays valid for the polling and for kill even if it ends early.
        for (int i = 0; i < 10'000 && !seen; ++i) {
            seen = testsupport::waitingForALock(child);
            if (!seen) {
                usleep(1000);  // for the other process, not for a clock
            }
        }
        EXPECT_TRUE(seen) << "velins never waited";
        EXPECT_EQ(readFile(files.path() / "out"), "") << "nothing is said while the screen runs";
        if (c.signal != 0) {
            kill(child, c.signal);
        } else {
            // Closing the last descriptor gives back the lock, and velins can go on.
            close(folder);
        }
        int status = 0;
        waitpid(child, &status, 0);
        // The run ended without the lock: the registry is as the lock's
        // holder left it (none yet).
        const bool velDatMade = fs::exists(target / "vel.dat");
        if (c.signal != 0) {
            // Released only after the child has ended and vel.dat was looked for, so the run never
            // had a chance to get the lock.
            close(folder);
        }

        const std::string notice =
            "velins: waited for another installer's registry update in C:\\velor\n";
        const std::string out = readFile(files.path() / "out");
        const std::string logged = readFile(log);
        const std::size_t at = logged.find(notice);
        // Found once, and not again from the next character on.
        EXPECT_TRUE(at != std::string::npos && logged.find(notice, at + 1) == std::string::npos)
            << "said once: " << logged;
        if (c.signal == 0) {
            ASSERT_TRUE(WIFEXITED(status)) << status;
            EXPECT_EQ(WEXITSTATUS(status), 0) << readFile(files.path() / "err");
            EXPECT_EQ(out,
                      "EDITOR.VPK: installed, 1 file\n"
                      "velins: installed 1 packet into C:\\velor (" +
                          target.string() + "); autostart no\n" + notice);
            // The first record is 23 bytes long: 8 for the quoted key, 1 comma, 12 for the quoted
            // file name and 2 for the line end.
            EXPECT_EQ(readFile(target / "vel.dat").substr(0, 23), "\"EDITOR\",\"EDITOR.hrp\"\r\n");
        } else {
            // The process has to die of the signal itself; an ordinary exit with some status does
            // not pass.
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
            EXPECT_FALSE(velDatMade) << "vel.dat was written under another's lock";
            // The packet's own file was written before the wait, so VEL.DAT is the only one
            // counted. The notice still comes last.
            EXPECT_TRUE(out.find("velins: ended by SIGTERM during the installation into "
                                 "C:\\velor, which is incomplete: 1 file could not be written "
                                 "(C:\\VELOR\\VEL.DAT)") != std::string::npos &&
                        out.ends_with(notice))
                << out;
            EXPECT_NE(logged.find("skipped lock C:\\velor: lock violation"), std::string::npos)
                << logged;
            EXPECT_NE(logged.find("skipped update C:\\velor\\vel.dat: the wait for the "
                                  "registry lock was interrupted"),
                      std::string::npos)
                << logged;
        }
    }
}

}  // namespace
