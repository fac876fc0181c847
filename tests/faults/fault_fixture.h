// Test support for the fault sweeps and the resource-failure tests: whole
// velins installations run in forked children (so each can fail, end and be
// judged on its own), devpk runs in-process, and a small tmpfs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos_files.h"

namespace faulttest {

// What a velins child reported at the program's end.
struct InstallResult {
    int status = -1;               // the program's exit status (3: the script failed)
    int hostStatus = -1;           // the status velins ends with, from the run's report
    bool reachedEnd = false;       // the end hook ran (the program ended by itself)
    bool scriptDone = false;       // every script command was carried out
    int openFiles = -1;            // DosFiles::openFileCount() at the end
    std::uint64_t operations = 0;  // file-service operations counted
    bool messageSeen = false;      // the invalid-directory message was ever on screen
    std::string out;               // the child's stdout and stderr
    std::string err;
    bool noPackets = false;  // stopped at the no-packets message the script did not expect
    std::string failure;     // how the child died, when it did not end normally
};

// Headless script: accept, keep or type the target, confirm, select the
// listed add-on at list row `addOnRow` (0 = none), install, answer the
// autostart question and leave the finish screen.
std::string installScript(std::string_view typedTarget, int addOnRow, bool autostart);
// The same run when the packet search finds nothing: the no-packets message
// instead of the list, then the steps, the autostart question (yes) and the end.
std::string noPacketsScript();

// A velins run set up in a fork: work/ as the current folder and the drive
// table given. start() forks and returns at once; wait() collects the result.
class InstallChild {
public:
    InstallChild(std::filesystem::path work, platform::DriveTable drives, std::string script,
                 platform::FaultPlan plan, std::filesystem::path outputFolder);
    // In the child, runs `action` once when `cp437Text` first shows on screen.
    void onScreen(std::string cp437Text, std::function<void()> action) {
        triggerText_ = std::move(cp437Text);
        triggerAction_ = std::move(action);
    }
    // Starts the child; false when fork failed.
    bool start();
    // Waits for the child's end and reads its report.
    InstallResult wait();

private:
    std::filesystem::path work_;
    platform::DriveTable drives_;
    std::string script_;
    platform::FaultPlan plan_;
    std::filesystem::path output_;
    std::string triggerText_;
    std::function<void()> triggerAction_;
    int pid_ = -1;
};

// One whole installation, started and awaited.
InstallResult runInstall(const std::filesystem::path& work, const platform::DriveTable& drives,
                         const std::string& script, platform::FaultPlan plan = {});

// The same with a host action run when a text first shows (see onScreen).
InstallResult runInstallWith(const std::filesystem::path& work, const platform::DriveTable& drives,
                             const std::string& script, const std::string& triggerText,
                             std::function<void()> triggerAction, platform::FaultPlan plan = {});

// One devpk run in-process: `typed` is the line typed at the prompt.
struct ExtractResult {
    int status = -1;
    int openFiles = -1;
    std::uint64_t operations = 0;
    std::string out;
    std::string err;
};
// `duringRun`, when given, is called at every progress update of the console.
ExtractResult runExtract(const std::filesystem::path& folder, const std::string& typed,
                         platform::FaultPlan plan = {}, std::function<void()> duringRun = {});

// A small tmpfs mounted on a fresh folder for the test's lifetime; `mounted`
// is false where mounting is not allowed (the test then skips).
class TmpfsMount {
public:
    explicit TmpfsMount(const std::filesystem::path& folder, const std::string& size = "64k");
    ~TmpfsMount();
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;
    bool remountReadOnly();
    bool mounted = false;

private:
    std::filesystem::path folder_;
};

}  // namespace faulttest
