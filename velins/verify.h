// velins --verify: an installation checked against its packet archives, file
// by file, reading only; its lines, its JSON and its exit status.
#pragma once

#include <string>
#include <vector>

#include "platform/dos/dos_files.h"
#include "platform/machine/front_end.h"
#include "velins/installation.h"

namespace velins {

struct VerifyRequest {
    std::string target;                // TARGET as given (UTF-8)
    std::vector<std::string> packets;  // the PACKETs as given; none: the installation's
};

// What became of one packet of the check.
enum class VerifyResult {
    installed,   // every file byte for byte its entry
    differs,     // a file changed or missing
    damaged,     // the files read are as installed, but the archive ends early
    unreadable,  // its archive could not be opened or read through
    empty,       // its archive is empty: it brings nothing to check
    notChecked,  // vel.dat names it, but its archive is not in the packet folder
};

struct VerifiedPacket {
    std::string packetName;  // vel.dat's name for it, or the archive's name up to its "."
    PacketFiles files;       // its archive ("" when not checked) and files
    VerifyResult result = VerifyResult::notChecked;
    std::vector<std::string> changed;  // file names (CP437), in archive order
    std::vector<std::string> missing;
};

// The check's report: refused, or its target and packets.
struct VerifyReport : InstallationReport {
    std::string packetFolder;
    std::vector<VerifiedPacket> packets;
    bool done = false;  // every packet was checked
};

// Checks the installation in `request.target` against the packet archives of
// the current folder: by default the kernel packet and every add-on that
// vel.dat names whose archive is there (the others are listed as not
// checked); otherwise the packets named. A file that two packets bring
// counts as installed when it is byte for byte the entry of either. Opens
// nothing for writing and takes no lock: every registry file is replaced
// whole by one rename, so that it is read either as it was or as it is.
// `poll` is called between entries. Fills `report` as it goes.
void verifyInstallation(platform::DosFiles& files, const VerifyRequest& request,
                        const std::function<void()>& poll, VerifyReport& report);

// One line per packet and a summary, as the host is told them.
std::string verifyLines(const VerifyReport& report, const platform::ProgramEnd& why);
// 0 when every file of every packet checked is as installed, 4 when one is
// not (or an archive could not be read whole), 2 for a refused check, 128 + N
// for a signal.
int verifyStatus(const VerifyReport& report, const platform::ProgramEnd& why);

}  // namespace velins
