// The host console of the command-line extractor: text written line by line
// with one positioning operation (a column of the current line), line input,
// and the error channel.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// On a terminal, output is buffered and sent at line ends, before input and
// at least every flushIntervalMs; a write that would not change what the
// terminal shows is left out. Elsewhere (a file, a pipe) no escape sequences
// are sent: each line is composed in a buffer and written whole at its end,
// so that the file reads like the final screen.
class Console {
public:
    // Uses the given descriptors; whether each is a terminal is asked of the host.
    Console(int inputFd, int outputFd, int errorFd);
    // The same with the terminal question answered by the caller (tests).
    Console(int inputFd, int outputFd, int errorFd, bool inputIsTerminal, bool outputIsTerminal);
    // Flushes what is pending.
    ~Console();
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // Writes CP437 text at the cursor, shown as its glyphs (control bytes
    // included), so that no byte of it can act as a terminal control code.
    void write(std::string_view cp437);
    // Moves the cursor to `column` (1-based) of the current line.
    void moveToColumn(int column);
    // Ends the current line: the cursor goes to column 1 of the next one.
    void endLine();
    // Ends the current line when anything stands on it (before a report).
    void finishLine();
    // Reads one line of UTF-8 (without its line end) after sending what is
    // pending. When the input is not a terminal the line and its end are
    // echoed, as a terminal would. False at the end of input without a line.
    bool readLine(std::string& line);
    // Sends pending output.
    void flush();
    // Sends everything, the open line of a composed transcript included, as
    // the destructor would; the console stays usable.
    void finish();
    // The host error number of the first write to the output that failed (a
    // full disk, a closed descriptor), or 0. After a failure nothing more is
    // sent to the output; the error channel is unaffected.
    int outputError() const { return outputError_; }
    // Ends the current line and writes `line` and a line end to the error channel.
    void reportError(std::string_view line);

    bool outputIsTerminal() const { return outputTerminal_; }
    // Milliseconds from some fixed start; tests may put in their own clock.
    std::function<std::uint64_t()> clockMs;
    static constexpr std::uint64_t flushIntervalMs = 30;

private:
    void emit(std::string_view bytes);
    void maybeFlush();

    int inputFd_;
    int outputFd_;
    int errorFd_;
    bool inputTerminal_;
    bool outputTerminal_;
    std::vector<std::string> cells_;  // glyphs of the current line ("" = never written)
    int cursor_ = 1;                  // where the next character goes
    int shownCursor_ = 1;             // where the emitted output leaves the cursor
    std::string pending_;
    std::uint64_t lastFlushMs_ = 0;
    int outputError_ = 0;
};

// Process set-up for a console program: a file-size limit shows as a full
// disk (the write fails) instead of killing the process.
void ignoreFileSizeSignal();

}  // namespace platform
