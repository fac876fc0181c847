// Fault sweeps: every file-service operation of a whole headless installation
// and of a whole devpk run is failed in turn (access denied and disk full,
// once and from then on), and each run is judged by what it showed, how it
// ended, what it left on disk and the exit status it would give the host.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <thread>

#include "tests/faults/fault_fixture.h"
#include "tests/support/archives.h"
#include "tests/support/files.h"
#include "tests/support/temp_folder.h"
#include "tests/support/text.h"
#include "velins/exit_status.h"

namespace {

namespace fs = std::filesystem;
using platform::DosError;
using platform::FaultPlan;
using testsupport::crlfLines;
using testsupport::Listing;

struct ErrorMode {
    const char* name;
    DosError error;
    bool persistent;
};
constexpr ErrorMode errorModes[] = {
    {"accessDenied once", DosError::accessDenied, false},
    {"accessDenied persistent", DosError::accessDenied, true},
    {"diskFull once", DosError::diskFull, false},
    {"diskFull persistent", DosError::diskFull, true},
};

const std::string freeRecord = "\"\",\"\"";

// A registry file (vel.dat, a .hrp list) is replaced whole at every update,
// so a failed update leaves an earlier state, never a cut one: empty (as the
// byte-access open leaves a new file), or as many whole lines as the
// complete file, its records those of the complete file in their order,
// some possibly free (entries that failed).
bool isWholeRegistryState(const std::string& bytes, const std::string& complete) {
    if (bytes.empty()) {
        return true;
    }
    std::string partial;
    std::string completePartial;
    const std::vector<std::string> lines = crlfLines(bytes, partial);
    const std::vector<std::string> completeLines = crlfLines(complete, completePartial);
    if (!partial.empty() || lines.size() != completeLines.size()) {
        return false;
    }
    std::size_t next = 0;
    for (const std::string& line : lines) {
        if (line == freeRecord) {
            continue;
        }
        while (next < completeLines.size() && completeLines[next] != line) {
            ++next;
        }
        if (next == completeLines.size()) {
            return false;
        }
        ++next;
    }
    return true;
}

bool isRegistryFile(const std::string& name) {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower.ends_with("vel.dat") || lower.ends_with(".hrp");
}

// Why drive C after a faulted run is not acceptable ("" when it is): outside
// the target folder and C:\autoexec.bat nothing changed; inside, every file is
// untouched, complete or cut short (a beginning of its complete content),
// except the registry files, which are never cut.
std::string judgeDrive(const Listing& before, const Listing& complete, const Listing& after,
                       const std::string& targetFolder) {
    std::string problems;
    for (const auto& [name, bytes] : before) {
        if (!after.contains(name)) {
            problems += " removed " + name + ";";
        }
    }
    for (const auto& [name, bytes] : after) {
        const auto old = before.find(name);
        if (old != before.end() && old->second == bytes) {
            continue;
        }
        const bool inTarget = name == targetFolder || name.starts_with(targetFolder + "/");
        if (!inTarget && name != "autoexec.bat") {
            problems += " changed outside the target: " + name + ";";
            continue;
        }
        const auto full = complete.find(name);
        if (full == complete.end()) {
            problems += " unexpected " + name + ";";
        } else if (isRegistryFile(name)) {
            if (!isWholeRegistryState(bytes, full->second)) {
                problems += " " + name + " is not a whole state of the registry file;";
            }
        } else if (!full->second.starts_with(bytes)) {
            problems += " " + name + " is neither untouched, complete nor cut short;";
        }
    }
    return problems;
}

std::string judgeRun(const faulttest::InstallResult& run) {
    if (!run.failure.empty()) {
        return " " + run.failure + "; stderr: " + run.err;
    }
    std::string problems;
    if (run.status != 0) {
        problems += " status " + std::to_string(run.status) + ";";
    }
    if (!run.scriptDone) {
        problems += " screens not all reached;";
    }
    if (run.openFiles != 0) {
        problems += " " + std::to_string(run.openFiles) + " files left open;";
    }
    if (run.messageSeen) {
        problems += " the invalid-directory message was shown;";
    }
    if (!run.err.empty()) {
        problems += " stderr: " + run.err;
    }
    return problems;
}

// What the run told the host: never installed when the drive lacks part of
// the installation. A run whose drive ends up whole may still say that it
// could not write a file, when a later step wrote that file again (step 3's
// vel.dat, rewritten by the registry) or a search failed that might have
// found more: the host is then told too much, never too little.
std::string judgeStatus(const faulttest::InstallResult& run, const Listing& complete,
                        const Listing& after) {
    const int installed = velins::exitCode(velins::ExitStatus::installed);
    const int incomplete = velins::exitCode(velins::ExitStatus::installedIncomplete);
    if (!run.failure.empty()) {
        return "";
    }
    const bool whole = after == complete;
    if (run.hostStatus == incomplete || (whole && run.hostStatus == installed)) {
        return "";
    }
    std::string differences;
    for (const auto& [name, bytes] : complete) {
        const auto found = after.find(name);
        differences += found == after.end()     ? " " + name + " missing"
                       : found->second != bytes ? " " + name + " differs"
                                                : "";
    }
    return " velins would end with status " + std::to_string(run.hostStatus) + ";" + differences;
}

// The injection points of a sweep: every operation when there are few, else
// a fixed stride plus the first operations, which hold the opens of the
// first files.
std::vector<std::uint64_t> sweepPoints(std::uint64_t operations, std::uint64_t budget) {
    std::vector<std::uint64_t> points;
    const std::uint64_t stride = std::max<std::uint64_t>(1, (operations + budget - 1) / budget);
    for (std::uint64_t n = 1; n <= operations; ++n) {
        if (stride == 1 || n % stride == 1 || n <= 64) {
            points.push_back(n);
        }
    }
    return points;
}

class InstallSweep : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path work = templ() / "work";
        fs::create_directories(work);
        fs::create_directories(templ() / "c");
        testsupport::writeFile(work / "VELINS.VPK",
                               testsupport::archiveBytes({{"velor.exe", std::string(20, 'V')},
                                                          {"velor.hlp", std::string(2003, 'h')}},
                                                         true));
        testsupport::writeFile(
            work / "EDITOR.VPK",
            testsupport::archiveBytes({{"edit.exe", std::string(30, 'E')}, {"tools.vel", "tools"}},
                                      false));
        testsupport::writeFile(templ() / "c" / "autoexec.bat", "@echo off\r\nPATH C:\\DOS\r\n");
        testsupport::writeFile(templ() / "c" / "config.sys", "FILES=30\r\n");
    }
    fs::path templ() const { return root_.path() / "template"; }

    // A fresh copy of the template for one run.
    fs::path copyFor(const std::string& name) const {
        const fs::path copy = root_.path() / name;
        fs::copy(templ(), copy, fs::copy_options::recursive);
        return copy;
    }
    static platform::DriveTable drivesFor(const fs::path& copy) {
        platform::DriveTable drives;
        drives.map('C', (copy / "c").string());
        return drives;
    }
    testsupport::TempFolder root_;
};

