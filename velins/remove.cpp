// velins --remove: the checks before anything changes, the files of each
// packet deleted or kept, the registry update, the lines and the status.
#include "velins/remove.h"

#include <algorithm>
#include <set>

#include "installer/registry.h"
#include "platform/dos/cp437.h"
#include "velins/words.h"

namespace velins {

namespace {

using Cause = platform::ProgramEnd::Cause;
using installer::registry::RegistryRecord;

// Parts with nothing to tell are left out, apart from the count of deleted files, which is given
// even when it is 0. A packet with 3 files deleted and 1 missing reads "removed; 3 files deleted,
// 1 already gone". "removal begun" marks a packet whose work was cut off before done was set.
std::string packetLine(const RemovedPacket& packet) {
    std::string text = platform::cp437ToUtf8(packet.archive) + ": ";
    text += packet.done ? "removed; " : "removal begun; ";
    text += plural(packet.deleted.size(), "file", "files") + " deleted";
    if (!packet.gone.empty()) {
        text += ", " + std::to_string(packet.gone.size()) + " already gone";
    }
    if (!packet.keptChanged.empty()) {
        text += "; kept " + std::to_string(packet.keptChanged.size()) +
                " changed: " + someNames(packet.keptChanged);
    }
    if (!packet.keptShared.empty()) {
        text += "; kept " + std::to_string(packet.keptShared.size()) +
                " that the installation still needs: " + someNames(packet.keptShared);
    }
    if (!packet.failed.empty()) {
        text += "; could not delete " + std::to_string(packet.failed.size()) + ": " +
                someNames(packet.failed);
    }
    // listRemoved and registry get their results from unregisterPacket, just before done is set.
    // Until then they say nothing about a failure, hence the test on done here and in the next
    // check.
    if (packet.done && !packet.listRemoved) {
        text += "; its program list " +
                platform::cp437ToUtf8(installer::registry::packetNamesOf(packet.archive).listName) +
                " could not be deleted";
    }
    if (packet.done && packet.registry == installer::Unregistered::failed) {
        text += "; its record in vel.dat could not be freed";
    }
    return text;
}

}  // namespace

// Files already gone and files kept for another packet do not count against the packet: both are a
// regular end of a removal. A changed file left behind does, and so does a file that could not be
// deleted.
bool removedWhole(const RemovedPacket& packet) {
    return packet.done && packet.keptChanged.empty() && packet.failed.empty() &&
           packet.listRemoved && packet.registry != installer::Unregistered::failed;
}

// Works in two phases. The first resolves the operands, gathers the packets of the installation
// and reads their archives; each refusal lies there, before a file is deleted. The second deletes
// packet by packet. The results go straight into the caller's report, so what was done so far is
// on record if the run ends midway.
void removePackets(installer::Installer& installer, const RemoveRequest& request,
                   RemoveReport& report) {
    report = RemoveReport{};
    platform::DosFiles& files = installer.pc.files();
    Installation installation;
    if (!readReportedInstallation(files, request.target, installation, report)) {
        return;
    }
    const std::string target = platform::cp437ToUtf8(installation.target);
    const std::string packetFolder = files.currentHostFolder();

    std::vector<std::string> removed;
    for (const std::string& typed : request.packets) {
        std::string archive;
        std::string error;
        if (!findPacketArchive(files, typed, archive, error)) {
            report.refuse(error);
            return;
        }
        const std::string shown = platform::cp437ToUtf8(archive);
        if (installer::isKernelArchive(archive)) {
            report.refuse(shown + " is the kernel packet: --remove takes out add-on packets only");
            return;
        }
        if (!installation.names(archive)) {
            report.refuse("vel.dat of " + target + " does not name " + shown +
                          ": it is not installed there as an add-on");
            return;
        }
        // An operand repeated, or typed in two ways that lead to the same archive, is taken once;
        // a second pass would only report the files just deleted as gone.
        if (std::find(removed.begin(), removed.end(), archive) == removed.end()) {
            removed.push_back(archive);
        }
    }

    // The packets that stay, whose files are kept: the kernel and every
    // other add-on that vel.dat names. Without an archive of one of them
    // the files it shares with a removed packet cannot be told.
    std::vector<std::string> staying;
    const auto kernel =
        std::find_if(installation.archives.begin(), installation.archives.end(),
                     [](const auto& name) { return installer::isKernelPacketName(name); });
    if (kernel == installation.archives.end()) {
        report.refuse("the kernel packet VELINS.VPK is not in " + packetFolder +
                      ": the files it shares with the packets to remove cannot be told"
                      " (name the folder with --packets DIR)");
        return;
    }
    staying.push_back(*kernel);
    std::set<std::string> listNames;  // every program list vel.dat names, upper case
    for (const RegistryRecord& record : installation.velDat) {
        if (record.isFree()) {
            continue;
        }
        listNames.insert(platform::dosUpper(record.second));
        // No record is exempt, so the packets to be removed get into staying too. They are sorted
        // out again for each packet in the deleting loop, where the files of those not yet removed
        // still count as needed.
        const std::string archive = installation.archiveOf(record);
        if (archive.empty()) {
            report.refuse("vel.dat of " + target + " names " + platform::cp437ToUtf8(record.first) +
                          ", whose archive is not in " + packetFolder +
                          ": the files it shares with the packets to remove cannot be told"
                          " (name the folder with --packets DIR)");
            return;
        }
        if (std::find(staying.begin(), staying.end(), archive) == staying.end()) {
            staying.push_back(archive);
        }
    }
    // Every archive involved must be read through, or a file could be missed.
    std::vector<PacketFiles> names;
    for (const std::string& archive : staying) {
        PacketFiles packet = readPacketFiles(files, archive, installation.target, false, {});
        // The last refusal. Of this reading the archive names and file keys are used; the state of
        // each file comes from the second reading, made when the packet's turn comes.
        if (!packet.readWhole()) {
            report.refuse("cannot read the packet archive " + platform::cp437ToUtf8(archive) +
                          " in " + packetFolder + " through");
            return;
        }
        names.push_back(std::move(packet));
    }

    installer.targetPath = installation.target;
    const auto poll = [&] { static_cast<void>(installer.pc.readKey()); };
    for (const std::string& archive : removed) {
        // What the packets still installed bring: those not removed so far.
        std::set<std::string> kept;
        for (const PacketFiles& other : names) {
            // Leaves out the packet at hand and those handled before it, which are in
            // report.packets already. Say A and B are removed in this order and share a file no
            // other packet brings: for A the file is kept, as B still needs it; for B, A is gone
            // and the file is deleted. So a shared file goes with the last packet that brings it.
            const bool gone = other.archive == archive ||
                              std::any_of(report.packets.begin(), report.packets.end(),
                                          [&](const RemovedPacket& done) {
                                              return done.archive == other.archive;
                                          });
            if (!gone) {
                for (const PacketFile& file : other.files) {
                    kept.insert(file.key);
                }
            }
        }
        const std::string ownList =
            platform::dosUpper(installer::registry::packetNamesOf(archive).listName);

        // Entered before the first file is touched, so that a run cut off in this packet still
        // shows it. The reference stays valid because nothing else is added to the vector during
        // this round.
        RemovedPacket& packet = report.packets.emplace_back();
        packet.archive = archive;
        packet.packetName = installer::registry::packetNamesOf(archive).packetName;
        const PacketFiles packetFiles =
            readPacketFiles(files, archive, installation.target, true, poll);
        packet.files = packetFiles.files.size();
        for (const PacketFile& file : packetFiles.files) {
            // The program list of another add-on is protected even if this archive brings a file
            // of that name; the packet's own list is not.
            const bool product = isProductDataFile(file.key) ||
                                 (listNames.count(file.key) != 0 && file.key != ownList);
            // The order of the branches decides the report. A missing file is gone, whatever else
            // holds for it. A needed file is kept as shared before its state is looked at, so one
            // that is both changed and shared does not spoil the exit status.
            if (file.key.empty() || file.state == FileState::missing) {
                packet.gone.push_back(file.name);
            } else if (product || kept.count(file.key) != 0) {
                packet.keptShared.push_back(file.name);
            } else if (file.state == FileState::changed) {
                packet.keptChanged.push_back(file.name);
            } else {
                const platform::DosError deleted =
                    installer.files.remove(installation.target + "\\" + file.name);
                (deleted == platform::DosError::none ? packet.deleted : packet.failed)
                    .push_back(file.name);
            }
            poll();
        }
        // Comes after the files on purpose. While vel.dat still names the packet, a removal that
        // was cut off can be started again with the same command: the check of the operands
        // accepts it, and the files deleted earlier are counted as gone.
        packet.registry = installer::unregisterPacket(installer, archive, packet.listRemoved);
        packet.done = true;
    }
    report.done = true;
}

std::string removeLines(const RemoveReport& report, const platform::ProgramEnd& why) {
    if (report.refused) {
        return "";  // said on standard error
    }
    std::string text;
    std::size_t changed = 0;
    std::size_t failed = 0;
    bool registryFailed = false;
    for (const RemovedPacket& packet : report.packets) {
        text += packetLine(packet) + "\n";
        changed += packet.keptChanged.size();
        failed += packet.failed.size();
        registryFailed =
            registryFailed || (packet.done && (!packet.listRemoved ||
                                               packet.registry == installer::Unregistered::failed));
    }
    const std::string where = report.shownTarget();
    text += "velins: ";
    // An empty target means the signal came before the installation was identified, so there is no
    // directory to name and nothing to finish.
    if (why.cause == Cause::signal && report.target.empty()) {
        return text + "ended by a signal before the removal began\n";
    }
    if (why.cause == Cause::signal) {
        return text + "ended by a signal during the removal from " + where +
               "; run the same command again to finish it\n";
    }
    const std::size_t done = static_cast<std::size_t>(std::count_if(
        report.packets.begin(), report.packets.end(), [](auto& packet) { return packet.done; }));
    text += "removed " + plural(done, "packet", "packets") + " from " + where;
    std::vector<std::string> problems;
    if (changed > 0) {
        problems.push_back("kept " + plural(changed, "changed file", "changed files"));
    }
    if (failed > 0) {
        problems.push_back(plural(failed, "file", "files") + " could not be deleted");
    }
    if (registryFailed) {
        problems.push_back("the registry could not be updated");
    }
    // The first problem follows a semicolon, the others commas: with 2 changed files and 1 failure
    // the line ends in "; kept 2 changed files, 1 file could not be deleted".
    for (std::size_t i = 0; i < problems.size(); ++i) {
        text += (i == 0 ? "; " : ", ") + problems[i];
    }
    return text + "\n";
}

// report.done has to be asked as well, because all_of is true for an empty list: a run that ended
// before its first packet would otherwise pass as whole.
int removeStatus(const RemoveReport& report, const platform::ProgramEnd& why) {
    const bool whole =
        report.done && std::all_of(report.packets.begin(), report.packets.end(),
                                   [](auto& packet) { return removedWhole(packet); });
    return installationStatus(report, why, whole);
}

}  // namespace velins
