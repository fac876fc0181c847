// The console front end of a command-line DOS program: the host side of the
// DOS console, which moves its text between the console device and the
// standard streams (a column of the current line as its one positioning
// operation, line input, the error channel), with real time, the host's date
// and the end signals acted on at the program's next console call.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/frontend/alarm_timer.h"
#include "platform/machine/dos_console.h"
#include "platform/machine/front_end.h"

namespace platform {

// The text is kept as the current line's cells and sent as their state when
// the output is flushed: every flushIntervalMs while anything is pending (a
// timer says when), before input, before an error report and at the end, so
// that a line redrawn many times between two flushes costs its last state
// only. On a terminal the line is reached with CSI column moves and only the
// cells that differ from what the terminal shows are sent. Elsewhere (a file,
// a pipe) no escape sequences are sent: each line is composed from its cells
// at its end, so that the file reads like the final screen.
class ConsoleFrontEnd final : public FrontEnd, public DosConsole {
public:
    // Uses the given descriptors; whether each is a terminal is asked of the host.
    ConsoleFrontEnd(int inputFd, int outputFd, int errorFd);
    // The same with the terminal question answered by the caller (tests).
    ConsoleFrontEnd(int inputFd, int outputFd, int errorFd, bool inputIsTerminal,
                    bool outputIsTerminal);
    // Flushes what is pending.
    ~ConsoleFrontEnd() override;
    ConsoleFrontEnd(const ConsoleFrontEnd&) = delete;
    ConsoleFrontEnd& operator=(const ConsoleFrontEnd&) = delete;

    // The machine whose run an end signal ends (the runner attaches it).
    void attach(Machine& machine) { machine_ = &machine; }

    // --- the front end -----------------------------------------------------------

    // Real time in nanoseconds.
    std::uint64_t now() override;
    // Sleeps until `time`; an end signal ends the run meanwhile.
    void waitUntil(std::uint64_t time) override;
    // An end signal ends the run here; nothing else waits to be served.
    void poll(PollKind kind) override;
    DosDate today() override;
    DosConsole* console() override { return this; }
    // Sends everything, the open line included; after a signal the open
    // line is ended, so that what follows starts on a line of its own.
    // Afterwards nothing more is sent.
    void stop(ProgramEnd& end) override;

    // --- the DOS console ---------------------------------------------------------

    // Writes CP437 text at the cursor, shown as its glyphs (control bytes
    // included), so that no byte of it can act as a terminal control code.
    void write(std::string_view cp437) override;
    void moveToColumn(int column) override;
    void endLine() override;
    void finishLine() override;
    // Reads one line of UTF-8 (without its line end) after sending what is
    // pending. When the input is not a terminal the line and its end are
    // echoed, as a terminal would. False at the end of input without a line.
    bool readLine(std::string& line) override;
    void reportError(std::string_view line) override;
    // Sends everything, the open line of a composed transcript included, as
    // the destructor would; the console stays usable.
    void finish() override;
    // After a failure nothing more is sent to the output; the error channel
    // is unaffected.
    int outputError() const override { return outputError_; }

    // Sends pending output.
    void flush();
    bool outputIsTerminal() const { return outputTerminal_; }
    // For tests: milliseconds from some fixed start, asked at every change of
    // the output instead of the flush timer.
    std::function<std::uint64_t()> clockMs;
    static constexpr std::uint64_t flushIntervalMs = 30;

private:
    // A cell of the current line that was never written.
    static constexpr std::uint16_t unwritten = 0x100;

    // Ends the run through the machine's end path when an end signal waits.
    void endIfSignalled();
    void emit(std::string_view bytes);
    // Moves the terminal's cursor to `column` when it stands elsewhere.
    void emitMove(int column);
    // On a terminal: the cells that changed since they were last sent.
    void emitChangedCells();
    // Elsewhere: the current line as a composed line of text.
    void emitComposedLine();
    // After a change of the output: flushes when the interval has passed or
    // much is pending, else makes sure that the timer will say when.
    void noteOutput();
    void armFlushTimer();

    int inputFd_;
    int outputFd_;
    int errorFd_;
    bool inputTerminal_;
    bool outputTerminal_;
    Machine* machine_ = nullptr;
    bool stopped_ = false;
    std::vector<std::uint16_t> cells_;  // CP437 codes of the current line, or unwritten
    std::vector<std::uint16_t> shown_;  // on a terminal, what it shows there (unwritten: unknown)
    std::size_t changedFrom_ = 0;       // cells written since last sent: [changedFrom_, changedTo_)
    std::size_t changedTo_ = 0;
    int cursor_ = 1;       // where the next character goes
    int shownCursor_ = 1;  // where the emitted output leaves the cursor
    std::string pending_;
    std::uint64_t lastFlushMs_ = 0;
    int outputError_ = 0;
    // The flush timer: armed while output is pending; when it has not been
    // made, the monotonic clock is read at every change instead.
    bool timerTried_ = false;
    AlarmTimer timer_;
};

}  // namespace platform
