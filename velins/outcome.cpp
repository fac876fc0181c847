// The outcome lines and exit status of an installer run.
#include "velins/outcome.h"

#include <cstring>

#include "platform/dos/cp437.h"
#include "velins/exit_status.h"
#include "velins/words.h"

namespace velins {

namespace {

using Cause = platform::ProgramEnd::Cause;

// Turns an installer's report and the way the program ended into the lines shown to the user and
// into an exit status. outcomeLines and outcomeStatus work from the same two inputs and both look
// at a signal first, then at whether the run finished, then at whether the installation is
// complete, so a change to that order in one has to be matched in the other. Names and paths in
// the report are CP437 and are converted to UTF-8 as they enter the text.
std::string yesNoText(bool value) {
    return value ? "yes" : "no";
}

// A name as the host is shown it: its CP437 glyphs in UTF-8, so that a
// control byte of an archive's entry name (an escape sequence, a line end)
// never reaches the terminal raw.
std::string shownName(std::string_view name) {
    return platform::cp437ToUtf8(name);
}

// What ended the reading of an archive early, after "; " ("" for none).
std::string earlyEndText(const installer::PacketOutcome& packet) {
    using installer::EarlyEnd;
    switch (packet.earlyEnd) {
        case EarlyEnd::damaged:
            return "the rest of the archive is damaged";
        case EarlyEnd::unreadable:
            return "the rest of the archive could not be read";
        case EarlyEnd::headerCutShort:
            return "the archive is cut short in an entry header";
        case EarlyEnd::entryCutShort:
            return "the archive is cut short: " + shownName(packet.cutEntry) + " has " +
                   std::to_string(packet.cutPresentBytes) + " of " +
                   std::to_string(packet.cutWholeBytes) + " bytes";
        case EarlyEnd::none:
            break;
    }
    return "";
}

// What made the installation incomplete: the files not written whole, then
// the packets not installed whole.
std::string whatFailed(const installer::InstallReport& report) {
    // A packet the user left out cannot make the installation incomplete, so only selected ones
    // count.
    std::vector<std::string> packets;
    for (const installer::PacketOutcome& entry : report.packets) {
        if (entry.selected && entry.incomplete) {
            packets.push_back(entry.name);
        }
    }
    std::string text;
    if (!report.failedFiles.empty()) {
        text += plural(report.failedFiles.size(), "file", "files") + " could not be written (" +
                someNames(report.failedFiles) + ")";
    }
    if (!packets.empty()) {
        text += std::string(text.empty() ? "" : "; ") +
                plural(packets.size(), "packet", "packets") + " not installed whole (" +
                someNames(packets) + ")";
    }
    if (report.searchFailed) {
        // The std::string is needed: both sides are otherwise character pointers, which cannot be
        // added. The separator appears only when an earlier part was written.
        text += std::string(text.empty() ? "" : "; ") +
                "the search for packet archives failed, so the list may lack some";
    }
    return text;
}

// Why nothing was installed, for a run the user ended before the steps.
std::string whereLeft(const installer::InstallReport& report) {
    // The flags are tested in the order of the screens, so the first one not set names the screen
    // where the user left.
    if (!report.termsAccepted) {
        return "the terms were declined";
    }
    if (!report.targetConfirmed) {
        return "Esc in the directory field";
    }
    return "Esc in the packet list";
}

// Where the log of what failed is, or how to get one.
std::string logHint(const OutcomePlaces& places) {
    if (places.logFile.empty()) {
        return " (set VELINS_LOG=FILE for a log of what failed)";
    }
    return " (see the log " + platform::shownText(places.logFile) + ")";
}

std::string signalName(int number) {
    // sigabbrev_np is a GNU extension that gives the name without its prefix, INT for 2, and null
    // for a number it does not know.
    const char* name = sigabbrev_np(number);
    return name != nullptr ? "SIG" + std::string(name) : "signal " + std::to_string(number);
}

}  // namespace

std::string packetOutcomeText(const installer::PacketOutcome& packet) {
    using installer::PacketResult;
    if (!packet.selected) {
        return "not selected";
    }
    switch (packet.result) {
        case PacketResult::notInstalled:
            return "not installed";
        case PacketResult::notFound:
            return "not found";
        case PacketResult::notOpened:
            return "could not be opened";
        case PacketResult::emptyRemoved:
            return "empty archive, removed";
        case PacketResult::emptyNotRemoved:
            return "empty archive, could not be removed";
        case PacketResult::unpacked:
            break;
    }
    // How many files it gave, or how many of the installation's files could
    // not be written meanwhile; then what ended it early.
    std::string text =
        packet.failedFiles.empty()
            ? "installed, " + plural(packet.entries, "file", "files")
            : plural(packet.failedFiles.size(), "file", "files") + " could not be written";
    const std::string earlyEnd = earlyEndText(packet);
    if (!earlyEnd.empty()) {
        text += "; " + earlyEnd;
    }
    return text;
}

bool installationComplete(const installer::InstallReport& report) {
    return report.complete();
}

bool foundNoArchive(const installer::InstallReport& report) {
    return report.selectionMade && report.packets.empty() && !report.searchFailed;
}

std::string outcomeLines(const installer::InstallReport& report, std::string_view programName,
                         const OutcomePlaces& places, const platform::ProgramEnd& why) {
    std::string text;
    std::size_t installed = 0;
    for (const installer::PacketOutcome& packet : report.packets) {
        text += shownName(packet.name) + ": " + packetOutcomeText(packet) + "\n";
        // An empty archive, or one that was not there or could not be
        // opened, installed nothing.
        installed += packet.selected && packet.result == installer::PacketResult::unpacked ? 1 : 0;
    }
    const std::string target = shownName(report.target);
    const std::string hostFolder = platform::shownText(places.hostFolder);
    text += std::string(programName) + ": ";
    if (why.cause == Cause::signal) {
        text += "ended by " + signalName(why.code);
        if (report.selectionMade) {
            text += " during the installation into " + target + ", which is incomplete";
            const std::string failed = whatFailed(report);
            text += failed.empty() ? std::string() : ": " + failed;
            text += logHint(places) + "\n";
        } else {
            text += "; nothing installed\n";
        }
        return text;
    }
    if (!report.finished) {
        return text + "nothing installed: " + whereLeft(report) + "\n";
    }
    if (foundNoArchive(report)) {
        text += "no packet archive (*.vpk) in " + platform::shownText(places.packetFolder) +
                ", so nothing but the data files was installed into " + target + " (" + hostFolder +
                "); name the archives' folder with --packets DIR\n";
    } else if (installationComplete(report)) {
        text += "installed " + plural(installed, "packet", "packets") + " into " + target + " (" +
                hostFolder + "); autostart " + yesNoText(report.autostart) + "\n";
    } else {
        text += "the installation into " + target + " is incomplete: " + whatFailed(report) +
                logHint(places) + "\n";
    }
    return text;
}

int outcomeStatus(const installer::InstallReport& report, const platform::ProgramEnd& why) {
    switch (why.cause) {
        case Cause::signal:
            return platform::signalExitCode(why.code);
        case Cause::scriptFailed:
            return exitCode(ExitStatus::scriptFailed);
        case Cause::frontEndFailed:
            return exitCode(ExitStatus::usage);
        case Cause::exited:
            break;
    }
    if (!report.finished) {
        return exitCode(ExitStatus::nothingInstalled);
    }
    // A run that found no archive installed no product: it is no success,
    // and not the user's choice either.
    return exitCode(installationComplete(report) && !foundNoArchive(report)
                        ? ExitStatus::installed
                        : ExitStatus::installedIncomplete);
}

}  // namespace velins