// The EDITOR add-on is the first row of the list (row 8); the kernel is preselected.
const std::string script = faulttest::installScript("", 8, true);

TEST_F(InstallSweep, EveryFailurePointIsSurvived) {
    const fs::path base = copyFor("base");
    const faulttest::InstallResult baseline =
        faulttest::runInstall(base / "work", drivesFor(base), script);
    ASSERT_EQ(judgeRun(baseline), "");
    const Listing before = testsupport::listing(templ() / "c");
    const Listing complete = testsupport::listing(base / "c");
    const Listing workBefore = testsupport::listing(templ() / "work");
    ASSERT_TRUE(complete.contains("velor/EDITOR.hrp") && complete.contains("velor/velor.hlp"))
        << "the baseline did not install";

    const std::vector<std::uint64_t> points = sweepPoints(baseline.operations, 600);
    const unsigned parallel = std::max(2u, std::thread::hardware_concurrency());
    for (const ErrorMode& mode : errorModes) {
        std::size_t survived = 0;
        std::vector<std::string> failures;
        for (std::size_t first = 0; first < points.size(); first += parallel) {
            const std::size_t last = std::min(points.size(), first + parallel);
            std::vector<faulttest::InstallChild> children;
            for (std::size_t i = first; i < last; ++i) {
                const fs::path copy = copyFor("p" + std::to_string(points[i]));
                children.emplace_back(copy / "work", drivesFor(copy), script,
                                      FaultPlan{points[i], mode.error, mode.persistent},
                                      copy / "output");
            }
            for (auto& child : children) {
                ASSERT_TRUE(child.start());
            }
            for (std::size_t i = first; i < last; ++i) {
                const fs::path copy = root_.path() / ("p" + std::to_string(points[i]));
                faulttest::InstallResult run = children[i - first].wait();
                if (run.noPackets) {
                    // The failure struck the packet search: no list, the
                    // no-packets message instead. Run that path from the start.
                    fs::remove_all(copy);
                    fs::copy(templ(), copy, fs::copy_options::recursive);
                    run = faulttest::runInstall(copy / "work", drivesFor(copy),
                                                faulttest::noPacketsScript(),
                                                {points[i], mode.error, mode.persistent});
                }
                std::string problems = judgeRun(run);
                const Listing after = testsupport::listing(copy / "c");
                problems += judgeDrive(before, complete, after, "velor");
                problems += judgeStatus(run, complete, after);
                if (testsupport::listing(copy / "work") != workBefore) {
                    problems += " the packet folder changed;";
                }
                if (problems.empty()) {
                    ++survived;
                } else {
                    failures.push_back("operation " + std::to_string(points[i]) + ":" + problems);
                }
                fs::remove_all(copy);
            }
        }
        std::cout << "[ sweep    ] velins, " << mode.name << ": " << baseline.operations
                  << " operations, " << points.size() << " points tried, " << survived
                  << " survived\n";
        RecordProperty(std::string("velins ") + mode.name,
                       std::to_string(survived) + "/" + std::to_string(points.size()));
        for (std::size_t i = 0; i < std::min<std::size_t>(failures.size(), 10); ++i) {
            ADD_FAILURE() << mode.name << ", " << failures[i];
        }
        EXPECT_EQ(survived, points.size()) << mode.name;
    }
}

