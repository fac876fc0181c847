// The console front end: a terminal with CSI column moves and skipped no-op
// writes, or a plain stream of composed lines; end signals end the run at
// the next console call.
#include "platform/frontend/console.h"

#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/dos/cp437.h"
#include "platform/frontend/end_signals.h"
#include "platform/frontend/host_clock.h"
#include "platform/machine/machine.h"

namespace platform {

namespace {

// Writes every byte; gives 0, or the error number of the write that failed.
int writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t done = ::write(fd, bytes.data(), bytes.size());
        if (done < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(done));
    }
    return 0;
}

std::uint64_t steadyMs() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

}  // namespace

ConsoleFrontEnd::ConsoleFrontEnd(int inputFd, int outputFd, int errorFd)
    : ConsoleFrontEnd(inputFd, outputFd, errorFd, isatty(inputFd) == 1, isatty(outputFd) == 1) {}

ConsoleFrontEnd::ConsoleFrontEnd(int inputFd, int outputFd, int errorFd, bool inputIsTerminal,
                                 bool outputIsTerminal)
    : clockMs(steadyMs),
      inputFd_(inputFd),
      outputFd_(outputFd),
      errorFd_(errorFd),
      inputTerminal_(inputIsTerminal),
      outputTerminal_(outputIsTerminal) {}

ConsoleFrontEnd::~ConsoleFrontEnd() {
    finish();
}

// --- front end -------------------------------------------------------------------

std::uint64_t ConsoleFrontEnd::now() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

void ConsoleFrontEnd::waitUntil(std::uint64_t time) {
    for (std::uint64_t current = now(); current < time; current = now()) {
        endIfSignalled();
        const std::uint64_t left = time - current;
        timespec pause{static_cast<time_t>(left / 1'000'000'000),
                       static_cast<long>(left % 1'000'000'000)};
        nanosleep(&pause, nullptr);  // a signal cuts it short and is seen above
    }
    endIfSignalled();
}

void ConsoleFrontEnd::poll(PollKind) {
    endIfSignalled();
}

DosDate ConsoleFrontEnd::today() {
    return hostToday();
}

void ConsoleFrontEnd::stop(ProgramEnd& end) {
    if (stopped_) {
        return;
    }
    stopped_ = true;
    if (end.cause == ProgramEnd::Cause::exited) {
        finish();
    } else {
        finishLine();
        flush();
    }
}

void ConsoleFrontEnd::endIfSignalled() {
    if (const int number = pendingEndSignal(); number != 0 && machine_ != nullptr && !stopped_) {
        machine_->end(ProgramEnd{ProgramEnd::Cause::signal, number});
    }
}

// --- DOS console -------------------------------------------------------------------

void ConsoleFrontEnd::finish() {
    if (!outputTerminal_ && !cells_.empty()) {
        // A line left open at the end still belongs in the transcript.
        std::string line;
        for (const auto& cell : cells_) {
            line += cell;
        }
        emit(line);
        cells_.clear();
    }
    flush();
}

void ConsoleFrontEnd::write(std::string_view cp437) {
    endIfSignalled();
    for (const char byte : cp437) {
        const std::string glyph = cp437ToUtf8(std::string_view(&byte, 1));
        const auto index = static_cast<std::size_t>(cursor_ - 1);
        if (cells_.size() <= index) {
            // Columns passed over by a move and never written: blanks in a
            // composed line, untouched (and unknown) on a terminal.
            cells_.resize(index + 1, outputTerminal_ ? std::string() : std::string(" "));
        }
        if (outputTerminal_ && cells_[index] != glyph) {
            if (shownCursor_ != cursor_) {
                emit("\x1b[" + std::to_string(cursor_) + "G");
            }
            emit(glyph);
            shownCursor_ = cursor_ + 1;
        }
        cells_[index] = glyph;
        ++cursor_;
    }
    maybeFlush();
}

void ConsoleFrontEnd::moveToColumn(int column) {
    endIfSignalled();
    cursor_ = column < 1 ? 1 : column;
}

void ConsoleFrontEnd::endLine() {
    if (!outputTerminal_) {
        std::string line;
        for (const auto& cell : cells_) {
            line += cell;
        }
        emit(line);
    }
    emit("\n");
    cells_.clear();
    cursor_ = 1;
    shownCursor_ = 1;
    flush();
}

void ConsoleFrontEnd::finishLine() {
    if (!cells_.empty() || cursor_ != 1) {
        endLine();
    }
}

bool ConsoleFrontEnd::readLine(std::string& line) {
    endIfSignalled();
    if (outputTerminal_ && cursor_ != shownCursor_) {
        // Leave the terminal's cursor where the typing is to appear.
        emit("\x1b[" + std::to_string(cursor_) + "G");
        shownCursor_ = cursor_;
    }
    flush();
    line.clear();
    bool gotAny = false;
    bool ended = false;
    // Longer lines are cut: no archive name comes near this.
    constexpr std::size_t longestLine = 4096;
    char byte = 0;
    while (true) {
        const ssize_t got = ::read(inputFd_, &byte, 1);
        if (got < 0 && errno == EINTR) {
            endIfSignalled();  // an end signal ends the wait for the line
            continue;
        }
        if (got <= 0) {
            break;
        }
        gotAny = true;
        if (byte == '\n') {
            ended = true;
            break;
        }
        if (line.size() < longestLine) {
            line += byte;
        }
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    if (!ended && !gotAny) {
        return false;
    }
    if (!inputTerminal_ || !outputTerminal_) {
        // Echo as the glyphs of the name, never as raw bytes.
        write(utf8ToCp437(line));
        endLine();
    } else {
        // The terminal echoed the typing and the line end itself.
        cells_.clear();
        cursor_ = 1;
        shownCursor_ = 1;
    }
    return true;
}

void ConsoleFrontEnd::flush() {
    if (outputTerminal_ && shownCursor_ != cursor_ && !pending_.empty()) {
        // Skipped writes leave the cursor behind; put it where it belongs.
        emit("\x1b[" + std::to_string(cursor_) + "G");
        shownCursor_ = cursor_;
    }
    if (!pending_.empty()) {
        if (outputError_ == 0) {
            outputError_ = writeAll(outputFd_, pending_);
        }
        pending_.clear();
    }
    lastFlushMs_ = clockMs ? clockMs() : 0;
}

void ConsoleFrontEnd::reportError(std::string_view line) {
    finishLine();
    flush();
    std::string text(line);
    text += '\n';
    // A report that cannot be written has nowhere else to go.
    static_cast<void>(writeAll(errorFd_, text));
}

void ConsoleFrontEnd::emit(std::string_view bytes) {
    pending_ += bytes;
}

void ConsoleFrontEnd::maybeFlush() {
    if (pending_.empty() || !clockMs) {
        return;
    }
    if (clockMs() - lastFlushMs_ >= flushIntervalMs) {
        flush();
    }
}

}  // namespace platform
