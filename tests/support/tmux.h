// A private tmux server for end-to-end tests in a real terminal: one detached
// session whose pane runs a shell command, keys, pastes and mouse reports
// sent to it, and its picture read back as text.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// Whether tmux can be run here (the tests that need it skip without it).
bool haveTmux();

// Asks `condition` every 20 ms until it holds or `timeout` has passed; the
// last answer counts. Real terminals take real time, hence the generous
// default.
bool waitFor(const std::function<bool()>& condition,
             std::chrono::milliseconds timeout = std::chrono::seconds(30));

// `utf8` as characters, so that the columns of a pane's line can be counted.
std::u32string decodeUtf8(std::string_view utf8);

class TmuxSession {
public:
    // A server of its own, on a socket named after `tag`, this process and a
    // count; nothing runs before newSession.
    explicit TmuxSession(std::string tag);
    // Ends the server and whatever still runs in it.
    ~TmuxSession();
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    // Runs a tmux command on this server and gives its standard output (""
    // when tmux fails). Whatever tmux the tests run inside does not matter.
    std::string tmux(const std::string& arguments);

    // Starts `command` (run by the shell) in a detached session of `columns`
    // x `rows`, in `folder` when one is given.
    void newSession(int columns, int rows, const std::string& command,
                    const std::string& folder = "");
    // The command for newSession that runs `program` (words for env:
    // assignments first) in `folder` on a colour terminal with a UTF-8
    // locale, whatever the environment running the tests has, and without
    // core files, under report_end. When it ends the pane shows
    // "exit=STATUS", or "signal=NAME" ("signal=TERM") when a signal killed
    // it, and stays open; `statusFile`, when named, gets that line too.
    static std::string programCommand(const std::string& folder, const std::string& program,
                                      const std::string& statusFile = "");

    // Ends the server (its programs get SIGHUP) and removes its socket.
    void killServer();
    // Ends the server and moves on to a new one: a server that is still
    // shutting down is never mistaken for the next.
    void freshServer();
    // Closes the pane, as a terminal window that goes away.
    void killPane();

    // The pane as text; with the colour and character-set sequences of its
    // cells when `colours`.
    std::string capture(bool colours = false);
    std::vector<std::string> lines();
    // `length` characters of the pane from a 1-based row and column; fewer
    // at the end of the line, none outside the pane.
    std::u32string at(int row, int column, std::size_t length);
    bool screenHas(const std::string& text);

    // Text as it is typed or pasted, byte for byte.
    void sendLiteral(const std::string& text);
    // Keys by their tmux names ("Enter", "C-c", "Up Left").
    void sendKeys(const std::string& names);
    // A left click at a 1-based cell as SGR mouse reports, press and release
    // in one burst.
    void click(int row, int column);
    void resize(int columns, int rows);

    // The pane's terminal modes as "ALTERNATE MOUSE_ANY MOUSE_SGR CURSOR",
    // each 0 or 1: "1 1 1 0" while a full-screen program runs, "0 0 0 1"
    // once it has given the terminal back.
    std::string flags();
    // The pane's cursor as "COLUMN ROW SHOWN": 0-based cell, SHOWN 0 or 1.
    std::string cursor();
    // The process id of the program the pane's first process started (the
    // shell's, or report_end's under programCommand); 0 when there is none.
    int programPid();

private:
    std::string tag_;
    std::string socket_;
    std::string socketPath_;  // the socket file, once a session was made
};

}  // namespace testsupport
