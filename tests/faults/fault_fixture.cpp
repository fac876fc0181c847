// Test support for the fault sweeps and the resource-failure tests.
#include "tests/faults/fault_fixture.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>

#include "devpk/devpk.h"
#include "installer/installer.h"
#include "platform/frontend/console.h"
#include "platform/frontend/headless.h"
#include "platform/machine/machine.h"
#include "platform/machine/process_end.h"
#include "tests/support/command_run.h"
#include "tests/support/files.h"
#include "tests/support/shell.h"
#include "tests/support/temp_folder.h"
#include "velins/outcome.h"

namespace faulttest {
namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::shellQuoted;

// Puts the run together as script text in which a wait for on-screen text comes before the clicks
// and keys that answer it. A click names the row first, then the column. An addOnRow of 0 or less
// leaves out the add-on click, and autostart only picks between columns 12 and 40 of row 14. The
// text "[Install]" must stay in the script, because runChild() searches for it to tell this script
// from noPacketsScript().
std::string installScript(std::string_view typedTarget, int addOnRow, bool autostart) {
    std::string script = "wait \"[ABLEHNEN]\"\nclick 16 12\nwait \"Geben Sie bitte\"\n";
    if (!typedTarget.empty()) {
        // The backspaces clear the field before the target is typed, enough for a preset text of
        // up to eight characters. With an empty typedTarget neither they nor the typing are sent,
        // and Enter accepts the field as it stands.
        for (int i = 0; i < 8; ++i) {
            script += "key Backspace\n";
        }
        script += "type \"" + std::string(typedTarget) + "\"\n";
    }
    script += "key Enter\nwait \"Ist folgender\"\nclick 9 12\nwait \"[Install]\"\nframes 20\n";
    if (addOnRow > 0) {
        script += "click " + std::to_string(addOnRow) + " 13\nframes 5\n";
    }
    script += "click 22 13\nwait \"Soll VELOR automatisch\"\n";
    script += autostart ? "click 14 12\n" : "click 14 40\n";
    script += "wait \"Installation fertig\"\nclick 10 12\n";
    return script;
}

// Accepts the preset target and expects the message instead of the list. Since "[Install]" does
// not occur in it, runChild() leaves noPacketsReport empty and the run goes on to its regular end.
std::string noPacketsScript() {
    return "wait \"[ABLEHNEN]\"\nclick 16 12\nwait \"Geben Sie bitte\"\nkey Enter\n"
           "wait \"Ist folgender\"\nclick 9 12\nwait \"No Packets found\"\n"
           "wait \"Soll VELOR automatisch\"\nclick 14 12\n"
           "wait \"Installation fertig\"\nclick 10 12\n";
}

namespace {

// The headless front end, watching the screen for the invalid-directory
// message whenever the picture changed.
class WatchingFrontEnd : public platform::HeadlessFrontEnd {
public:
    using HeadlessFrontEnd::HeadlessFrontEnd;
    // Until this has been called machine_ is null and look() does nothing.
    void watch(platform::Machine& machine) {
        machine_ = &machine;
        attach(machine);
    }
    // The screen is examined before the base class acts, so a message or trigger text is caught
    // before the script's next step can change the picture.
    void poll(platform::PollKind kind) override {
        look();
        HeadlessFrontEnd::poll(kind);
    }
    void waitUntil(std::uint64_t time) override {
        look();
        HeadlessFrontEnd::waitUntil(time);
    }
    // Stays true once set, even after the message has left the screen.
    bool messageSeen = false;

private:
    void look() {
        if (machine_ == nullptr || machine_->video.version() == seenVersion_) {
            return;
        }
        // Noted before the checks, so each version of the picture is scanned only once.
        seenVersion_ = machine_->video.version();
        // \x81 is the u umlaut in CP437, the encoding of the screen cells.
        messageSeen = messageSeen || shows(6, 12, "Ung\x81ltiges Verzeichnis");
        if (!triggerText.empty() && pageHolds(triggerText)) {
            // Cleared before the call, so the action runs once even if it leads back into look().
            // The text is kept non-empty only until then.
            triggerText.clear();
            triggerAction();
        }
        if (!noPacketsReport.empty() && shows(6, 26, "    No Packets found !")) {
            // The script expects the list and would wait in vain: say so at once.
            if (std::FILE* out = std::fopen(noPacketsReport.c_str(), "w")) {
                // wait() compares the whole result file with this exact text, so both places must
                // change together.
                std::fputs("nopackets\n", out);
                std::fclose(out);
            }
            // Ends the child at once, without the end hook, so reportEnd() cannot overwrite the
            // result file.
            std::_Exit(0);
        }
    }
    // Rows and columns count from 1. The cast to an unsigned byte matters for characters from 0x80
    // up, such as \x81, which would be negative as a signed char and never match the cell.
    bool shows(int row, int column, std::string_view text) const {
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (machine_->video.cell(row, column + static_cast<int>(i)).character !=
                static_cast<std::uint8_t>(text[i])) {
                return false;
            }
        }
        return true;
    }

