// The terminal session: the modes the terminal front end puts the terminal
// in, and their restore on every way out. Private to velor_terminal: only
// its own .cpp files include it.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// The terminal is standard input and standard output.
inline constexpr int terminalInputFd = 0;
inline constexpr int terminalOutputFd = 1;

// Writes all of `data` to the terminal, waiting while it cannot take more.
// A terminal that has hung up (EIO) is noted as SIGHUP for the end path;
// whatever is left is dropped, as nobody can see it. Async-signal-safe.
void writeToTerminal(const char* data, std::size_t length);

// Takes the terminal over: standard input and output must be a terminal
// whose type (TERM) curses knows and which can place the cursor. Saves the
// terminal's settings; starts curses, which enters the alternate screen, and
// hides the cursor; turns on mouse reporting (every motion, SGR cells) with
// bracketed paste off; puts input in raw mode, where Ctrl-C is a byte like
// any other. The keypad stays in the mode the terminal is in (the parser
// reads both forms of the cursor keys); curses sets it back to normal at the
// end. From here every way out gives the terminal back: endTerminalSession,
// exit() (through atexit), a second end signal (the first is the end path's),
// and the crash signals, which then take their default action. A stop from
// outside (SIGTSTP) is ignored while the session runs. Fails with a message
// and leaves the terminal as it was.
bool startTerminalSession(std::string& error);

// Gives the terminal back: mouse reporting off, plain colours, the cursor
// shown, the normal screen and the saved settings, with pending input
// dropped; the signal actions that start changed as they were. Does nothing
// when no session runs.
void endTerminalSession();

}  // namespace platform
