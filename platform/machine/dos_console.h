// The DOS console as a program sees it: standard output with a cursor that
// moves to a column of the current line, line input with echo, and the error
// channel. A console front end carries it to the host's standard streams;
// without one, the PC's console is its screen.
#pragma once

#include <string>
#include <string_view>

namespace platform {

class DosConsole {
public:
    virtual ~DosConsole() = default;

    // Writes CP437 text at the cursor, shown as its glyphs.
    virtual void write(std::string_view cp437) = 0;
    // Moves the cursor to `column` (1-based) of the current line.
    virtual void moveToColumn(int column) = 0;
    // Ends the current line: the cursor goes to column 1 of the next one.
    virtual void endLine() = 0;
    // Ends the current line when anything stands on it (before a report).
    virtual void finishLine() = 0;
    // Reads one line as typed, in UTF-8 and without its line end, and echoes
    // it. False at the end of input without a line.
    virtual bool readLine(std::string& line) = 0;
    // Ends the current line and writes `line` and a line end to the error
    // channel.
    virtual void reportError(std::string_view line) = 0;
    // Sends everything written so far, the open line included.
    virtual void finish() = 0;
    // The host error number of the first write to the output that failed (a
    // full disk, a closed descriptor), or 0.
    virtual int outputError() const = 0;
};

}  // namespace platform
