// The outcome lines of an installation: each packet, then the summary.
#include "velins/outcome.h"

#include "platform/dos/cp437.h"

namespace velins {

namespace {

std::string yesNoText(bool value) {
    return value ? "yes" : "no";
}

std::string plural(std::size_t count, std::string_view one, std::string_view many) {
    return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

}  // namespace

bool installationComplete(const installer::InstallReport& report) {
    return report.failedFiles.empty();
}

std::string outcomeLines(const installer::InstallReport& report, std::string_view programName,
                         std::string_view hostFolder) {
    std::string text;
    std::size_t installed = 0;
    for (const installer::PacketOutcome& packet : report.packets) {
        text += platform::cp437NameToUtf8(packet.name) + ": " +
                (packet.selected ? packet.outcome : std::string("not selected")) + "\n";
        installed += packet.selected ? 1 : 0;
    }
    const std::string target = platform::cp437ToUtf8(report.target);
    text += std::string(programName) + ": ";
    if (installationComplete(report)) {
        text += "installed " + plural(installed, "packet", "packets") + " into " + target + " (" +
                std::string(hostFolder) + "); autostart " + yesNoText(report.autostart) + "\n";
    } else {
        text += "the installation into " + target +
                " is incomplete: " + plural(report.failedFiles.size(), "file", "files") +
                " could not be written (see VELINS_LOG)\n";
    }
    return text;
}

}  // namespace velins
