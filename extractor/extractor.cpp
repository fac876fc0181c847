// The devpk extractor's run: prompt, archive name, one line per entry with its
// percentage, and the three regular ends; any failure stops it with a report.
#include "extractor/extractor.h"

#include <algorithm>

#include "platform/dos/cp437.h"

namespace extractor {

namespace {

using platform::DosError;

// Redraws the percentage from the progress column after a copy step that
// changes it. A step whose percentage is the one shown would write the same
// text over itself and leave the cursor where it stands, so it is left out:
// a threshold says from which count on the percentage is higher.
class ConsoleProgress final : public archive::ProgressStep {
public:
    explicit ConsoleProgress(platform::DosConsole& console) : console_(console) {}

    // The next step is an entry's first: it writes in any case.
    void startEntry() { shown_ = false; }

    void step(std::uint32_t written, std::uint32_t size, std::uint64_t) override {
        if (!shown_ || written >= nextChange_) {
            show(written, size);
        }
    }

    // Goes from one change of the percentage to the next: the steps between
    // would change nothing.
    void steps(const archive::StepRun& run) override {
        std::uint32_t written = run.first;
        if (shown_ && written < nextChange_) {
            if (nextChange_ > run.last) {
                return;
            }
            written = static_cast<std::uint32_t>(nextChange_);
        }
        while (true) {
            show(written, run.size);
            if (nextChange_ > run.last) {
                return;
            }
            written = static_cast<std::uint32_t>(nextChange_);
        }
    }

private:
    void show(std::uint32_t written, std::uint32_t size) {
        // An entry's counts fit 32 bits even times 101, so that the divisions
        // are the processor's shorter ones.
        static_assert(std::uint64_t{archive::maxEntrySize} * 101 < (std::uint64_t{1} << 32));
        const std::uint32_t percent = progressPercent(written, size);
        // The smallest count at which the whole percentage passes this one.
        if (percent >= 100) {
            nextChange_ = ~std::uint64_t{0};
        } else if (size <= archive::maxEntrySize) {
            nextChange_ = ((percent + 1) * size + 99u) / 100u;
        } else {
            nextChange_ = ((std::uint64_t{percent} + 1) * size + 99) / 100;
        }
        char text[progressFieldBytes];
        const std::size_t length = writeProgressField(percent, text);
        console_.moveToColumn(progressColumn);
        console_.write(std::string_view(text, length));
        shown_ = true;
    }

