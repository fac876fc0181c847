// The velins host program: options, drives, answer files, the installer's
// run, and the closing work (saved answers, outcome lines, the final
// directory for the shell) with the exit status it decides.
#include "velins/velins_program.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "installer/installer.h"
#include "platform/dos/cp437.h"
#include "platform/host/command_line.h"
#include "platform/host/host_program.h"
#include "platform/host/host_setup.h"
#include "platform/machine/pc.h"
#include "velins/answers.h"
#include "velins/dosbox_conf.h"
#include "velins/exit_status.h"
#include "velins/failure_log.h"
#include "velins/installation_modes.h"
#include "velins/json.h"
#include "velins/options.h"
#include "velins/outcome.h"
#include "velins/unattended_script.h"
#include "velor_version.h"

namespace velins {

namespace {

constexpr const char* programName = "velins";

// One line on standard error. The message may name files, options and
// answers as given: they are shown as glyphs, never as control bytes.
void sayError(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", programName, platform::shownText(message).c_str());
}

int usageError(const std::string& message) {
    sayError(message);
    std::fprintf(stderr, "Try '%s --help'.\n", programName);
    return exitCode(ExitStatus::usage);
}

int failure(const std::string& message) {
    sayError(message);
    return exitCode(ExitStatus::usage);
}

// The host folder of each drive letter: VELINS_DRIVE_X from the environment,
// --drive options over them, and drive C: in the data folder when nothing
// maps it. Nothing is created here: `defaultDriveC` is set when drive C: is
// the data folder's, which mapDrives creates.
bool driveFolders(const Options& options, std::array<std::string, 26>& folders,
                  std::string& defaultDriveC, std::string& error) {
    for (int i = 0; i < 26; ++i) {
        const std::string variable = std::string("VELINS_DRIVE_") + static_cast<char>('A' + i);
        folders[static_cast<std::size_t>(i)] = platform::environmentValue(variable.c_str());
    }
    for (const auto& [letter, folder] : options.drives) {
        folders[static_cast<std::size_t>(letter - 'A')] = folder;
    }
    for (int i = 0; i < 26; ++i) {
        const char letter = static_cast<char>('A' + i);
        const std::string& folder = folders[static_cast<std::size_t>(i)];
        if (!folder.empty() && !platform::isHostFolder(folder)) {
            error = std::string("drive ") + letter + ": " + folder + " is not an existing folder";
            return false;
        }
    }
    std::string& driveC = folders[static_cast<std::size_t>('C' - 'A')];
    if (driveC.empty()) {
        std::string base;
        if (!platform::dataHomeFolder(base, error)) {
            error += " for drive C: (set VELINS_DRIVE_C)";
            return false;
        }
        driveC = base + "/velins/drive_c";
        defaultDriveC = driveC;
    }
    return true;
}

// Maps the drives, making the data folder's drive C: on first use.
bool mapDrives(const std::array<std::string, 26>& folders, const std::string& defaultDriveC,
               platform::DriveTable& drives, std::string& error) {
    if (!defaultDriveC.empty() && !platform::makeHostFolders(defaultDriveC, error)) {
        error += " for drive C:";
        return false;
    }
    for (int i = 0; i < 26; ++i) {
        const std::string& folder = folders[static_cast<std::size_t>(i)];
        if (!folder.empty() &&
            !platform::mapDrive(drives, static_cast<char>('A' + i), folder, error)) {
            return false;
        }
    }
    return true;
}

// Why no file can be written at `path` (named by `option`), or "" when one
// can: it is a folder, or its folder does not exist.
std::string destinationProblem(const char* option, const std::string& path) {
    const std::string named = std::string(option) + " " + path;
    if (platform::isHostFolder(path) || path.back() == '/') {
        return "cannot write " + named + ": it is a folder";
    }
    const std::string absolute = platform::absoluteHostPath(path);
    if (!platform::isHostFolder(absolute.substr(0, absolute.rfind('/') + 1))) {
        return "cannot write " + named + ": its folder does not exist";
    }
    return "";
}

// What the closing work needs to know of the run.
struct RunState {
    installer::Installer* installer = nullptr;
    bool unattended = false;
    std::string cwdFile;
    std::string saveAnswers;
    std::string dosboxConf;
    bool dosboxStay = false;
    bool json = false;  // --json: one object in place of the lines
    char startDrive = 0;
    std::string startFolder;
    // VELINS_LOG: every failure the installer skipped, appended to.
    FailureLog failureLog;
    // The host folder the packet archives were looked for in.
    std::string packetFolder;
};

// The answers of a run that reached the finish screen, as an answer file;
// false when they could not be written (said on stderr).
bool saveAnswers(const RunState& state, const installer::InstallReport& report) {
    if (state.saveAnswers.empty() || !report.finished) {
        return true;
    }
    std::string error;
    if (!platform::writeHostFile(state.saveAnswers, answerFileText(report), error)) {
        sayError(error);
        return false;
    }
    return true;
}

// The closing work: the outcome lines (and, unless unattended, where the
// installer left the shell), the saved answers and the cwd file; gives the
// exit status. What cannot be written for the host makes a whole
// installation end with the status of an incomplete one.
int closingWork(RunState& state, const platform::ProgramEnd& why, platform::Pc& pc) {
    const installer::InstallReport empty;
    const installer::InstallReport& report =
        state.installer != nullptr ? state.installer->report : empty;
    if (state.installer != nullptr) {
        state.installer->failures.finishLog();
    }
    bool toldHost = saveAnswers(state, report);
    platform::DosFiles& files = pc.files();
    // A failed script has said why on stderr; its run has no outcome to show.
    std::string hostFolder;
    if (files.hostPathOf(report.target, hostFolder) != platform::DosError::none) {
        hostFolder.clear();
    }
    if (why.cause != platform::ProgramEnd::Cause::scriptFailed && !state.json) {
        OutcomePlaces places;
        places.hostFolder = hostFolder.empty() ? "no host folder" : hostFolder;
        places.packetFolder = state.packetFolder;
        if (state.failureLog.isOpen()) {
            places.logFile = state.failureLog.name();
        }
        std::fputs(outcomeLines(report, programName, places, why).c_str(), stdout);
    }
    // Said only now: nothing may reach the terminal while the screen runs.
    for (const std::string& notice : state.json ? std::vector<std::string>{} : report.notices) {
        std::printf("%s: %s\n", programName, platform::cp437ToUtf8(notice).c_str());
    }
    const std::string& folder = files.currentHostFolder();
    const char drive = files.currentDrive();
    if (!state.unattended && drive != 0 &&
        (drive != state.startDrive || folder != state.startFolder)) {
        std::printf("%s: %s is %s\n", programName,
                    platform::cp437ToUtf8(files.currentDosDirectory()).c_str(),
                    platform::shownText(folder).c_str());
    }
    if (!state.cwdFile.empty()) {
        std::string error;
        if (!platform::writeHostFile(state.cwdFile, platform::absoluteHostPath(folder), error)) {
            sayError(error);
            toldHost = false;
        }
    }
    if (!state.dosboxConf.empty() && report.finished) {
        // C:\autoexec.bat is run at DOSBox's start when the PC would run it.
        std::string autoexec;
        const bool runAutoexec =
            files.hostPathOf("C:\\AUTOEXEC.BAT", autoexec) == platform::DosError::none &&
            platform::isHostFile(autoexec);
        std::string error;
        if (!writeDosboxConfig(files.drives(), runAutoexec, state.dosboxStay, state.dosboxConf,
                               error)) {
            sayError(error);
            toldHost = false;
        } else if (!state.json) {
            // Quoted for the shell, so that it can be pasted as it is.
            std::printf("%s: start the installation with: dosbox -conf %s\n", programName,
                        platform::shownText(shellWord(state.dosboxConf)).c_str());
        }
    }
    if (state.json) {
        int shown = outcomeStatus(report, why);
        if (!toldHost && shown == exitCode(ExitStatus::installed)) {
            shown = exitCode(ExitStatus::installedIncomplete);
        }
        std::fputs(installJson(report, hostFolder, why, shown).c_str(), stdout);
    }
    std::string error;
    if (!platform::flushStandardOutput(error)) {
        sayError(error);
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
    // A closed standard stream must not be taken by a file the run opens.
    platform::reserveStandardDescriptors();
    // A reader that goes away makes an output failure, reported like any other.
    platform::ignoreBrokenPipes();
    Options options;
    std::string error;
    if (!parseOptions(argc, argv, options, error)) {
        return usageError(error);
    }
    if (options.help) {
        std::fputs(usageText().c_str(), stdout);
        return platform::flushStandardOutput(error) ? exitCode(ExitStatus::ok) : failure(error);
    }
    if (options.version) {
        std::printf("%s (VELOR v3.00 Setup) %s\n", programName, VELOR_VERSION);
        return platform::flushStandardOutput(error) ? exitCode(ExitStatus::ok) : failure(error);
    }

    // Everything the options name is checked before anything is made.
    platform::HostSetup setup;
    setup.programName = programName;
    std::string answerText;
    if (options.headless) {
        std::string text;
        if (!platform::readHostFile(options.script, text, error)) {
            return failure(error);
        }
        if (!platform::parseScript(text, setup.script, error)) {
            return failure(options.script + " " + error);
        }
        setup.frontEnd = platform::FrontEndKind::headless;
    } else if (!options.unattended.empty()) {
        if (!platform::readHostFile(options.unattended, answerText, error)) {
            return failure(error);
        }
    } else if (options.verify.empty() && options.remove.empty() &&
               !platform::standardStreamsAreTerminals()) {
        return failure("needs a terminal (or --headless --script FILE, or --unattended FILE)");
    }
    // The files the run is to write for the host: a folder, or a file in a
    // folder that does not exist, would fail only after a whole install.
    const std::pair<const char*, const std::string*> destinations[] = {
        {"--cwd-file", &options.cwdFile},
        {"--save-answers", &options.saveAnswers},
        {"--dosbox-conf", &options.dosboxConf}};
    for (const auto& [option, file] : destinations) {
        if (!file->empty()) {
            const std::string problem = destinationProblem(option, *file);
            if (!problem.empty()) {
                return failure(problem);
            }
        }
    }
    // The configuration names itself in a comment line, and its name is
    // printed as a command: a line end there would add commands of its own.
    if (platform::holdsControlCharacter(options.dosboxConf)) {
        return failure("--dosbox-conf " + options.dosboxConf +
                       ": the name holds a control character, which a DOSBox configuration "
                       "cannot hold");
    }
    std::array<std::string, 26> folders;
    std::string defaultDriveC;
    if (!driveFolders(options, folders, defaultDriveC, error)) {
        return failure(error);
    }
    if (!options.packets.empty()) {
        if (!platform::isHostFolder(options.packets)) {
            return failure("--packets " + options.packets + " is not an existing folder");
        }
        setup.currentFolder = platform::absoluteHostPath(options.packets);
    } else if (!platform::currentHostFolder(setup.currentFolder, error)) {
        return failure(error);
    }

    if (!options.verify.empty() || !options.remove.empty()) {
        // Nothing is made for a check or a removal: without its folder the
        // default drive C: stays unmapped.
        if (!defaultDriveC.empty() && !platform::isHostFolder(defaultDriveC)) {
            folders[static_cast<std::size_t>('C' - 'A')].clear();
            defaultDriveC.clear();
        }
        if (!mapDrives(folders, defaultDriveC, setup.drives, error)) {
            return failure(error);
        }
        return runInstallationMode(options, std::move(setup));
    }
    if (!options.unattended.empty()) {
        // The packets as the installer will list them, from its own scan.
        platform::DosFiles listing(platform::DriveTable{}, setup.currentFolder);
        const std::vector<std::string> packets = installer::listedPacketNames(listing);
        const auto unlisted = [&](std::string_view name) {
            platform::FoundFile found;
            return listing.findFirst(name, platform::attributeDirectory, found) ==
                   platform::DosError::none;
        };
        Answers answers;
        if (!parseAnswers(answerText, packets, answers, error, unlisted)) {
            if (options.json) {
                std::fputs(refusalJson("install", exitCode(ExitStatus::usage),
                                       options.unattended + " " + error)
                               .c_str(),
                           stdout);
            }
            return failure(options.unattended + " " + error);
        }
        // A target the installer could not make fails before anything is
        // written, on the drives as the run will map them.
        platform::DriveTable drives;
        for (int i = 0; i < 26; ++i) {
            const std::string& folder = folders[static_cast<std::size_t>(i)];
            if (!folder.empty()) {
                drives.map(static_cast<char>('A' + i), platform::absoluteHostPath(folder));
            }
        }
        platform::DosFiles onDrives(std::move(drives), setup.currentFolder);
        const std::string problem = targetPlaceProblem(answers.target, onDrives);
        if (!problem.empty()) {
            return failure(options.unattended + " line " + std::to_string(answers.targetLine) +
                           ": " + problem);
        }
        setup.script = unattendedScript(answers, packets);
        setup.frontEnd = platform::FrontEndKind::headless;
    }
    // The run's state lives until the process ends inside the end path.
    static RunState state;
    // The log is opened before anything is made, and only when VELINS_LOG
    // names one: a log that cannot be had is said now, not found missing
    // after the run.
    if (!state.failureLog.open(error)) {
        return failure("VELINS_LOG: " + error);
    }
    if (!mapDrives(folders, defaultDriveC, setup.drives, error)) {
        return failure(error);
    }
    state.packetFolder = setup.currentFolder;
    state.unattended = !options.unattended.empty();
    state.saveAnswers = options.saveAnswers.empty()
                            ? std::string()
                            : platform::absoluteHostPath(options.saveAnswers);
    state.cwdFile =
        options.cwdFile.empty() ? std::string() : platform::absoluteHostPath(options.cwdFile);
    state.dosboxConf =
        options.dosboxConf.empty() ? std::string() : platform::absoluteHostPath(options.dosboxConf);
    state.dosboxStay = options.dosboxStay;
    state.json = options.json;
    {
        // Where the run starts, to tell whether the installer moved the shell.
        const platform::DosFiles start(setup.drives, setup.currentFolder);
        state.startDrive = start.currentDrive();
        state.startFolder = start.currentHostFolder();
    }
#if VELOR_TEST_HOOKS
    // Test builds: VELOR_NO_SHORT_PATHS turns the machine's shortcuts off
    // (VELOR_NO_SHORT_PATHS=collapse only the collapse of unseen drawings)
    // and VELOR_FRAME_TRACE=FILE records every picture and frame of a
    // headless run, so that a test compares the runs with and without them;
    // VELOR_FRAME_RECORD=FILE keeps the frames themselves, for replaying
    // them through the terminal's renderer.
    if (const char* off = std::getenv("VELOR_NO_SHORT_PATHS"); off != nullptr) {
        setup.drawingCollapse = false;
        setup.pointerPairShortcut = std::string_view(off) == "collapse";
    }
    if (const char* trace = std::getenv("VELOR_FRAME_TRACE"); trace != nullptr) {
        setup.frameTraceFile = trace;
    }
    if (const char* record = std::getenv("VELOR_FRAME_RECORD"); record != nullptr) {
        setup.frameRecordFile = record;
    }
#endif
    platform::DosProgram program;
    program.run = [](platform::Pc& pc) {
        installer::Installer installer(pc, state.failureLog.sink());
        state.installer = &installer;
        installer::runInstaller(installer);
    };
    program.closingWork = [](const platform::ProgramEnd& why, platform::Pc& pc) {
        return closingWork(state, why, pc);
    };
    // Back here only when the front end could not start: nothing has run.
    return outcomeStatus(installer::InstallReport{},
                         platform::runDosProgram(std::move(setup), program));
}

}  // namespace velins
