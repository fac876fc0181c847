// velins --remove: add-on packets taken out of an installation, their files
// deleted where they are still as installed, their registry entries freed;
// its lines and its exit status.
#pragma once

#include <string>
#include <vector>

#include "installer/installer.h"
#include "platform/machine/front_end.h"
#include "velins/installation.h"

namespace velins {

struct RemoveRequest {
    std::string target;                // TARGET as given (UTF-8)
    std::vector<std::string> packets;  // the PACKETs as given
};

// One packet taken out, as far as it got. File names are CP437.
struct RemovedPacket {
    std::string archive;                   // its DOS name in the packet folder
    std::string packetName;                // vel.dat's name for it
    std::size_t files = 0;                 // the files its archive brings
    std::vector<std::string> deleted;      // as installed, and deleted
    std::vector<std::string> gone;         // not there (or no file name): nothing to delete
    std::vector<std::string> keptChanged;  // other bytes than the entry: the user's, kept
    std::vector<std::string> keptShared;   // another packet of the installation brings it too
    std::vector<std::string> failed;       // as installed, but it could not be deleted
    bool listRemoved = false;              // its program list is gone
    installer::Unregistered registry = installer::Unregistered::failed;
    bool done = false;  // its files and its registry entries were all handled
};

// Whether a packet is out whole: every file deleted, gone or kept for
// another packet, its program list deleted and its record freed.
bool removedWhole(const RemovedPacket& packet);

// The removal's report: refused, or its target and packets.
struct RemoveReport : InstallationReport {
    std::vector<RemovedPacket> packets;
    bool done = false;  // every packet was handled
};

// Takes the add-on packets of `request` out of the installation in
// `request.target`, one after the other, with the archives of the current
// folder. Refused before anything changes when a packet is not there, is the
// kernel, or is not named by vel.dat, or when the archive of the kernel or of
// another add-on that vel.dat names is not there (the files they share could
// not be told). For each packet: every file of its entries that is byte for
// byte the entry is deleted, unless the kernel, another add-on that vel.dat
// still names, or the product itself (its data files, the program lists)
// has a file of that name; a changed file is kept. Then its program list is
// deleted and its vel.dat record freed, under the target's lock
// (unregisterPacket). Only names of the target directory are ever deleted.
// Fills `report` as it goes.
void removePackets(installer::Installer& installer, const RemoveRequest& request,
                   RemoveReport& report);

// One line per packet and a summary, as the host is told them.
std::string removeLines(const RemoveReport& report, const platform::ProgramEnd& why);
// 0 when every file of every packet is gone or kept for another packet and
// the registry is updated, 4 when a changed file was kept or a file or
// registry entry could not be removed, 2 for a refused removal, 128 + N for
// a signal.
int removeStatus(const RemoveReport& report, const platform::ProgramEnd& why);

}  // namespace velins
