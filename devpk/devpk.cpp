// The devpk program on the host: options, help and version texts, exit
// statuses, and the run over the archives given on the command line.
#include "devpk/devpk.h"

#include "platform/dos/cp437.h"
#include "platform/host/command_line.h"
#include "velor_version.h"

namespace devpk {

namespace {

using platform::ExitStatus;

// Each id links a row of optionSpecs to its case in readCommandLine; a new option needs all three,
// and a line in helpText.
enum OptionId { optionDirectory, optionHelp, optionVersion };

// Fields are the long name, the short letter (0 for none), whether an argument follows, and the
// id.
constexpr platform::OptionSpec optionSpecs[] = {
    {"directory", 'C', true, optionDirectory},
    {"help", 'h', false, optionHelp},
    {"version", 0, false, optionVersion},
};

const char* const helpText =
    "usage: devpk [-C DIR] [ARCHIVE]...\n"
    "       devpk -h | --help | --version\n"
    "Unpacks each packet ARCHIVE in turn into the current folder, showing each\n"
    "entry's name, size and a running percentage; the first archive that does\n"
    "not reach its end stops the run. Without an ARCHIVE it asks for one name\n"
    "(VPK-Archive Name:), which may also be piped in; the name ends at the\n"
    "first control character.\n"
    "\n"
    "Options:\n"
    "  -C, --directory=DIR  unpack into the folder DIR (it must exist)\n"
    "  -h, --help           show this text\n"
    "      --version        show the version\n"
    "\n"
    "Exit status: 0 every entry extracted whole, 1 anything else (a failure\n"
    "reported on standard error, \"File not found.\", output that could not be\n"
    "written), 2 bad usage.\n";

// Appends to err and prints nothing itself; the return type matches readCommandLine's, so a caller
// can return the result directly.
std::optional<ExitStatus> usageError(std::string& err, const std::string& reason) {
    err += std::string(extractor::programName) + ": " + reason + "\nTry 'devpk --help'.\n";
    return ExitStatus::usage;
}

// Returns the failure status along with the report, so the call can stand as an argument of
// finished.
ExitStatus fail(platform::Console& console, const std::string& what) {
    console.reportError(std::string(extractor::programName) + ": " + what);
    return ExitStatus::extractFailed;
}

// The end of every run: everything sent, and a failed output told.
ExitStatus finished(platform::Console& console, ExitStatus status) {
    // The error is asked for after finish, so that a failure while sending the last of the output
    // counts too.
    console.finish();
    // A failed output replaces the status passed in: a run that extracted everything still ends as
    // extractFailed, and one that had already failed gets a second report.
    if (const int error = console.outputError(); error != 0) {
        return fail(console, "cannot write standard output: " + platform::hostErrorText(error));
    }
    return status;
}

}  // namespace

// Parse errors come first, then the options, then the operands. Help and version return from
// inside the option loop, so "devpk -h" with an empty archive name still prints the help.
std::optional<ExitStatus> readCommandLine(const std::vector<std::string>& args, Options& options,
                                          std::string& out, std::string& err) {
    // Clears what the caller's object held, so that no folder or archive from before survives.
    options = Options{};
    platform::ParsedCommandLine parsed;
    std::string error;
    if (!platform::parseCommandLine(args, optionSpecs, parsed, error)) {
        return usageError(err, error);
    }
    for (const auto& option : parsed.options) {
        switch (option.id) {
            case optionHelp:
                out += helpText;
                return ExitStatus::extracted;
            case optionVersion:
                out += std::string(extractor::programName) + " " VELOR_VERSION "\n";
                return ExitStatus::extracted;
            case optionDirectory:
                // An empty outputFolder stands for the current folder, so an empty argument would
                // otherwise unpack there without a word.
                if (option.argument.empty()) {
                    return usageError(err, "empty folder name for -C");
                }
                // A repeated -C overwrites the earlier one, so the last folder wins.
                options.outputFolder = option.argument;
                break;
            default:
                break;
        }
    }
    // Refused here because extractArchive would notice an empty name only at its turn, after the
    // archives before it were unpacked.
    for (const auto& operand : parsed.operands) {
        if (operand.empty()) {
            return usageError(err, "empty archive name");
        }
    }
    options.archives = parsed.operands;
    return std::nullopt;
}

// A missing archive counts as a failure too: fileNotFound becomes extractFailed, just as failed
// does.
ExitStatus statusOf(extractor::RunEnd end) {
    return end == extractor::RunEnd::endOfArchive ? ExitStatus::extracted
                                                  : ExitStatus::extractFailed;
}

// Each return goes through finished, so that output errors are noticed on early failures as well;
// a new exit has to do the same.
ExitStatus runDevpk(const Options& options, platform::Console& console, platform::DosFiles& files) {
    // Everything named is checked before anything is read or written.
    std::string folder;
    if (!options.outputFolder.empty()) {
        bool complete = false;
        folder = platform::utf8ToCp437(options.outputFolder, &complete);
        // A name that CP437 cannot hold in full is not looked up, since the converted text would
        // name something else; it counts as an invalid name.
        const platform::DosError error =
            complete ? files.checkDirectory(folder) : platform::DosError::invalidName;
        if (error != platform::DosError::none) {
            return finished(console, fail(console, "cannot use folder " + options.outputFolder +
                                                       ": " + platform::dosErrorText(error)));
        }
    }
    for (const auto& name : options.archives) {
        bool complete = false;
        // The converted name is dropped because extractArchive converts again. Only whether it
        // fits matters here: a bad third name stops the run before the first archive is unpacked.
        // Whether an archive exists is not found out until its turn.
        platform::utf8ToCp437(name, &complete);
        if (!complete) {
            return finished(
                console,
                fail(console, "cannot open " + name + ": " +
                                  platform::dosErrorText(platform::DosError::invalidName)));
        }
    }

    if (options.archives.empty()) {
        return finished(console, statusOf(extractor::runExtractor(console, files, folder)));
    }
    for (const auto& name : options.archives) {
        const ExitStatus status = statusOf(extractor::extractArchive(console, files, name, folder));
        // With A, a missing B and C given, A's entries stay in the folder, C is not opened and the
        // run fails.
        if (status != ExitStatus::extracted) {
            return finished(console, status);
        }
    }
    return finished(console, ExitStatus::extracted);
}

}  // namespace devpk
