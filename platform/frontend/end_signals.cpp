// The end-signal handlers: the first signal is noted for the front end, a
// second restores the terminal and leaves at once.
#include "platform/frontend/end_signals.h"

#include <signal.h>
#include <unistd.h>

#include <array>

#include "platform/machine/front_end.h"

namespace platform {

namespace {

constexpr std::array<int, 4> endSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

volatile sig_atomic_t pendingSignal = 0;
bool installed = false;
// Written before the handlers can run and read only by them.
void (*volatile emergencyRestore)() = nullptr;

extern "C" void onEndSignal(int number) {
    if (pendingSignal == 0) {
        // Only noted here: ending now could lose an output file's buffered
        // bytes. The front end ends the run at the next device call.
        pendingSignal = number;
        return;
    }
    // A second end signal: the program has not reached a device call since
    // the first, so the user gets the terminal back at once.
    if (void (*restore)() = emergencyRestore; restore != nullptr) {
        restore();
    }
    ::_exit(signalExitCode(pendingSignal));
}

}  // namespace

void installEndSignalHandlers() {
    if (installed) {
        return;
    }
    installed = true;
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = onEndSignal;
    action.sa_flags = 0;
    for (const int number : endSignals) {
        ::sigaction(number, &action, nullptr);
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
    if (pendingSignal == 0) {
        pendingSignal = number;
    }
}

void setEmergencyRestore(void (*restore)()) {
    emergencyRestore = restore;
}

}  // namespace platform