    // Each row is searched separately, so a text that wraps onto the next row is not found.
    bool pageHolds(std::string_view text) const {
        for (int row = 1; row <= 25; ++row) {
            std::string line;
            for (int column = 1; column <= 80; ++column) {
                line.push_back(static_cast<char>(machine_->video.cell(row, column).character));
            }
            if (line.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

public:
    // The host action run once, when `triggerText` (CP437) first shows on screen.
    std::string triggerText;
    // Must be set whenever triggerText is not empty, since look() calls it without a check and an
    // empty std::function throws.
    std::function<void()> triggerAction;
    // Where to report a run that found no packets although the script expects
    // the list ("" when the script expects the no-packets message).
    std::string noPacketsReport;

private:
    platform::Machine* machine_ = nullptr;
    // Starts at the largest value so that the first look() scans the screen even when the version
    // is still 0.
    std::uint64_t seenVersion_ = ~std::uint64_t{0};
};

// What the end hook needs to write its report. installer stays null until its constructor has
// returned, and reportEnd() then uses the plain exit status for both status fields.
struct ChildContext {
    WatchingFrontEnd* frontEnd = nullptr;
    platform::Machine* machine = nullptr;
    std::string resultPath;
    installer::Installer* installer = nullptr;
};

// The closing work of the child's run: writes what the parent checks.
int reportEnd(const ChildContext& child, const platform::ProgramEnd& why) {
    const int status = platform::defaultExitCode(why);
    // _Exit() does not flush the stdio buffers, so text still held there would be missing from the
    // files that wait() reads.
    std::fflush(stdout);
    std::fflush(stderr);
    std::FILE* out = std::fopen(child.resultPath.c_str(), "w");
    if (out != nullptr) {
        // The status velins would end with: what the run's report says.
        const int hostStatus = child.installer != nullptr
                                   ? velins::outcomeStatus(child.installer->report, why)
                                   : status;
        // The order must match the extraction in wait(). For example "1 1 0 57 0 1" means status
        // 1, script finished, no open files, 57 operations, message not seen, host status 1.
        std::fprintf(out, "%d %d %d %llu %d %d\n", status, child.frontEnd->scriptDone() ? 1 : 0,
                     child.machine->files.openFileCount(),
                     static_cast<unsigned long long>(child.machine->files.operationCount()),
                     child.frontEnd->messageSeen ? 1 : 0, hostStatus);
        std::fclose(out);
    }
    // The child itself exits with 0 whatever the run's status was; the real statuses travel in the
    // result file.
    std::_Exit(0);
}

// Runs in the forked child and relies on the installer's run ending through the end hook or an
// _Exit(), because the caller has nothing to do after it. The end path and the fault plan have to
// be in place before the installer is constructed.
[[noreturn]] void runChild(const fs::path& work, const platform::DriveTable& drives,
                           const std::string& scriptText, platform::FaultPlan plan,
                           const fs::path& output, const std::string& triggerText,
                           const std::function<void()>& triggerAction) {
    const int outFd = ::open((output / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int errFd = ::open((output / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Exits 90 here and 91 below happen before a result file exists, so wait() reports them as an
    // end without the hook.
    if (outFd < 0 || errFd < 0) {
        std::_Exit(90);
    }
    dup2(outFd, STDOUT_FILENO);
    dup2(errFd, STDERR_FILENO);
    platform::Script script;
    std::string error;
    if (!platform::parseScript(scriptText, script, error)) {
        std::fprintf(stderr, "script: %s\n", error.c_str());
        std::_Exit(91);
    }
    // Lives until the process ends inside the end hook.
    static WatchingFrontEnd* frontEnd = new WatchingFrontEnd(std::move(script));
    static platform::Machine* machine = new platform::Machine(drives, work.string(), *frontEnd);
    static ChildContext context{frontEnd, machine, (output / "result").string()};
    // Only a script that waits for the list needs the early report; for the other one the message
    // is the expected course.
    if (scriptText.find("[Install]") != std::string::npos) {
        frontEnd->noPacketsReport = context.resultPath;
    }
    frontEnd->triggerText = triggerText;
    frontEnd->triggerAction = triggerAction;
    frontEnd->watch(*machine);
    // The lambda can do without captures because context is static, which also keeps it alive
    // until the process ends.
    static platform::ProcessEnd end(
        "velins", machine->files, *frontEnd,
        [](const platform::ProgramEnd& why) { return reportEnd(context, why); });
    machine->endPath = &end;
    // Set before the installer is built, so file operations in its constructor fall under the plan
    // too.
    machine->files.setFaultPlan(plan);
    static installer::Installer* installer = new installer::Installer(*machine);
    context.installer = installer;
    installer::runInstaller(*installer);
}

}  // namespace

InstallChild::InstallChild(fs::path work, platform::DriveTable drives, std::string script,
                           platform::FaultPlan plan, fs::path outputFolder)
    : work_(std::move(work)),
      drives_(std::move(drives)),
      script_(std::move(script)),
      plan_(plan),
      output_(std::move(outputFolder)) {}

bool InstallChild::start() {
    fs::create_directories(output_);
    // Text still buffered at the fork would be copied into the child and written a second time by
    // its flush.
    std::fflush(stdout);
    std::fflush(stderr);
    pid_ = fork();
    if (pid_ == 0) {
        // Never returns, so the child does not run on into the caller's test code.
        runChild(work_, drives_, script_, plan_, output_, triggerText_, triggerAction_);
    }
    return pid_ > 0;
}

InstallResult InstallChild::wait() {
    InstallResult result;
    int waitStatus = 0;
    // The check of pid_ comes first because waitpid() with 0 or -1 would wait for other children
    // of this process.
    if (pid_ <= 0 || waitpid(pid_, &waitStatus, 0) != pid_) {
        result.failure = "no child";
        return result;
    }
    // Read before the checks below, so a failed result still carries what the child printed.
    result.out = readFile(output_ / "out");
    result.err = readFile(output_ / "err");
    if (WIFSIGNALED(waitStatus)) {
        result.failure = "killed by signal " + std::to_string(WTERMSIG(waitStatus));
        return result;
    }
    const std::string reportText = readFile(output_ / "result");
    if (reportText == "nopackets\n") {
        result.noPackets = true;
        result.failure = "the packet search found nothing";
        return result;
    }
    std::istringstream report(reportText);
    int scriptDone = 0;
    int message = 0;
    // An empty or incomplete report fails the extraction. A child that left with 90, for instance,
    // gives "ended with status 90 without passing the end hook", and reachedEnd is not set.
    if (!(report >> result.status >> scriptDone >> result.openFiles >> result.operations >>
          message >> result.hostStatus)) {
        result.failure = "ended with status " + std::to_string(WEXITSTATUS(waitStatus)) +
                         " without passing the end hook";
        return result;
    }
    result.reachedEnd = true;
    result.scriptDone = scriptDone != 0;
    result.messageSeen = message != 0;
    return result;
}

InstallResult runInstall(const fs::path& work, const platform::DriveTable& drives,
                         const std::string& script, platform::FaultPlan plan) {
    // An empty trigger text turns the search for it off, so the empty action is never called.
    return runInstallWith(work, drives, script, "", {}, plan);
}

InstallResult runInstallWith(const fs::path& work, const platform::DriveTable& drives,
                             const std::string& script, const std::string& triggerText,
                             std::function<void()> triggerAction, platform::FaultPlan plan) {
    // Has to outlive child.wait(), which reads the child's files from this folder.
    testsupport::TempFolder output;
    InstallChild child(work, drives, script, plan, output.path());
    child.onScreen(triggerText, std::move(triggerAction));
    if (!child.start()) {
        InstallResult failed;
        failed.failure = "fork failed";
        return failed;
    }
    return child.wait();
}

// Unlike the install runs, this one stays in the calling process, with a pipe as the typed input
// and files for output and errors.
ExtractResult runExtract(const fs::path& folder, const std::string& typed, platform::FaultPlan plan,
                         std::function<void()> duringRun) {
    testsupport::TempFolder output;
    const std::string outPath = (output.path() / "out").string();
    const std::string errPath = (output.path() / "err").string();
    int pipeFds[2];
    ExtractResult result;
    if (pipe(pipeFds) != 0) {
        return result;
    }
    const std::string input = typed + "\n";
    // The whole line is written before anything reads the pipe, so it must fit into the pipe's
    // buffer or the write would block. Closing the write end afterwards lets the reader see the
    // end of input.
    if (::write(pipeFds[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
        return result;
    }
    ::close(pipeFds[1]);
    const int outFd = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int errFd = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    {
        platform::DosFiles files(platform::DriveTable{}, folder.string(), devpk::pathForm);
        files.setFaultPlan(plan);
        {
            // With a hook the console acts as on a terminal, whose clock it asks
            // at every update.
            platform::Console console(pipeFds[0], outFd, errFd, false, bool(duringRun));
            if (duringRun) {
                // The clock serves only as a hook: each time the console asks for the time,
                // duringRun is called and the answer is 0.
                console.clockMs = [&] {
                    duringRun();
                    return std::uint64_t{0};
                };
            }
            result.status = platform::exitCode(devpk::runDevpk(devpk::Options{}, console, files));
        }
        // Counted after the console is gone but while files still exists, so a file the run left
        // open shows up here.
        result.openFiles = files.openFileCount();
        result.operations = files.operationCount();
    }
    ::close(pipeFds[0]);
    ::close(outFd);
    ::close(errFd);
    result.out = readFile(outPath);
    result.err = readFile(errPath);
    return result;
}

namespace {

// Whether the mount command `command` exits 0 (its outputs are not shown).
bool succeeds(const std::string& command) {
    return testsupport::runCommand(command).status == 0;
}

}  // namespace

// A failed mount does not throw; it leaves mounted false, which callers can test before relying on
// the size limit.
TmpfsMount::TmpfsMount(const fs::path& folder, const std::string& size) : folder_(folder) {
    fs::create_directories(folder);
    mounted = succeeds("mount -t tmpfs -o size=" + size + " tmpfs " + shellQuoted(folder));
}

TmpfsMount::~TmpfsMount() {
    // Without this check a failed mount would lead to an umount of a folder this object never
    // mounted.
    if (mounted) {
        succeeds("umount " + shellQuoted(folder_));
    }
}

bool TmpfsMount::remountReadOnly() {
    return mounted && succeeds("mount -o remount,ro " + shellQuoted(folder_));
}

}  // namespace faulttest
