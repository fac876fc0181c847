// The run of velins --verify and --remove: the work on the PC, then the
// closing work's lines or JSON and the status.
#include "velins/installation_modes.h"

#include <cstdio>
#include <string>

#include "installer/installer.h"
#include "platform/dos/cp437.h"
#include "platform/host/host_setup.h"
#include "velins/exit_status.h"
#include "velins/failure_log.h"
#include "velins/json.h"
#include "velins/remove.h"
#include "velins/verify.h"

namespace velins {

namespace {

constexpr const char* programName = "velins";

// What the closing work needs of the run.
struct ModeState {
    bool removing = false;
    bool json = false;
    VerifyRequest verifyRequest;
    RemoveRequest removeRequest;
    VerifyReport verifyReport;
    RemoveReport removeReport;
    installer::Installer* installer = nullptr;
    FailureLog failureLog;  // VELINS_LOG, for the removal's failures
};

int closingWork(ModeState& state, const platform::ProgramEnd& why) {
    if (state.installer != nullptr) {
        state.installer->failures.finishLog();
    }
    const bool refused = state.removing ? state.removeReport.refused : state.verifyReport.refused;
    const std::string& error = state.removing ? state.removeReport.error : state.verifyReport.error;
    int status = state.removing ? removeStatus(state.removeReport, why)
                                : verifyStatus(state.verifyReport, why);
    if (refused) {
        std::fprintf(stderr, "%s: %s\n", programName, error.c_str());
    }
    std::string text;
    if (state.json) {
        text = state.removing ? removeJson(state.removeReport, why, status)
                              : verifyJson(state.verifyReport, why, status);
    } else {
        text = state.removing ? removeLines(state.removeReport, why)
                              : verifyLines(state.verifyReport, why);
    }
    std::fputs(text.c_str(), stdout);
    std::string flushError;
    if (!platform::flushStandardOutput(flushError)) {
        std::fprintf(stderr, "%s: %s\n", programName, flushError.c_str());
        if (status == exitCode(ExitStatus::checked)) {
            status = exitCode(ExitStatus::differs);
        }
    }
    return status;
}

}  // namespace

int runInstallationMode(const Options& options, platform::HostSetup setup) {
    // The run's state lives until the process ends inside the end path.
    static ModeState state;
    state.removing = !options.remove.empty();
    state.json = options.json;
    state.verifyRequest = VerifyRequest{options.verify, options.targetPackets};
    state.removeRequest = RemoveRequest{options.remove, options.targetPackets};
    setup.frontEnd = platform::FrontEndKind::console;
    // A removal's log is opened before anything is changed, as an
    // installation's is: a log that cannot be had is said now.
    if (std::string error; state.removing && !state.failureLog.open(error)) {
        std::fprintf(stderr, "%s: VELINS_LOG: %s\n", programName,
                     platform::shownText(error).c_str());
        return exitCode(ExitStatus::usage);
    }

    platform::DosProgram program;
    program.run = [](platform::Pc& pc) {
        // Between two files the program looks for a key, as a DOS program
        // checks for Ctrl-Break: an end signal ends the run there.
        if (!state.removing) {
            verifyInstallation(
                pc.files(), state.verifyRequest, [&pc] { static_cast<void>(pc.readKey()); },
                state.verifyReport);
            pc.exit(platform::dosNormalExit);
        }
        installer::Installer installer(pc, state.failureLog.sink());
        state.installer = &installer;
        removePackets(installer, state.removeRequest, state.removeReport);
        pc.exit(platform::dosNormalExit);
    };
    program.closingWork = [](const platform::ProgramEnd& why, platform::Pc&) {
        return closingWork(state, why);
    };
    const platform::ProgramEnd end = platform::runDosProgram(std::move(setup), program);
    return closingWork(state, end);
}

}  // namespace velins
