// The devpk program on the host: its command line, help and version texts,
// exit statuses, and the run over the archives it is given or asked for.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "extractor/extractor.h"
#include "platform/dos/dos_files.h"
#include "platform/exit_status.h"
#include "platform/frontend/console.h"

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
std::optional<platform::ExitStatus> readCommandLine(const std::vector<std::string>& args,
                                                    Options& options, std::string& out,
                                                    std::string& err);

// The status that the end of an archive's run gives the host.
platform::ExitStatus statusOf(extractor::RunEnd end);

// Does what `options` asks for, with `files` reading paths in pathForm:
// checks the output folder and every archive name first, then unpacks each
// archive in turn (or the one named at the prompt when none is given) and
// stops at the first that does not reach its end. Output that could not be
// written is reported at the end and turns the status into a failure.
// Failures are reported on the console's error channel.
platform::ExitStatus runDevpk(const Options& options, platform::Console& console,
                              platform::DosFiles& files);

}  // namespace devpk
