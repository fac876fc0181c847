// The installer's account of its run for the host: the answers a person
// gave, the outcome of each packet, the write failures that cost data and
// the notices for the host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace installer {

// What became of a selected packet.
enum class PacketResult {
    notInstalled,     // on the list, and its installation never came
    notFound,         // its archive was not there
    notOpened,        // its archive is there but could not be opened
    emptyRemoved,     // an empty archive, deleted
    emptyNotRemoved,  // an empty archive that could not be deleted
    unpacked,         // its entries were read (see the counts and the early end)
};

// What ended the reading of an archive before its end.
enum class EarlyEnd {
    none,            // read to its end
    damaged,         // a header holds a size the format cannot hold
    unreadable,      // a header could not be read
    headerCutShort,  // the archive ends inside an entry header
    entryCutShort,   // the archive ends inside an entry's data
};

// One packet of the selection list and what became of it, as data: the
// host program says it in words.
struct PacketOutcome {
    std::string name{};     // as the list shows it ("EDITOR.VPK")
    bool selected = false;  // chosen for installation
    PacketResult result = PacketResult::notInstalled;
    // unpacked: the entries read, and the files of the installation that
    // could not be written while the packet was installed (their DOS paths
    // as InstallReport::failedFiles has them).
    std::size_t entries = 0;
    std::vector<std::string> failedFiles{};
    EarlyEnd earlyEnd = EarlyEnd::none;
    // entryCutShort: the entry's file name (CP437) and the bytes its file
    // has of its size.
    std::string cutEntry{};
    std::uint64_t cutPresentBytes = 0;
    std::uint64_t cutWholeBytes = 0;
    // The packet could not be installed whole: it could not be opened or
    // read to its end, it is damaged or cut short, or an entry of it was
    // skipped for its name.
    bool incomplete = false;
};

struct InstallReport {
    // The terms were accepted.
    bool termsAccepted = false;
    // The target directory once confirmed: the field's text as typed and the
    // directory made of it (one trailing backslash removed).
    bool targetConfirmed = false;
    std::string typedTarget;  // CP437
    std::string target;       // CP437
    // The selection list as it was when [Install] was clicked.
    bool selectionMade = false;
    std::vector<PacketOutcome> packets;
    // The autostart question's answer.
    bool autostartAnswered = false;
    bool autostart = false;
    // The finish screen was confirmed.
    bool finished = false;
    // Skipped failures that left a file of the installation unwritten or cut
    // short, and the distinct DOS paths they concerned, in the order they came.
    std::uint64_t writeFailures = 0;
    std::vector<std::string> failedFiles;
    // The search for the packet archives failed: the list may lack some.
    bool searchFailed = false;
    // What the host is told besides the outcome, each once, in the order
    // it came (CP437): that the run waited for another installer, say.
    std::vector<std::string> notices;

    // Whether every file of the installation was written whole and every
    // selected packet was installed whole.
    bool complete() const {
        if (!failedFiles.empty() || searchFailed) {
            return false;
        }
        for (const PacketOutcome& entry : packets) {
            if (entry.selected && entry.incomplete) {
                return false;
            }
        }
        return true;
    }

    // The outcome of the packet called `name`, appended when it is not listed.
    PacketOutcome& packet(const std::string& name) {
        for (PacketOutcome& entry : packets) {
            if (entry.name == name) {
                return entry;
            }
        }
        PacketOutcome& entry = packets.emplace_back();
        entry.name = name;
        entry.selected = true;
        return entry;
    }
};

}  // namespace installer
