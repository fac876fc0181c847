// The outcome of an installer run as the host is told it: one line per
// packet, a summary that names what failed, and the exit status.
#pragma once

#include <string>
#include <string_view>

#include "installer/install_report.h"
#include "platform/machine/front_end.h"

namespace velins {

// What became of one packet of the list, in words: "installed, 3 files",
// "not found", "not selected" ...
std::string packetOutcomeText(const installer::PacketOutcome& packet);

// Whether every file of the installation was written completely and every
// selected packet installed whole.
bool installationComplete(const installer::InstallReport& report);

// Whether the run found no packet archive to list (and its search did not
// fail): it wrote the product's data files, and no packet.
bool foundNoArchive(const installer::InstallReport& report);

// Where the host finds what the summary speaks of (host paths).
struct OutcomePlaces {
    std::string hostFolder{};    // the target directory's host folder
    std::string packetFolder{};  // the folder the packet archives were looked for in
    std::string logFile{};       // the file VELINS_LOG names; "" when there is no log
};

// The lines a run ends with: one per packet of the list in its order (when
// the list was confirmed), then a summary; `why` says how the run ended (a
// signal ends it unfinished). Only packets that were unpacked count as
// installed. A summary of failures names the log, or says how to get one.
// Every name is shown as its glyphs (no control byte reaches the terminal).
std::string outcomeLines(const installer::InstallReport& report, std::string_view programName,
                         const OutcomePlaces& places,
                         const platform::ProgramEnd& why = platform::ProgramEnd{});

// The exit status of a run that ended for `why` with `report`: installed (0),
// nothing installed by the user's choice (1), installed incompletely (4, also
// for a run that found no packet archive: it installed no product), a failed
// script (3), a front end that could not start (2, as bad usage) or 128 +
// the signal.
int outcomeStatus(const installer::InstallReport& report, const platform::ProgramEnd& why);

}  // namespace velins
