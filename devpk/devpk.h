// The devpk program on the host: its command line, help and version texts,
// exit statuses, the run over the archives it is given or asked for, and the
// whole program as it runs the extractor on the PC with the console front end.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "devpk/exit_status.h"
#include "extractor/extractor.h"
#include "platform/machine/front_end.h"
#include "platform/machine/pc.h"

namespace devpk {

// How devpk's file services read paths: its operands, -C and the typed name
// are host paths relative to the current folder, whatever characters they
// hold ("C:x.vpk", "a\\b.vpk"); no drive is mapped.
inline constexpr platform::PathForm pathForm = platform::PathForm::host;

// What the command line asks for.
struct Options {
    std::string outputFolder;           // -C DIR as given (UTF-8); "" = the current folder
    std::vector<std::string> archives;  // the operands (UTF-8 host paths); none = the prompt
};

// Reads the command line (arguments without the program name) into
// `options`. Gives nothing when the run goes on; otherwise the status to end
// with, having put the help or version text into `out`, or a one-line reason
// and the "Try" line into `err`.
std::optional<ExitStatus> readCommandLine(const std::vector<std::string>& args, Options& options,
                                          std::string& out, std::string& err);

// The status that the end of an archive's run gives the host.
ExitStatus statusOf(extractor::RunEnd end);

// Does what `options` asks for on the PC, whose file services read paths
// in pathForm: checks the output folder and every
// archive name first, then unpacks each archive in turn (or the one named at
// the prompt when none is given) and stops at the first that does not reach
// its end. Output that could not be written is reported at the end and turns
// the status into a failure. Failures are reported on the DOS console's error
// channel.
ExitStatus runDevpk(const Options& options, platform::Pc& pc);

// The status a run that ended for `why` gives the host, as its closing work
// maps it: the run's own (runDevpk's, handed to DOS as its exit code), or
// 128 + the signal that ended it.
int endStatus(const platform::ProgramEnd& why);

// The whole program as main runs it, with the arguments after the program's
// name: the command line, then the run on the PC through the host runner,
// whose end path closes and flushes every file before the process ends
// (also on SIGINT or SIGTERM). Gives the exit status when the run never
// started; a run ends the process from inside.
int runDevpkProgram(const std::vector<std::string>& args);

}  // namespace devpk
