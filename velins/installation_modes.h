// velins --verify and --remove as programs on the PC: run with the console
// front end and the one end path, their closing work printing the lines (or
// the JSON object) and giving the exit status.
#pragma once

#include "platform/host/host_program.h"
#include "velins/options.h"

namespace velins {

// Runs the mode that `options` names with the drives and packet folder of
// `setup` (its front end is set here). Ends the process; returns only when
// the front end could not start, with the status to exit with.
int runInstallationMode(const Options& options, platform::HostSetup setup);

}  // namespace velins
