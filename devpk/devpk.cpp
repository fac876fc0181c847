// The devpk program on the host: options, help and version texts, exit
// statuses, the run over the archives given on the command line, and the
// program's start on the PC.
#include "devpk/devpk.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <utility>

#include "platform/dos/cp437.h"
#include "platform/host/command_line.h"
#include "platform/host/host_program.h"
#include "velor_version.h"

namespace devpk {

namespace {

// These ids tie the rows of optionSpecs to the switch in readCommandLine; a new option needs an
// id, a row and a case, because the switch's default skips an unknown id without a word.
enum OptionId { optionDirectory, optionHelp, optionVersion };

// The true marks the option that takes an argument, which arrives as option.argument; a short
// letter of 0 leaves --version with its long form alone.
constexpr platform::OptionSpec optionSpecs[] = {
    {"directory", 'C', true, optionDirectory},
    {"help", 'h', false, optionHelp},
    {"version", 0, false, optionVersion},
};

// Appended to the output as it stands, so it carries its own final newline. Its option list and
// status numbers are typed by hand and have to follow optionSpecs and ExitStatus when those
// change.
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
    "written, a reader that went away: every entry is still extracted), 2 bad\n"
    "usage; 128+N as a shell shows it when signal N ended the run: the file in\n"
    "progress is closed with every block written, then devpk dies of the signal.\n";

// Appends to err and leaves the writing to the caller. The return type is that of readCommandLine,
// so a check there can report and leave in one statement.
std::optional<ExitStatus> usageError(std::string& err, const std::string& reason) {
    err += std::string(extractor::programName) + ": " + reason + "\nTry 'devpk --help'.\n";
    return ExitStatus::usage;
}

ExitStatus fail(platform::DosConsole& console, const std::string& what) {
    console.reportError(std::string(extractor::programName) + ": " + what);
    return ExitStatus::extractFailed;
}

// The end of every run: everything sent, and a failed output told.
ExitStatus finished(platform::DosConsole& console, ExitStatus status) {
    // Sending what is left can itself fail, so this has to come before outputError is asked; the
    // other way round, a failure in the last bytes would go unnoticed.
    console.finish();
    // An output failure outranks the status passed in: a run that ended as extracted (0) still
    // gives 1 here.
    if (const int error = console.outputError(); error != 0) {
        return fail(console, "cannot write standard output: " + platform::hostErrorText(error));
    }
    return status;
}

}  // namespace

std::optional<ExitStatus> readCommandLine(const std::vector<std::string>& args, Options& options,
                                          std::string& out, std::string& err) {
    // Clears what an earlier call may have left, so that a folder or archive list cannot carry
    // over.
    options = Options{};
    platform::ParsedCommandLine parsed;
    std::string error;
    if (!platform::parseCommandLine(args, optionSpecs, parsed, error)) {
        return usageError(err, error);
    }
    // Options take effect in the order the parser lists them, and the first help or version ends
    // the reading. With --help ahead of an empty -C the help is shown; with the empty -C first it
    // is a usage error.
    for (const auto& option : parsed.options) {
        switch (option.id) {
            case optionHelp:
                out += helpText;
                return ExitStatus::extracted;
            case optionVersion:
                out += std::string(extractor::programName) + " " VELOR_VERSION "\n";
                return ExitStatus::extracted;
            case optionDirectory:
                if (option.argument.empty()) {
                    return usageError(err, "empty folder name for -C");
                }
                // A later -C replaces an earlier one.
                options.outputFolder = option.argument;
                break;
            default:
                break;
        }
    }
    // Refused here, an empty name is bad usage (2) before anything is unpacked; extractArchive
    // would also refuse it, but as a failed extraction (1) and after the archives ahead of it.
    for (const auto& operand : parsed.operands) {
        if (operand.empty()) {
            return usageError(err, "empty archive name");
        }
    }
    options.archives = parsed.operands;
    return std::nullopt;
}

// Both fileNotFound and failed become 1, so the host cannot tell them apart by status.
ExitStatus statusOf(extractor::RunEnd end) {
    return end == extractor::RunEnd::endOfArchive ? ExitStatus::extracted
                                                  : ExitStatus::extractFailed;
}

// Each return goes through finished, which sends pending output and may turn success into failure;
// a new early return must do the same.
ExitStatus runDevpk(const Options& options, platform::Pc& pc) {
    platform::DosConsole& console = pc.console();
    platform::DosFiles& files = pc.files();
    // Everything named is checked before anything is read or written.
    std::string folder;
    if (!options.outputFolder.empty()) {
        bool complete = false;
        // The extractor takes the folder in CP437. If the conversion is not complete, the folder
        // is not looked up at all and counts as an invalid name; the message shows the name as it
        // was given.
        folder = platform::utf8ToCp437(options.outputFolder, &complete);
        const platform::DosError error =
            complete ? files.checkDirectory(folder) : platform::DosError::invalidName;
        if (error != platform::DosError::none) {
            return finished(console, fail(console, "cannot use folder " + options.outputFolder +
                                                       ": " + platform::dosErrorText(error)));
        }
    }
    for (const auto& name : options.archives) {
        bool complete = false;
        // The converted name is dropped, since extractArchive converts it again; just the
        // completeness matters. A bad third name thus stops the run before the first archive is
        // unpacked, while a missing file is noticed when its turn comes.
        platform::utf8ToCp437(name, &complete);
        if (!complete) {
            return finished(
                console,
                fail(console, "cannot open " + name + ": " +
                                  platform::dosErrorText(platform::DosError::invalidName)));
        }
    }

    if (options.archives.empty()) {
        return finished(console, statusOf(extractor::runExtractor(pc, folder)));
    }
    for (const auto& name : options.archives) {
        // Files from earlier archives stay in place when a later one fails, and the archives after
        // it are not tried.
        const ExitStatus status = statusOf(extractor::extractArchive(pc, name, folder));
        if (status != ExitStatus::extracted) {
            return finished(console, status);
        }
    }
    return finished(console, ExitStatus::extracted);
}

// Serves twice in runDevpkProgram: as the result of the closing work and to turn what
// runDosProgram returns into the process status.
int endStatus(const platform::ProgramEnd& why) {
    switch (why.cause) {
        case platform::ProgramEnd::Cause::exited:
            return why.code;  // runDevpk's status, handed to DOS as the exit code
        case platform::ProgramEnd::Cause::signal:
            return platform::signalExitCode(why.code);
        case platform::ProgramEnd::Cause::scriptFailed:
        case platform::ProgramEnd::Cause::frontEndFailed:
            break;
    }
    // Reached when the script or the front end failed: there is no status from runDevpk to pass
    // on, so the run counts as failed.
    return exitCode(ExitStatus::extractFailed);
}

int runDevpkProgram(const std::vector<std::string>& args) {
    // Before any file is opened: no archive or entry may take the number of
    // a closed standard stream.
    platform::reserveStandardDescriptors();
    // A reader that goes away makes an output failure, reported like any other.
    platform::ignoreBrokenPipes();
    Options options;
    std::string out;
    std::string err;
    // A status here means the run is over before a PC is set up: help, version or bad usage. For
    // bad usage out is empty and the reason is in err.
    if (const auto status = readCommandLine(args, options, out, err)) {
        // Help or version text that could not be written ends with 1, although readCommandLine
        // gave extracted.
        if (const int error = platform::writeText(STDOUT_FILENO, out); error != 0) {
            err += std::string(extractor::programName) +
                   ": cannot write standard output: " + platform::hostErrorText(error) + "\n";
            platform::writeText(STDERR_FILENO, err);
            return exitCode(ExitStatus::extractFailed);
        }
        platform::writeText(STDERR_FILENO, err);
        return exitCode(*status);
    }
    char folder[PATH_MAX];
    // getcwd also fails when the path does not fit the buffer; the run then stops, as relative
    // archive names would have no base.
    if (getcwd(folder, sizeof folder) == nullptr) {
        platform::writeText(STDERR_FILENO, std::string(extractor::programName) +
                                               ": cannot find the current folder: " +
                                               platform::hostErrorText(errno) + "\n");
        return exitCode(ExitStatus::extractFailed);
    }
    // No drives: archive names are host paths, relative to this folder.
    platform::HostSetup setup;
    setup.programName = extractor::programName;
    setup.currentFolder = folder;
    setup.frontEnd = platform::FrontEndKind::console;
    setup.pathForm = pathForm;
    platform::DosProgram program;
    // The status travels as a plain number through pc.exit and comes back in endStatus as why.code
    // with the cause exited. The lambda holds options by reference, so options has to outlive the
    // run.
    program.run = [&options](platform::Pc& pc) { pc.exit(exitCode(runDevpk(options, pc))); };
    program.closingWork = [](const platform::ProgramEnd& why, platform::Pc&) {
        return endStatus(why);
    };
    return endStatus(platform::runDosProgram(std::move(setup), program));
}

}  // namespace devpk