// A second installation into a finished one, adding another add-on: no
// failure point may drop a record that the registry already held.
TEST_F(InstallSweep, AnExistingRegistryKeepsItsRecords) {
    const fs::path earlier = copyFor("first");
    ASSERT_EQ(judgeRun(faulttest::runInstall(earlier / "work", drivesFor(earlier), script)), "");
    testsupport::writeFile(earlier / "work" / "GAMES.VPK",
                           testsupport::archiveBytes({{"games.exe", "games"}}, true));
    fs::remove_all(templ());
    fs::copy(earlier, templ(), fs::copy_options::recursive);
    const std::string editorRecord = "\"EDITOR\",\"EDITOR.hrp\"\r\n";
    const std::string editorList = testsupport::readFile(templ() / "c" / "velor" / "EDITOR.hrp");
    ASSERT_NE(testsupport::readFile(templ() / "c" / "velor" / "vel.dat").find(editorRecord),
              std::string::npos);

    // The list is EDITOR, GAMES, VELINS: GAMES is on row 9.
    const std::string addGames = faulttest::installScript("", 9, false);
    const fs::path base = copyFor("base");
    const faulttest::InstallResult baseline =
        faulttest::runInstall(base / "work", drivesFor(base), addGames);
    ASSERT_EQ(judgeRun(baseline), "");
    ASSERT_TRUE(fs::exists(base / "c" / "velor" / "GAMES.hrp"));
    const std::string completeVelDat = testsupport::readFile(base / "c" / "velor" / "vel.dat");
    const Listing complete = testsupport::listing(base / "c");

    // Two of the modes keep this second sweep short: a single failure and a
    // disk that stays full.
    const unsigned parallel = std::max(2u, std::thread::hardware_concurrency());
    for (const ErrorMode& mode : {errorModes[0], errorModes[3]}) {
        std::size_t survived = 0;
        const std::uint64_t points = baseline.operations;
        for (std::uint64_t first = 1; first <= points; first += parallel) {
            const std::uint64_t last = std::min<std::uint64_t>(points, first + parallel - 1);
            std::vector<faulttest::InstallChild> children;
            for (std::uint64_t n = first; n <= last; ++n) {
                const fs::path copy = copyFor("p" + std::to_string(n));
                children.emplace_back(copy / "work", drivesFor(copy), addGames,
                                      FaultPlan{n, mode.error, mode.persistent}, copy / "output");
            }
            for (auto& child : children) {
                ASSERT_TRUE(child.start());
            }
            for (std::uint64_t n = first; n <= last; ++n) {
                const fs::path copy = root_.path() / ("p" + std::to_string(n));
                const faulttest::InstallResult run = children[n - first].wait();
                std::string problems = run.noPackets ? std::string() : judgeRun(run);
                problems += judgeStatus(run, complete, testsupport::listing(copy / "c"));
                const fs::path target = copy / "c" / "velor";
                // vel.dat is replaced whole or not at all: the record stays.
                const std::string velDat = testsupport::readFile(target / "vel.dat");
                if (velDat.find(editorRecord) == std::string::npos) {
                    problems += " vel.dat lost the EDITOR record;";
                }
                if (!isWholeRegistryState(velDat, completeVelDat)) {
                    problems += " vel.dat is not whole;";
                }
                if (testsupport::readFile(target / "EDITOR.hrp") != editorList) {
                    problems += " EDITOR.hrp changed;";
                }
                if (fs::exists(target / "GAMES.hrp") &&
                    !isWholeRegistryState(
                        testsupport::readFile(target / "GAMES.hrp"),
                        testsupport::readFile(base / "c" / "velor" / "GAMES.hrp"))) {
                    problems += " GAMES.hrp is not whole;";
                }
                if (problems.empty()) {
                    ++survived;
                } else {
                    ADD_FAILURE() << mode.name << ", operation " << n << ":" << problems;
                }
                fs::remove_all(copy);
            }
        }
        std::cout << "[ sweep    ] velins into an installation, " << mode.name << ": " << points
                  << " points tried, " << survived << " survived\n";
        RecordProperty(std::string("velins again ") + mode.name,
                       std::to_string(survived) + "/" + std::to_string(points));
    }
}

