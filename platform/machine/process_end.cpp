// The end path of a process that runs a DOS program.
#include "platform/machine/process_end.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace platform {

int plainExitCode(const ProgramEnd& why) {
    switch (why.cause) {
        case ProgramEnd::Cause::exited:
            return why.code;
        case ProgramEnd::Cause::signal:
            return signalExitCode(why.code);
        case ProgramEnd::Cause::scriptFailed:
        case ProgramEnd::Cause::frontEndFailed:
            break;
    }
    return EXIT_FAILURE;
}

ProcessEnd::ProcessEnd(std::string programName, DosFiles& files, FrontEnd& frontEnd,
                       ClosingWork closingWork, SignalDeath signalDeath)
    : programName_(std::move(programName)),
      files_(files),
      frontEnd_(frontEnd),
      closingWork_(std::move(closingWork)),
      signalDeath_(signalDeath) {}

void ProcessEnd::end(ProgramEnd why) {
    if (ending_) {
        std::_Exit(plainExitCode(why));
    }
    ending_ = true;
    // Buffered writes reach their files before anything is said about them.
    files_.closeAll();
    frontEnd_.stop(why);
    // The closing work flushes what it wrote and judges a failure to write it.
    const int status = closingWork_ ? closingWork_(why) : plainExitCode(why);
    // Every stream, as exit would: a death by signal flushes none.
    std::fflush(nullptr);
    if (why.cause == ProgramEnd::Cause::signal && signalDeath_ != nullptr) {
        signalDeath_(why.code);
    }
    std::exit(status);
}

void ProcessEnd::fatal(std::string_view message) {
    if (!ending_) {
        ending_ = true;
        files_.closeAll();
        ProgramEnd why;
        frontEnd_.stop(why);
    }
    std::fflush(stdout);
    std::fprintf(stderr, "%s%sinternal error: %.*s\n", programName_.c_str(),
                 programName_.empty() ? "" : ": ", static_cast<int>(message.size()),
                 message.data());
    std::fflush(stderr);
    std::abort();
}

}  // namespace platform
