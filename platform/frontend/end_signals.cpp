// The end-signal handlers: the first signal is noted for the front end; a
// further one waits for the end path for a second, then restores the
// terminal and ends the process at once. After the end path the process
// dies of the signal with its default action.
#include "platform/frontend/end_signals.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cstdint>

#include "platform/machine/front_end.h"

namespace platform {

namespace {

// Written by the handlers (which never run at once: each blocks the others)
// and by noteEndSignal with the end signals blocked. The time is written
// before the signal, so that a handler that sees the signal sees its time.
volatile sig_atomic_t pendingSignal = 0;
volatile std::int64_t pendingSinceNs = 0;
// Which end signals have the handler (the others were ignored at the start);
// written before the handlers are installed.
std::array<volatile sig_atomic_t, endSignals.size()> handled{};
bool installed = false;
// Written before the handlers can run and read only by them.
void (*volatile emergencyRestore)() = nullptr;

// Async-signal-safe (clock_gettime).
std::int64_t monotonicNs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Whether `number` is an end signal whose handler is installed.
bool isHandled(int number) {
    for (std::size_t i = 0; i < endSignals.size(); ++i) {
        if (endSignals[i] == number) {
            return handled[i] != 0;
        }
    }
    return false;
}

sigset_t endSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    for (const int number : endSignals) {
        sigaddset(&set, number);
    }
    return set;
}

// Async-signal-safe: the default action back, the signal unblocked and
// raised; returns only when it does not end the process.
void raiseWithDefaultAction(int number) {
    if (!isHandled(number)) {
        return;  // ignored since the start: the process was told not to die of it
    }
    struct sigaction byDefault {};
    sigemptyset(&byDefault.sa_mask);
    byDefault.sa_handler = SIG_DFL;
    ::sigaction(number, &byDefault, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, number);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(number);
}

extern "C" void onEndSignal(int number) {
    const std::int64_t now = monotonicNs();
    if (pendingSignal == 0) {
        // Only noted here: ending now could lose an output file's buffered
        // bytes. The front end ends the run at the next device call.
        pendingSinceNs = now;
        pendingSignal = number;
        return;
    }
    // A further end signal. Within the grace the end path is microseconds
    // away (or under way): leaving now would cut the file in progress at its
    // last buffer, lose the summary and leave replacement files behind.
    if (now - pendingSinceNs < endSignalGraceNs) {
        return;
    }
    // The program has not got to its end for a second: the user gets the
    // terminal back and the process goes, dying of the signal that ended it.
    if (void (*restore)() = emergencyRestore; restore != nullptr) {
        restore();
    }
    const int first = pendingSignal;
    raiseWithDefaultAction(first);
    ::_exit(signalExitCode(first));
}

}  // namespace

void installEndSignalHandlers() {
    if (installed) {
        return;
    }
    installed = true;
    struct sigaction action {};
    // The handlers never interrupt one another.
    action.sa_mask = endSignalSet();
    action.sa_handler = onEndSignal;
    action.sa_flags = 0;
    for (std::size_t i = 0; i < endSignals.size(); ++i) {
        struct sigaction old {};
        ::sigaction(endSignals[i], nullptr, &old);
        if (old.sa_handler == SIG_IGN) {
            continue;  // nohup, a background job of a script: the caller's choice stands
        }
        handled[i] = 1;
        ::sigaction(endSignals[i], &action, nullptr);
    }
    struct sigaction ignore {};
    sigemptyset(&ignore.sa_mask);
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, nullptr);
    ::sigaction(SIGPIPE, &ignore, nullptr);
}

int pendingEndSignal() {
    return pendingSignal;
}

void noteEndSignal(int number) {
    const sigset_t blocked = endSignalSet();
    sigset_t old;
    ::sigprocmask(SIG_BLOCK, &blocked, &old);
    if (pendingSignal == 0) {
        pendingSinceNs = monotonicNs();
        pendingSignal = number;
    }
    ::sigprocmask(SIG_SETMASK, &old, nullptr);
}

void setEmergencyRestore(void (*restore)()) {
    emergencyRestore = restore;
}

void dieOfEndSignal(int number) {
    raiseWithDefaultAction(number);
}

}  // namespace platform
