// Starts a DOS program on the emulated machine: builds the machine with the
// front end the host program chose (the terminal, headless with a script, or
// the standard streams as the DOS console), runs the program and ends the
// process through one end path.
#pragma once

#include <functional>
#include <string>

#include "platform/dos/dos_files.h"
#include "platform/frontend/script.h"
#include "platform/machine/front_end.h"
#include "platform/machine/pc.h"

namespace platform {

class Machine;

// The front end a program runs with.
enum class FrontEndKind {
    terminal,  // the full screen in the terminal, with its mouse and keys
    headless,  // virtual time, input from `script`, the screen as dumps
    console,   // the standard streams as the DOS console (a command-line program)
};

// How the host runs a program.
struct HostSetup {
    std::string programName;    // starts the messages on stderr
    DriveTable drives;          // the mapped drive letters
    std::string currentFolder;  // the host folder that is the current directory at the start
    PathForm pathForm = PathForm::dos;  // how the file services read the paths they are given
    FrontEndKind frontEnd = FrontEndKind::terminal;
    Script script;  // the headless front end's
    // Whether the machine may leave out a pointer hide and show that would
    // change nothing (off to compare a run with one that makes every call).
    bool pointerPairShortcut = true;
    // Whether a run of drawings nobody can see one by one may be made as
    // its last drawing alone (off to compare a run with one that makes
    // every drawing; off too without the pointer pair's shortcut).
    bool drawingCollapse = true;
    // Headless: a file that gets a line for every picture and every frame
    // ("" for none), to compare runs frame by frame.
    std::string frameTraceFile;
    // Headless: a file that gets each frame that differs from the one before
    // ("" for none), to replay a run's frames through a renderer.
    std::string frameRecordFile;
};

// A DOS program as the host runs it.
struct DosProgram {
    // The program's main routine on the PC; it normally ends through
    // Pc::exit, and returning counts as DOS exit code 0.
    std::function<void(Pc& pc)> run;
    // The host's closing work, once every DOS file is closed and the terminal
    // is back: what the program adds on the host (summary lines, files for
    // the shell). Maps the end to the process's exit status (the program's
    // own statuses, the signal rule). Without it the status is
    // plainExitCode's.
    std::function<int(const ProgramEnd& why, Pc& pc)> closingWork;
};

// Runs `program` as the process's main. Returns only when the front end
// cannot start (the message is printed, nothing has run): an end of cause
// frontEndFailed, which the host program maps to its status.
ProgramEnd runDosProgram(HostSetup setup, const DosProgram& program);

}  // namespace platform