    platform::DosConsole& console_;
    bool shown_ = false;
    std::uint64_t nextChange_ = 0;
};

RunEnd fail(platform::DosConsole& console, const std::string& what) {
    console.reportError(std::string(programName) + ": " + what);
    return RunEnd::failed;
}

std::string reason(DosError error) {
    return platform::dosErrorText(error);
}

// Where an entry's file goes: its name in the output folder. The slash
// separates in DOS and in host paths alike; a backslash may be part of a
// host folder's name.
std::string outputPathOf(std::string_view outputFolder, const std::string& fileName) {
    if (outputFolder.empty()) {
        return fileName;
    }
    std::string path(outputFolder);
    if (path.back() != '/') {
        path += '/';
    }
    return path + fileName;
}

}  // namespace

// Blanks inside the line stay. A line of blanks alone is used up by the first loop and gives an
// empty string.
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

// The cut comes before the trim, so blanks in front of the control character go as well: "A.VPK ",
// an escape and "[C" give "A.VPK".
std::string archiveNameOf(std::string_view line) {
    const auto isControl = [](char c) {
        // Where char is signed, the bytes of non-ASCII UTF-8 letters are negative and would pass
        // for control characters, cutting the name short.
        const auto code = static_cast<unsigned char>(c);
        return (code < 0x20 && c != '\t') || code == 0x7F;
    };
    const auto cut = std::find_if(line.begin(), line.end(), isControl);
    // Without a control character, cut is the end of the line and the whole line is kept.
    return trimBlanks(line.substr(0, static_cast<std::size_t>(cut - line.begin())));
}

std::uint32_t progressPercent(std::uint32_t written, std::uint32_t size) {
    if (size == 0) {
        return 100;
    }
    // Within an entry's size the product fits 32 bits: the shorter division.
    return size <= archive::maxEntrySize
               ? written * 100u / size
               : static_cast<std::uint32_t>(static_cast<std::uint64_t>(written) * 100 / size);
}

std::size_t writeProgressField(std::uint32_t percent, char* out) {
    std::size_t length = 0;
    out[length++] = ' ';
    if (percent >= 100) {
        out[length++] = static_cast<char>('0' + percent / 100);
    }
    if (percent >= 10) {
        out[length++] = static_cast<char>('0' + percent / 10 % 10);
    }
    out[length++] = static_cast<char>('0' + percent % 10);
    out[length++] = ' ';
    out[length++] = '%';
    return length;
}

std::string progressText(std::uint32_t written, std::uint32_t size) {
    char text[progressFieldBytes];
    return std::string(text, writeProgressField(progressPercent(written, size), text));
}

// The name stays in CP437 here, while the failure reports take it converted to UTF-8.
std::string entryLineText(const archive::EntryHeader& header) {
    return "Extracting " + header.fileName + "(" + header.shownSize() + ")";
}

RunEnd runExtractor(platform::Pc& pc, std::string_view outputFolder) {
    platform::DosConsole& console = pc.console();
    console.write("VPK-Archive Name:");
    std::string line;
    if (!console.readLine(line)) {
        // End of input without a line: an empty archive name.
        console.finishLine();
        line.clear();
    }
    return extractArchive(pc, archiveNameOf(line), outputFolder);
}

RunEnd extractArchive(platform::Pc& pc, std::string_view name, std::string_view outputFolder) {
    platform::DosConsole& console = pc.console();
    ExtractorRun run(pc.files(), outputFolder);
    run.typedName = std::string(name);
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
        return RunEnd::fileNotFound;
    }

    ConsoleProgress progress(console);
    while (true) {
        const archive::HeaderResult result = archive::readEntryHeader(run.archive, run.header);
        if (result == archive::HeaderResult::readFailed) {
            archive::closeArchive(run.archive);
            return fail(console,
                        "cannot read " + shownArchive + ": " + reason(run.archive.readError));
        }
        if (result == archive::HeaderResult::endOfArchive) {
            break;
        }
        if (result == archive::HeaderResult::cutShort) {
            archive::closeArchive(run.archive);
            return fail(console, shownArchive + ": the entry header at offset " +
                                     std::to_string(run.header.offset) +
                                     " is cut short: " + std::to_string(run.header.presentBytes) +
                                     " of " + std::to_string(archive::headerBytes) + " bytes");
        }
        const auto shownName = [&run] { return platform::cp437ToUtf8(run.header.fileName); };
        if (result == archive::HeaderResult::corrupt) {
            archive::closeArchive(run.archive);
            return fail(console, shownArchive + ": entry " + shownName() + ": size " +
                                     std::to_string(run.header.size) + " is outside the format");
        }
        console.write(entryLineText(run.header));
        // An entry of size 0 (also a size field without digits) gets an empty
        // file and no progress step: its line shows no percentage.
        progress.startEntry();
        const archive::CopyResult copy = archive::copyEntryData(
            run.archive, run.header, outputPathOf(run.outputFolder, run.header.fileName),
            archive::extractorBlockThreshold, progress);
        if (copy.error != DosError::none) {
            archive::closeArchive(run.archive);
            const std::string failedName =
                copy.failedStep == archive::FileStep::readArchive ? shownArchive : shownName();
            return fail(console, std::string("cannot ") + archive::fileStepName(copy.failedStep) +
                                     " " + failedName + ": " + reason(copy.error));
        }
        // The file keeps the bytes that were there; the run ends as failed,
        // and the files already extracted stay.
        if (copy.cutShort) {
            archive::closeArchive(run.archive);
            return fail(console, shownArchive + ": entry " + shownName() +
                                     " is cut short: " + std::to_string(copy.copiedBytes) + " of " +
                                     std::to_string(run.header.size) + " bytes");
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
    return RunEnd::endOfArchive;
}

}  // namespace extractor
