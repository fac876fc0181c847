// The devpk extractor's run: prompt, archive name, one line per entry with its
// percentage, and the three regular ends; any failure stops it with a report.
#include "extractor/extractor.h"

#include "platform/dos/cp437.h"

namespace extractor {

namespace {

using platform::DosError;

// Redraws the percentage from the progress column after every copy step.
class ConsoleProgress final : public archive::ProgressStep {
public:
    explicit ConsoleProgress(platform::Console& console) : console_(console) {}
    void step(std::uint32_t written, std::uint32_t size) override {
        console_.moveToColumn(progressColumn);
        console_.write(progressText(written, size));
    }

private:
    platform::Console& console_;
};

// The extractor has no failure rule of its own: the first failure stops it.
class StopAtFirst final : public archive::FailureHandler {
public:
    archive::FailureAction failed(archive::FileStep failedStep, std::string_view failedPath,
                                  DosError failure) override {
        step = failedStep;
        error = failure;
        path = std::string(failedPath);
        return archive::FailureAction::stop;
    }
    archive::FileStep step = archive::FileStep::createOutput;
    DosError error = DosError::none;
    std::string path;
};

int fail(platform::Console& console, const std::string& what) {
    console.reportError(std::string(programName) + ": " + what);
    return exitFailure;
}

std::string reason(DosError error) {
    return platform::dosErrorText(error);
}

const char* const helpText =
    "usage: devpk [--help | --version]\n"
    "Asks for the name of a packet archive (VPK-Archive Name:) and unpacks\n"
    "every entry of it into the current folder, showing each entry's name,\n"
    "size and a running percentage. The name may also be piped in.\n"
    "Exit status: 0 at the end of the archive or for \"File not found.\",\n"
    "1 after a failure (reported on standard error), 2 for a wrong argument.\n";

}  // namespace

std::string trimBlanks(std::string_view line) {
    const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    while (!line.empty() && isBlank(line.front())) {
        line.remove_prefix(1);
    }
    while (!line.empty() && isBlank(line.back())) {
        line.remove_suffix(1);
    }
    return std::string(line);
}

std::string progressText(std::uint32_t written, std::uint32_t size) {
    const std::uint64_t percent =
        size == 0 ? 100 : static_cast<std::uint64_t>(written) * 100 / size;
    std::string text(1, ' ');  // built by appending: GCC 12 misreports " " + std::string
    text += std::to_string(percent);
    text += " %";
    return text;
}

std::string entryLineText(const archive::EntryHeader& header) {
    return "Extracting " + header.fileName + "(" + header.shownSize() + ")";
}

int handleArguments(const std::vector<std::string>& args, std::string& out, std::string& err) {
    if (args.empty()) {
        return -1;
    }
    if (args.size() == 1 && args[0] == "--help") {
        out += helpText;
        return exitRegular;
    }
    if (args.size() == 1 && args[0] == "--version") {
        out += "devpk 3.00\n";
        return exitRegular;
    }
    err +=
        "devpk: takes no arguments (the archive name is asked for)\nusage: devpk [--help | "
        "--version]\n";
    return exitUsage;
}

int runExtractor(platform::Console& console, platform::DosFiles& files) {
    ExtractorRun run(files);
    console.write("VPK-Archive Name:");
    std::string line;
    if (!console.readLine(line)) {
        // End of input without a line: an empty archive name.
        console.finishLine();
        line.clear();
    }
    run.typedName = trimBlanks(line);
    if (run.typedName.empty()) {
        return fail(console, "no archive name given");
    }
    bool complete = false;
    run.archiveName = platform::utf8ToCp437(run.typedName, &complete);
    if (!complete) {
        return fail(console, "cannot open " + run.typedName + ": " + reason(DosError::invalidName));
    }
    const std::string shownArchive = platform::cp437ToUtf8(run.archiveName);

    if (archive::openArchive(run.archive, run.archiveName) == 0) {
        const DosError openError = run.archive.openError;
        if (openError != DosError::none && openError != DosError::fileNotFound) {
            return fail(console, "cannot open " + shownArchive + ": " + reason(openError));
        }
        if (const DosError error = archive::discardEmptyArchive(run.archive, run.archiveName);
            error != DosError::none) {
            return fail(console, "cannot delete " + shownArchive + ": " + reason(error));
        }
        console.write("File not found.");
        console.endLine();
        return exitRegular;
    }

    ConsoleProgress progress(console);
    StopAtFirst failures;
    while (true) {
        const archive::HeaderResult result = archive::readEntryHeader(run.archive, run.header);
        if (run.archive.readError != DosError::none) {
            archive::closeArchive(run.archive);
            return fail(console,
                        "cannot read " + shownArchive + ": " + reason(run.archive.readError));
        }
        if (result == archive::HeaderResult::endOfArchive) {
            break;
        }
        const std::string shownName = platform::cp437ToUtf8(run.header.fileName);
        if (result == archive::HeaderResult::corrupt) {
            archive::closeArchive(run.archive);
            return fail(console, shownArchive + ": entry " + shownName + ": size " +
                                     std::to_string(run.header.size) + " is outside the format");
        }
        console.write(entryLineText(run.header));
        // An entry of size 0 (also a size field without digits) gets an empty
        // file and no progress step: its line shows no percentage.
        const DosError error =
            archive::copyEntryData(run.archive, run.header, run.header.fileName,
                                   archive::extractorBlockThreshold, progress, failures);
        if (error != DosError::none) {
            archive::closeArchive(run.archive);
            const std::string& failedName =
                failures.step == archive::FileStep::readArchive ? shownArchive : shownName;
            return fail(console, std::string("cannot ") + archive::fileStepName(failures.step) +
                                     " " + failedName + ": " + reason(error));
        }
        console.endLine();
        if (archive::archiveEnded(run.archive)) {
            break;
        }
    }
    // Every entry is out, but a failing close is still a failed operation.
    if (const DosError error = archive::closeArchive(run.archive); error != DosError::none) {
        return fail(console, "cannot close " + shownArchive + ": " + reason(error));
    }
    console.write("-= End of Archive =-");
    console.endLine();
    return exitRegular;
}

}  // namespace extractor
