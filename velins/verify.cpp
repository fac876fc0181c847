// velins --verify: which packets are checked, the comparison of their files,
// the lines and the exit status.
#include "velins/verify.h"

#include <algorithm>

#include "installer/installer.h"
#include "platform/dos/cp437.h"
#include "velins/words.h"

namespace velins {

namespace {

using Cause = platform::ProgramEnd::Cause;

// The packet's result once its files are known.
VerifyResult resultOf(const VerifiedPacket& packet) {
    // Without an opened archive there are no files to judge, so this comes first: no error means
    // an empty archive, while any other value means it could not be opened.
    if (!packet.files.opened) {
        return packet.files.openError == platform::DosError::none ? VerifyResult::empty
                                                                  : VerifyResult::unreadable;
    }
    // Tested before the lists, so an archive not read whole gives unreadable even when changed or
    // missing files were found; packetLine still names those.
    if (!packet.files.readWhole()) {
        return VerifyResult::unreadable;
    }
    // Relies on sortFiles having filled both lists for this packet.
    if (!packet.changed.empty() || !packet.missing.empty()) {
        return VerifyResult::differs;
    }
    // Reached only with both lists empty, so damaged speaks of the archive and not of the files. A
    // packet with differences and an early end stays differs.
    return packet.files.earlyEnd == installer::EarlyEnd::none ? VerifyResult::installed
                                                              : VerifyResult::damaged;
}

// Why the reading of an archive ended early, after "; ".
std::string earlyEndText(installer::EarlyEnd earlyEnd) {
    using installer::EarlyEnd;
    switch (earlyEnd) {
        case EarlyEnd::damaged:
            return "the rest of its archive is damaged";
        case EarlyEnd::unreadable:
            return "the rest of its archive could not be read";
        case EarlyEnd::headerCutShort:
        case EarlyEnd::entryCutShort:
            return "its archive is cut short";
        // Gives an empty text; packetLine asks only when there was an early end, so no bare "; "
        // is printed.
        case EarlyEnd::none:
            break;
    }
    return "";
}

std::string packetLine(const VerifiedPacket& packet) {
    const std::size_t count = packet.files.files.size();
    std::string text;
    switch (packet.result) {
        case VerifyResult::notChecked:
            // Returns at once because the shared ending below prints the archive's name, which is
            // empty for a packet not checked.
            return platform::cp437ToUtf8(packet.packetName) +
                   ": not checked: vel.dat names it, but its archive is not in the packet folder";
        case VerifyResult::empty:
            text = "empty archive, nothing to check";
            break;
        case VerifyResult::unreadable:
            // Two cases share this result: an archive that never opened has only its error to
            // tell, while one opened but not read through goes on to the counts of the files that
            // were read.
            if (!packet.files.opened) {
                text = std::string("its archive could not be opened (") +
                       platform::dosErrorText(packet.files.openError) + ")";
                break;
            }
            [[fallthrough]];
        case VerifyResult::installed:
        case VerifyResult::damaged:
        case VerifyResult::differs: {
            // sortFiles puts a file in at most one of the lists, so the sum counts none twice.
            const std::size_t wrong = packet.changed.size() + packet.missing.size();
            if (wrong == 0) {
                text = count == 1   ? "its 1 file as installed"
                       : count == 2 ? "both files as installed"
                                    : "all " + std::to_string(count) + " files as installed";
            } else {
                // With 5 files, A changed and B missing, this builds "2 of 5 files not as
                // installed; changed: A; missing: B".
                text = std::to_string(wrong) + " of " + plural(count, "file", "files") +
                       " not as installed";
                if (!packet.changed.empty()) {
                    text += "; changed: " + someNames(packet.changed);
                }
                if (!packet.missing.empty()) {
                    text += "; missing: " + someNames(packet.missing);
                }
            }
            if (packet.files.earlyEnd != installer::EarlyEnd::none) {
                text += "; " + earlyEndText(packet.files.earlyEnd);
            }
            break;
        }
    }
    return platform::cp437ToUtf8(packet.files.archive) + ": " + text;
}

// Sorts the files of a packet into changed and missing, counting a file that
// another packet brings as installed when it is that packet's entry.
void sortFiles(VerifiedPacket& packet, const std::vector<PacketFiles>& others) {
    packet.changed.clear();
    packet.missing.clear();
    for (const PacketFile& file : packet.files.files) {
        // A missing file is listed without asking the other packets; only a changed one can be
        // excused by them.
        if (file.state == FileState::missing) {
            packet.missing.push_back(file.name);
        } else if (file.state == FileState::changed) {
            // The lookup goes by the file's key. If packets P and Q both bring X and the disk
            // holds Q's, X is changed for P but as installed for Q, so P does not list it.
            const bool asOther = std::any_of(others.begin(), others.end(), [&](const auto& other) {
                const PacketFile* same = other.file(file.key);
                return same != nullptr && same->state == FileState::asInstalled;
            });
            if (!asOther) {
                packet.changed.push_back(file.name);
            }
        }
    }
}

}  // namespace

void verifyInstallation(platform::DosFiles& files, const VerifyRequest& request,
                        const std::function<void()>& poll, VerifyReport& report) {
    // Drops whatever the caller's report held, so `done` is false until the last step and every
    // early return leaves it so.
    report = VerifyReport{};
    report.packetFolder = files.currentHostFolder();
    Installation installation;
    if (!readReportedInstallation(files, request.target, installation, report)) {
        return;
    }

    // The packets of the installation whose archives are here: the kernel
    // and the add-ons vel.dat names.
    std::vector<std::string> installed;
    // Gathered even when packets are named on the command line, since these archives are also the
    // ones that may excuse a changed file further down.
    for (const std::string& archive : installation.archives) {
        if (installer::isKernelPacketName(archive) || installation.names(archive)) {
            installed.push_back(archive);
        }
    }
    std::vector<std::string> checked;
    if (request.packets.empty()) {
        checked = installed;
        if (checked.empty()) {
            report.refuse("no archive of the packets installed in " +
                          platform::cp437ToUtf8(installation.target) + " is in " +
                          report.packetFolder + " (name the folder with --packets DIR)");
            return;
        }
    } else {
        for (const std::string& typed : request.packets) {
            std::string archive;
            std::string error;
            // One name that cannot be resolved refuses the whole check, before any packet's files
            // are compared.
            if (!findPacketArchive(files, typed, archive, error)) {
                report.refuse(error);
                return;
            }
            // Two spellings that lead to the same archive are checked once, at the place of the
            // first.
            if (std::find(checked.begin(), checked.end(), archive) == checked.end()) {
                checked.push_back(archive);
            }
        }
    }

    for (const std::string& archive : checked) {
        // The reference holds only until the next emplace_back, which may move the vector's
        // elements. The result keeps its default, notChecked, until the later loop sets it.
        VerifiedPacket& packet = report.packets.emplace_back();
        packet.packetName = installer::registry::packetNamesOf(archive).packetName;
        packet.files = readPacketFiles(files, archive, installation.target, true, poll);
    }
    // A changed file may be one that another packet brought: those packets
    // are read only when a file is not as installed.
    std::vector<PacketFiles> all;
    // Missing files do not count here, because sortFiles never looks for them in another packet.
    const bool anyChanged = std::any_of(report.packets.begin(), report.packets.end(), [](auto& p) {
        return std::any_of(p.files.files.begin(), p.files.files.end(),
                           [](const PacketFile& file) { return file.state == FileState::changed; });
    });
    if (anyChanged) {
        for (const std::string& archive : installed) {
            // A packet already read for the check is copied instead of having its archive read a
            // second time.
            const auto same =
                std::find_if(report.packets.begin(), report.packets.end(),
                             [&](const auto& p) { return p.files.archive == archive; });
            all.push_back(same != report.packets.end()
                              ? same->files
                              : readPacketFiles(files, archive, installation.target, true, poll));
        }
    }
    // A separate loop, because a packet may be excused by one read after it. When nothing was
    // changed, `all` is empty and only missing files are sorted out.
    for (VerifiedPacket& packet : report.packets) {
        std::vector<PacketFiles> others;
        for (const PacketFiles& other : all) {
            // The packet itself is left out, so only a different archive can vouch for its file.
            if (other.archive != packet.files.archive) {
                others.push_back(other);
            }
        }
        // Must come before resultOf, which judges by the lists filled here.
        sortFiles(packet, others);
        packet.result = resultOf(packet);
    }
    // Only the default check lists these. They are added after the results are set, so resultOf
    // does not replace their notChecked.
    if (request.packets.empty()) {
        for (const installer::registry::RegistryRecord& record : installation.velDat) {
            if (!record.isFree() && installation.archiveOf(record).empty()) {
                VerifiedPacket& packet = report.packets.emplace_back();
                packet.packetName = record.first;
                packet.result = VerifyResult::notChecked;
            }
        }
    }
    // Reached only when every packet has its result; verifyStatus needs it to tell a finished
    // check from one cut off.
    report.done = true;
}

std::string verifyLines(const VerifyReport& report, const platform::ProgramEnd& why) {
    const std::string program = "velins: ";
    if (report.refused) {
        return "";  // said on standard error
    }
    const std::string where = report.shownTarget();
    // Packets already in the report are not listed, since their results are set only after all the
    // archives have been read.
    if (why.cause == Cause::signal) {
        return program + "ended by a signal before the check" +
               (report.target.empty() ? "" : " of " + where) + " was done\n";
    }
    std::string text;
    std::size_t checked = 0;
    // This one counts packets, while `changed` and `missing` count files: one packet of three with
    // 2 changed and 1 missing file gives "1 of 3 packets not as installed (2 changed, 1 missing)".
    std::size_t notAsInstalled = 0;
    std::size_t changed = 0;
    std::size_t missing = 0;
    std::size_t notChecked = 0;
    for (const VerifiedPacket& packet : report.packets) {
        text += packetLine(packet) + "\n";
        // Skipped before `checked` grows, so the summary's total covers only packets whose
        // archives were there.
        if (packet.result == VerifyResult::notChecked) {
            ++notChecked;
            continue;
        }
        ++checked;
        changed += packet.changed.size();
        missing += packet.missing.size();
        // Damaged and unreadable packets count as not installed even when they add nothing to the
        // changed and missing files.
        const bool whole =
            packet.result == VerifyResult::installed || packet.result == VerifyResult::empty;
        notAsInstalled += whole ? 0 : 1;
    }
    text += program + where + ": ";
    if (notAsInstalled == 0) {
        text += "every file of " + plural(checked, "packet", "packets") + " as installed";
    } else {
        text += std::to_string(notAsInstalled) + " of " + plural(checked, "packet", "packets") +
                " not as installed (" + std::to_string(changed) + " changed, " +
                std::to_string(missing) + " missing)";
    }
    if (notChecked > 0) {
        text += "; " + plural(notChecked, "packet", "packets") + " not checked, no archive in " +
                report.packetFolder;
    }
    return text + "\n";
}

int verifyStatus(const VerifyReport& report, const platform::ProgramEnd& why) {
    // `done` is needed because all_of is true for an empty list, as after a check that stopped
    // before its first packet.
    const bool whole =
        report.done && std::all_of(report.packets.begin(), report.packets.end(), [](auto& p) {
            // A packet without an archive does not spoil the status; only the lines mention it.
            return p.result == VerifyResult::installed || p.result == VerifyResult::empty ||
                   p.result == VerifyResult::notChecked;
        });
    return installationStatus(report, why, whole);
}

}  // namespace velins
