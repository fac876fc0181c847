// The velins program on the host: reads its command line and environment,
// maps the drives, prepares an unattended run, starts the installer on the
// emulated PC and, once it has ended, does the host's closing work.
#pragma once

namespace velins {

// The whole program as main runs it: gives the exit status (most runs end
// the process from inside and never return).
int runVelins(int argc, char** argv);

}  // namespace velins
