// The terminal session: curses started and ended, raw input and the saved
// settings, mouse reporting, and the async-signal-safe restore that exit,
// end and crash signals run.
#include "platform/frontend/terminal_session.h"

#define NCURSES_NOMACROS 1
#include <curses.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/frontend/end_signals.h"
#include "platform/frontend/terminal_terminfo.h"

namespace platform {

namespace {

// Mouse reporting: every motion, SGR coordinates. Bracketed paste stays off
// so that a paste arrives as plain keys.
constexpr char terminalModesOn[] = "\x1b[?2004l\x1b[?1000h\x1b[?1003h\x1b[?1006h";
constexpr char mouseModesOff[] = "\x1b[?1006l\x1b[?1003l\x1b[?1000l";

// What a signal handler needs to give the terminal back: written once while
// the session starts, read only afterwards.
struct RestoreState {
    volatile sig_atomic_t active = 0;
    termios saved{};
    char reset[256] = {};
    std::size_t resetLength = 0;
};
RestoreState restoreState;

// Crash signals: the terminal is restored, then they take their default action.
constexpr std::array<int, 5> crashSignals = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};

// The session as endTerminalSession needs it.
struct Session {
    bool active = false;
    SCREEN* screen = nullptr;
    termios saved{};
    std::string plain;  // the terminal's plain colours
    struct sigaction oldStop {};
    std::array<struct sigaction, crashSignals.size()> oldCrash{};
    bool handlersInstalled = false;
};
Session session;

// Async-signal-safe: only write() and tcsetattr().
void restoreFromSignal() {
    if (restoreState.active == 0) {
        return;
    }
    restoreState.active = 0;
    const int savedErrno = errno;
    writeToTerminal(restoreState.reset, restoreState.resetLength);
    ::tcsetattr(terminalInputFd, TCSAFLUSH, &restoreState.saved);
    errno = savedErrno;
}

extern "C" void onCrashSignal(int number) {
    restoreFromSignal();
    // The handler was installed with SA_RESETHAND: the raised signal takes
    // its default action (core dump) once this handler returns.
    ::raise(number);
}

extern "C" void restoreAtExit() {
    restoreFromSignal();
}

void installHandlers() {
    // A stop from outside would leave the terminal raw and let curses repaint
    // its own (empty) screen on continue; ignore it while the session runs.
    struct sigaction ignore {};
    sigemptyset(&ignore.sa_mask);
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGTSTP, &ignore, &session.oldStop);
    // End signals are noted for the next device call (shared with the
    // headless front end); a second one restores the terminal at once.
    installEndSignalHandlers();
    setEmergencyRestore(restoreFromSignal);
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = onCrashSignal;
    action.sa_flags = static_cast<int>(SA_RESETHAND);
    for (std::size_t i = 0; i < crashSignals.size(); ++i) {
        ::sigaction(crashSignals[i], &action, &session.oldCrash[i]);
    }
    session.handlersInstalled = true;
}

void removeHandlers() {
    if (!session.handlersInstalled) {
        return;
    }
    ::sigaction(SIGTSTP, &session.oldStop, nullptr);
    for (std::size_t i = 0; i < crashSignals.size(); ++i) {
        ::sigaction(crashSignals[i], &session.oldCrash[i], nullptr);
    }
    session.handlersInstalled = false;
}

}  // namespace

void writeToTerminal(const char* data, std::size_t length) {
    while (length > 0) {
        const ssize_t written = ::write(terminalOutputFd, data, length);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == EAGAIN) {
                pollfd out{terminalOutputFd, POLLOUT, 0};
                ::poll(&out, 1, 100);
                continue;
            }
            if (errno == EIO) {
                noteEndSignal(SIGHUP);  // the terminal hung up without telling us
            }
            return;  // the terminal is gone: nothing left to show it
        }
        data += written;
        length -= static_cast<std::size_t>(written);
    }
}

bool startTerminalSession(std::string& error) {
    if (session.active) {
        return true;
    }
    if (::isatty(terminalInputFd) == 0 || ::isatty(terminalOutputFd) == 0) {
        error = "standard input and output must be a terminal";
        return false;
    }
    const char* term = std::getenv("TERM");
    if (term == nullptr || *term == '\0') {
        error = "the terminal type is not set (TERM is empty)";
        return false;
    }
    if (::tcgetattr(terminalInputFd, &session.saved) != 0) {
        error = std::string("cannot read the terminal's settings: ") + std::strerror(errno);
        return false;
    }
    // Handlers first: curses then leaves these signals to us.
    installHandlers();
    session.screen = ::newterm(nullptr, stdout, stdin);
    if (session.screen == nullptr) {
        removeHandlers();
        error =
            std::string("cannot initialise the terminal (unknown terminal type \"") + term + "\"?)";
        return false;
    }
    ::set_term(session.screen);
    if (terminfoString("cup").empty()) {
        ::endwin();
        ::delscreen(session.screen);
        session.screen = nullptr;
        removeHandlers();
        error = std::string("the terminal type \"") + term + "\" cannot place the cursor";
        return false;
    }
    ::curs_set(0);
    ::refresh();  // sends curses' start-up strings now, before any of ours
    std::fflush(stdout);

    session.plain = terminfoCapability("sgr0");
    if (session.plain.empty()) {
        session.plain = "\x1b[0m";
    }
    // The reset strings for the signal handlers: mouse off, plain colours,
    // cursor shown, normal screen.
    std::string reset = mouseModesOff;
    reset += session.plain;
    reset += terminfoCapability("cnorm");
    reset += terminfoCapability("rmcup");
    if (reset.size() > sizeof restoreState.reset) {
        reset = std::string(mouseModesOff) + "\x1b[0m\x1b[?25h\x1b[?1049l";
    }
    std::memcpy(restoreState.reset, reset.data(), reset.size());
    restoreState.resetLength = reset.size();
    restoreState.saved = session.saved;
    restoreState.active = 1;
    termios raw = session.saved;
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                          ICRNL | IXON | IXOFF);
    // Ctrl-C arrives as the byte 03h and ends the program like any other key.
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cc[VMIN] = 0;  // read() returns at once with what is there
    raw.c_cc[VTIME] = 0;
    ::tcsetattr(terminalInputFd, TCSANOW, &raw);
    writeToTerminal(terminalModesOn, sizeof terminalModesOn - 1);

    static bool atExitRegistered = false;
    if (!atExitRegistered) {
        std::atexit(restoreAtExit);
        atExitRegistered = true;
    }
    session.active = true;
    return true;
}

void endTerminalSession() {
    if (!session.active) {
        return;
    }
    session.active = false;
    restoreState.active = 0;
    std::string reset = mouseModesOff;
    reset += session.plain;
    writeToTerminal(reset.data(), reset.size());
    ::endwin();  // normal screen, cursor shown, the terminal's saved modes
    std::fflush(stdout);
    ::tcsetattr(terminalInputFd, TCSAFLUSH, &session.saved);
    ::delscreen(session.screen);
    session.screen = nullptr;
    removeHandlers();
}

}  // namespace platform
