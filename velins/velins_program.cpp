// The velins host program: options, drives, answer files, the installer's
// run, and the closing work (saved answers, outcome lines, the final
// directory for the shell) with the exit status it decides.
#include "velins/velins_program.h"

#include <cstdio>
#include <string>
#include <vector>

#include "installer/installer.h"
#include "platform/dos/cp437.h"
#include "platform/exit_status.h"
#include "platform/host/host_program.h"
#include "platform/host/host_setup.h"
#include "platform/machine/machine.h"
#include "velins/answers.h"
#include "velins/options.h"
#include "velins/outcome.h"
#include "velins/unattended_script.h"
#include "velor_version.h"

namespace velins {

namespace {

constexpr const char* programName = "velins";

using platform::exitCode;
using platform::ExitStatus;

int usageError(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n%s", programName, message.c_str(), usageText().c_str());
    return exitCode(ExitStatus::usage);
}

int failure(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", programName, message.c_str());
    return exitCode(ExitStatus::usage);
}

// The drive table: VELINS_DRIVE_X from the environment, --drive options over
// them, and drive C: in the data folder when nothing maps it.
bool buildDrives(const Options& options, platform::DriveTable& drives, std::string& error) {
    std::array<std::string, 26> folders;
    for (int i = 0; i < 26; ++i) {
        const std::string variable = std::string("VELINS_DRIVE_") + static_cast<char>('A' + i);
        folders[static_cast<std::size_t>(i)] = platform::environmentValue(variable.c_str());
    }
    for (const auto& [letter, folder] : options.drives) {
        folders[static_cast<std::size_t>(letter - 'A')] = folder;
    }
    for (int i = 0; i < 26; ++i) {
        const char letter = static_cast<char>('A' + i);
        std::string folder = folders[static_cast<std::size_t>(i)];
        if (folder.empty()) {
            if (letter != 'C') {
                continue;
            }
            std::string base;
            if (!platform::dataHomeFolder(base, error)) {
                error += " for drive C: (set VELINS_DRIVE_C)";
                return false;
            }
            folder = base + "/velins/drive_c";
            if (!platform::makeHostFolders(folder, error)) {
                error += " for drive C:";
                return false;
            }
        }
        if (!platform::mapDrive(drives, letter, folder, error)) {
            return false;
        }
    }
    return true;
}

// What the closing work needs to know of the run.
struct RunState {
    installer::Installer* installer = nullptr;
    bool unattended = false;
    std::string cwdFile;
    std::string saveAnswers;
    char startDrive = 0;
    std::string startFolder;
};

// The answers of a run that reached the finish screen, as an answer file;
// false when they could not be written (said on stderr).
bool saveAnswers(const RunState& state, const installer::InstallReport& report) {
    if (state.saveAnswers.empty() || !report.finished) {
        return true;
    }
    std::string error;
    if (!platform::writeHostFile(state.saveAnswers, answerFileText(report), error)) {
        std::fprintf(stderr, "%s: %s\n", programName, error.c_str());
        return false;
    }
    return true;
}

// The closing work: the outcome lines (and, unless unattended, where the
// installer left the shell), the saved answers and the cwd file; gives the
// exit status. What cannot be written for the host makes a whole
// installation end with the status of an incomplete one.
int closingWork(RunState& state, const platform::ProgramEnd& why, platform::Machine& machine) {
    const installer::InstallReport empty;
    const installer::InstallReport& report =
        state.installer != nullptr ? state.installer->report : empty;
    bool toldHost = saveAnswers(state, report);
    platform::DosFiles& files = machine.files;
    // A failed script has said why on stderr; its run has no outcome to show.
    if (why.cause != platform::ProgramEnd::Cause::scriptFailed) {
        std::string hostFolder;
        if (files.hostPathOf(report.target, hostFolder) != platform::DosError::none) {
            hostFolder = "no host folder";
        }
        std::fputs(outcomeLines(report, programName, hostFolder, why).c_str(), stdout);
    }
    const std::string& folder = files.currentHostFolder();
    const char drive = files.currentDrive();
    if (!state.unattended && drive != 0 &&
        (drive != state.startDrive || folder != state.startFolder)) {
        std::printf("%s: %s is %s\n", programName,
                    platform::cp437NameToUtf8(files.currentDosDirectory()).c_str(), folder.c_str());
    }
    if (!state.cwdFile.empty()) {
        std::string error;
        if (!platform::writeHostFile(state.cwdFile, platform::absoluteHostPath(folder), error)) {
            std::fprintf(stderr, "%s: %s\n", programName, error.c_str());
            toldHost = false;
        }
    }
    std::string error;
    if (!platform::flushStandardOutput(error)) {
        std::fprintf(stderr, "%s: %s\n", programName, error.c_str());
        toldHost = false;
    }
    int status = outcomeStatus(report, why);
    if (!toldHost && status == exitCode(ExitStatus::installed)) {
        status = exitCode(ExitStatus::installedIncomplete);
    }
    return status;
}

}  // namespace

int runVelins(int argc, char** argv) {
    Options options;
    std::string error;
    if (!parseOptions(argc, argv, options, error)) {
        return usageError(error);
    }
    if (options.help) {
        std::fputs(usageText().c_str(), stdout);
        return exitCode(ExitStatus::installed);
    }
    if (options.version) {
        std::printf("%s (VELOR v3.00 Setup) %s\n", programName, VELOR_VERSION);
        return exitCode(ExitStatus::installed);
    }

    platform::HostSetup setup;
    setup.programName = programName;
    if (options.headless) {
        std::string text;
        if (!platform::readHostFile(options.script, text, error)) {
            return failure(error);
        }
        if (!platform::parseScript(text, setup.script, error)) {
            return failure(options.script + " " + error);
        }
        setup.headless = true;
    } else if (options.unattended.empty() && !platform::standardStreamsAreTerminals()) {
        return failure("needs a terminal (or --headless --script FILE)");
    }
    if (!buildDrives(options, setup.drives, error)) {
        return failure(error);
    }
    if (!platform::currentHostFolder(setup.currentFolder, error)) {
        return failure(error);
    }

    if (!options.unattended.empty()) {
        std::string text;
        if (!platform::readHostFile(options.unattended, text, error)) {
            return failure(error);
        }
        // The packets as the installer will list them, from its own scan.
        platform::DosFiles listing(setup.drives, setup.currentFolder);
        const std::vector<std::string> packets = installer::listedPacketNames(listing);
        const auto unlisted = [&](std::string_view name) {
            platform::FoundFile found;
            return listing.findFirst(name, platform::attributeDirectory, found) ==
                   platform::DosError::none;
        };
        Answers answers;
        if (!parseAnswers(text, packets, answers, error, unlisted)) {
            return failure(options.unattended + " " + error);
        }
        setup.script = unattendedScript(answers, packets);
        setup.headless = true;
    }

    // The run's state lives until the process ends inside the end path.
    static RunState state;
    state.unattended = !options.unattended.empty();
    if (!options.saveAnswers.empty()) {
        state.saveAnswers = platform::absoluteHostPath(options.saveAnswers);
    }
    if (!options.cwdFile.empty()) {
        state.cwdFile = platform::absoluteHostPath(options.cwdFile);
    }
    {
        // Where the run starts, to tell whether the installer moved the shell.
        const platform::DosFiles start(setup.drives, setup.currentFolder);
        state.startDrive = start.currentDrive();
        state.startFolder = start.currentHostFolder();
    }
    platform::DosProgram program;
    program.run = [](platform::Machine& machine) {
        installer::Installer installer(machine);
        state.installer = &installer;
        installer::runInstaller(installer);
    };
    program.closingWork = [](const platform::ProgramEnd& why, platform::Machine& machine) {
        return closingWork(state, why, machine);
    };
    return platform::runDosProgram(std::move(setup), program);
}

}  // namespace velins
