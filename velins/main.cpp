// velins: the installer program on the emulated PC.
#include "installer/installer.h"
#include "platform/host/host_program.h"

namespace {
void runVelins(platform::Machine& machine) {
    installer::runInstaller(machine);
}
}  // namespace

int main(int argc, char** argv) {
    const platform::DosProgram program{
        "velins", "installs VELOR v3.00 from the packet archives (*.vpk) of the current folder",
        &runVelins};
    return platform::runDosProgram(program, argc, argv);
}
