// End signals of a process that runs a program on the emulated PC. SIGINT,
// SIGTERM, SIGHUP and SIGQUIT are only noted by their handler: the front end
// ends the run at the program's next device call, through the end path, so
// that every file is flushed and closed, the terminal given back and the
// summary so far printed; the process then dies of the signal, as GNU tools
// do. A further end signal within a second of the first waits for that end
// path; one that comes later ends the process at once (the terminal given
// back), so that a program that does not get to its end path still goes.
#pragma once

#include <signal.h>

#include <array>

namespace platform {

// The end signals, in the order the handlers are installed.
inline constexpr std::array<int, 4> endSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// How long after the first end signal a further one ends the process at once.
inline constexpr long long endSignalGraceNs = 1'000'000'000;

// Installs the handlers (once; later calls do nothing). An end signal the
// process was started with ignored (nohup, a script's background job) stays
// ignored. Also ignores SIGXFSZ, so that a write over a file-size limit
// fails like a full disk, and SIGPIPE, so that output into a closed pipe
// fails instead of killing the process.
void installEndSignalHandlers();

// The end signal waiting to be acted on, or 0.
int pendingEndSignal();

// Notes an end the host did not signal (the terminal hung up: SIGHUP),
// unless a signal is already waiting.
void noteEndSignal(int number);

// What a forced end runs before the process goes: an async-signal-safe
// restore of what a front end took over (the terminal).
void setEmergencyRestore(void (*restore)());

// Ends the process by signal `number` with its default action (after the end
// path). Returns only when that signal would not end it: one the process was
// started with ignored, or one no handler here took over; the caller then
// exits with its status.
void dieOfEndSignal(int number);

}  // namespace platform
