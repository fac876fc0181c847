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

// The lines a run ends with: one per packet of the list in its order (when
// the list was confirmed), then a summary. `hostFolder` is the target's host
// folder; `why` says how the run ended (a signal ends it unfinished).
std::string outcomeLines(const installer::InstallReport& report, std::string_view programName,
                         std::string_view hostFolder,
                         const platform::ProgramEnd& why = platform::ProgramEnd{});

// The exit status of a run that ended for `why` with `report`: installed (0),
// nothing installed by the user's choice (1), installed incompletely (4),
// a failed script (3), a front end that could not start (2, as bad usage)
// or 128 + the signal.
int outcomeStatus(const installer::InstallReport& report, const platform::ProgramEnd& why);

}  // namespace velins
