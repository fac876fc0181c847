// Starts a DOS program on the emulated machine: reads the host options (drive
// mapping, headless script, --help), builds the machine and the front end,
// runs the program and does the host's closing work when it ends.
#pragma once

namespace platform {

struct Machine;

// What the host runner needs to know about the program it starts.
struct DosProgram {
    const char* name;               // "velins"
    const char* summary;            // one line for --help
    void (*run)(Machine& machine);  // the program's main routine; normally ends via Machine::exit
};

// Runs `program` as the process's main: returns the exit status.
int runDosProgram(const DosProgram& program, int argc, char** argv);

}  // namespace platform
