// A private tmux server for end-to-end tests in a real terminal.
#include "tests/support/tmux.h"

#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "tests/support/shell.h"
#include "tests/support/text.h"

namespace testsupport {
namespace {

// The process id keeps test processes that run side by side apart, and the count does so for the
// servers within one process: tag "menu" in process 4711 gives "velor-menu-4711-1", then
// "velor-menu-4711-2".
std::string socketFor(const std::string& tag) {
    static int sessions = 0;
    return "velor-" + tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(++sessions);
}

}  // namespace

bool haveTmux() {
    return std::system("tmux -V >/dev/null 2>&1") == 0;
}

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Asked once more after the deadline, so a condition that came true during the last sleep
    // still counts, and a zero timeout still asks once.
    return condition();
}

// Takes the length from the lead byte alone and checks nothing, so the input has to be valid
// UTF-8. E2 95 90 starts as 2, becomes 95h with the second byte and 2550h with the third: one
// element for three bytes.
std::u32string decodeUtf8(std::string_view utf8) {
    std::u32string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        const int length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
        char32_t value = length == 1   ? byte
                         : length == 2 ? byte & 0x1F
                         : length == 3 ? byte & 0x0F
                                       : byte & 0x07;
        for (int k = 1; k < length && i + static_cast<std::size_t>(k) < utf8.size(); ++k) {
            value = (value << 6) |
                    (static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]) & 0x3F);
        }
        out.push_back(value);
        i += static_cast<std::size_t>(length);
    }
    return out;
}

// tag_ is declared before socket_ and so is set first; socketFor must read the member, as the
// parameter has been moved from.
TmuxSession::TmuxSession(std::string tag) : tag_(std::move(tag)), socket_(socketFor(tag_)) {}

TmuxSession::~TmuxSession() {
    killServer();
}

// The arguments go into a shell command line as they are, so callers quote whatever the shell must
// not split or expand. -f /dev/null keeps the user's tmux configuration out.
std::string TmuxSession::tmux(const std::string& arguments) {
    return runForOutput("env -u TMUX LANG=C.UTF-8 tmux -u -L " + socket_ + " -f /dev/null " +
                        arguments + " 2>/dev/null");
}

void TmuxSession::newSession(int columns, int rows, const std::string& command,
                             const std::string& folder) {
    tmux("new-session -d -s t -x " + std::to_string(columns) + " -y " + std::to_string(rows) +
         (folder.empty() ? "" : " -c " + shellQuoted(folder)) + " " + shellQuoted(command));
    // Asked while the server runs, because killServer needs the path once the server can no longer
    // answer. killServer clears it, so the next server is asked again.
    if (socketPath_.empty()) {
        socketPath_ = tmux("display -p '#{socket_path}'");
        while (!socketPath_.empty() && socketPath_.back() == '\n') {
            socketPath_.pop_back();
        }
    }
}

// exec puts report_end in the shell's place as the pane's first process, which makes the program
// its child, where programPid looks. `program` stays unquoted so that its assignments and
// arguments remain separate words.
std::string TmuxSession::programCommand(const std::string& folder, const std::string& program,
                                        const std::string& statusFile) {
    return "ulimit -c 0; cd " + shellQuoted(folder) + " && exec " +
           shellQuoted(REPORT_END_PROGRAM) + " " +
           (statusFile.empty() ? std::string("-") : shellQuoted(statusFile)) +
           " env -u LC_ALL -u LC_CTYPE -u NO_COLOR TERM=xterm-256color LANG=C.UTF-8 " + program;
}

void TmuxSession::killServer() {
    tmux("kill-server");
    // tmux leaves its socket file behind, also when the server ended by itself.
    if (!socketPath_.empty()) {
        ::unlink(socketPath_.c_str());
        socketPath_.clear();
    }
}

void TmuxSession::freshServer() {
    killServer();
    // Only after killServer, which still needs the old name to reach the old server.
    socket_ = socketFor(tag_);
}

void TmuxSession::killPane() {
    tmux("kill-pane -t t");
}

std::string TmuxSession::capture(bool colours) {
    return tmux(std::string("capture-pane -p ") + (colours ? "-e " : "") + "-t t");
}

std::vector<std::string> TmuxSession::lines() {
    return linesOf(capture());
}

std::u32string TmuxSession::at(int row, int column, std::size_t length) {
    const std::vector<std::string> all = lines();
    if (row < 1 || static_cast<std::size_t>(row) > all.size()) {
        return {};
    }
    const std::u32string line = decodeUtf8(all[static_cast<std::size_t>(row - 1)]);
    // Checked before the subtraction result is used, as substr throws for a start beyond the end;
    // a `length` that is too long is merely cut.
    if (column < 1 || static_cast<std::size_t>(column - 1) >= line.size()) {
        return {};
    }
    return line.substr(static_cast<std::size_t>(column - 1), length);
}

bool TmuxSession::screenHas(const std::string& text) {
    return capture().find(text) != std::string::npos;
}

void TmuxSession::sendLiteral(const std::string& text) {
    tmux("send-keys -t t -l " + shellQuoted(text));
}

// Unquoted, so that "Up Left" reaches tmux as two keys.
void TmuxSession::sendKeys(const std::string& names) {
    tmux("send-keys -t t " + names);
}

void TmuxSession::click(int row, int column) {
    // SGR reports put the column first: click(16, 12) sends "0;12;16", with M for the press and m
    // for the release.
    const std::string cell = std::to_string(column) + ";" + std::to_string(row);
    sendLiteral("\x1b[<0;" + cell + "M\x1b[<0;" + cell + "m");
}

void TmuxSession::resize(int columns, int rows) {
    tmux("resize-window -t t -x " + std::to_string(columns) + " -y " + std::to_string(rows));
}

std::string TmuxSession::flags() {
    std::string text = tmux(
        "display -p -t t '#{alternate_on} #{mouse_any_flag} #{mouse_sgr_flag} #{cursor_flag}'");
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text;
}

std::string TmuxSession::cursor() {
    std::string text = tmux("display -p -t t '#{cursor_x} #{cursor_y} #{cursor_flag}'");
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text;
}

int TmuxSession::programPid() {
    const std::string shell = tmux("display -p -t t '#{pane_pid}'");
    // atoi stops at the line end, so of several children the first one listed counts, and empty
    // output gives 0.
    return std::atoi(runForOutput("pgrep -P " + std::to_string(std::atoi(shell.c_str()))).c_str());
}

}  // namespace testsupport