// devpk: each faulted run stops with one report line on stderr and status 1;
// the files before the one in progress are complete, that one is cut short
// (a beginning of its bytes), and none after it exists.
TEST(ExtractSweep, EveryFailurePointStopsWithItsReport) {
    testsupport::TempFolder folder;
    const std::vector<testsupport::ArchiveEntry> entries = {
        {"A.BIN", std::string(2003, 'a')}, {"B.BIN", std::string(40, 'b')}, {"C.BIN", "c"}};
    const std::string archive = testsupport::archiveBytes(entries, true);
    const auto reset = [&] {
        fs::remove_all(folder.path());
        fs::create_directories(folder.path());
        testsupport::writeFile(folder.path() / "t.vpk", archive);
    };
    reset();
    const faulttest::ExtractResult baseline = faulttest::runExtract(folder.path(), "t.vpk");
    ASSERT_EQ(baseline.status, 0) << baseline.err;
    ASSERT_NE(baseline.out.find("-= End of Archive =-"), std::string::npos);

    for (const ErrorMode& mode : errorModes) {
        std::size_t tried = 0;
        std::size_t survived = 0;
        for (std::uint64_t n = 1; n <= baseline.operations; ++n) {
            reset();
            const faulttest::ExtractResult run =
                faulttest::runExtract(folder.path(), "t.vpk", {n, mode.error, mode.persistent});
            ++tried;
            std::string problems;
            if (run.status != 1) {
                problems += " status " + std::to_string(run.status) + ";";
            }
            if (run.err.rfind("devpk: ", 0) != 0 ||
                std::count(run.err.begin(), run.err.end(), '\n') != 1) {
                problems += " report: " + run.err + ";";
            }
            if (run.out.find("-= End of Archive =-") != std::string::npos) {
                problems += " reported a regular end;";
            }
            if (run.openFiles != 0) {
                problems += " files left open;";
            }
            bool cut = false;  // a file before was incomplete or missing
            for (const testsupport::ArchiveEntry& entry : entries) {
                const fs::path file = folder.path() / entry.name;
                if (!fs::exists(file)) {
                    cut = true;
                    continue;
                }
                const std::string bytes = testsupport::readFile(file);
                if (cut || !entry.data.starts_with(bytes)) {
                    problems += " " + entry.name + " is not a kept or cut-short file;";
                }
                cut = cut || bytes != entry.data;
            }
            if (problems.empty()) {
                ++survived;
            } else {
                ADD_FAILURE() << mode.name << ", operation " << n << ":" << problems;
            }
        }
        std::cout << "[ sweep    ] devpk, " << mode.name << ": " << tried << " points tried, "
                  << survived << " survived\n";
        RecordProperty(std::string("devpk ") + mode.name,
                       std::to_string(survived) + "/" + std::to_string(tried));
    }
}

}  // namespace
