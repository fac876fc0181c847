// End signals of a process that runs a program on the emulated PC. SIGINT,
// SIGTERM, SIGHUP and SIGQUIT are only noted by their handler: the front end
// ends the run at the program's next device call, through the end path, so
// that every file is flushed and closed, the terminal given back and the
// summary so far printed, and the process exits with 128 + the signal. A
// second end signal before that ends the process at once.
#pragma once

namespace platform {

// Installs the handlers (once; later calls do nothing). Also ignores SIGXFSZ,
// so that a write over a file-size limit fails like a full disk, and SIGPIPE,
// so that output into a closed pipe fails instead of killing the process.
void installEndSignalHandlers();

// The end signal waiting to be acted on, or 0.
int pendingEndSignal();

// Notes an end the host did not signal (the terminal hung up: SIGHUP),
// unless a signal is already waiting.
void noteEndSignal(int number);

// What a second end signal runs before the process goes: an
// async-signal-safe restore of what a front end took over (the terminal).
void setEmergencyRestore(void (*restore)());

}  // namespace platform
