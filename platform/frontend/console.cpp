// The console front end: the current line's cells sent as their state at
// each flush (CSI column moves and changed cells on a terminal, composed
// lines elsewhere), a timer for the flushes, and end signals acted on at the
// next console call.
#include "platform/frontend/console.h"

#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>

#include "platform/dos/cp437.h"
#include "platform/frontend/end_signals.h"
#include "platform/frontend/host_clock.h"
#include "platform/machine/machine.h"

namespace platform {

namespace {

// Pending output beyond this is sent without waiting for the timer.
constexpr std::size_t pendingLimitBytes = 64 * 1024;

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

// The UTF-8 form of every CP437 code, made once.
struct Glyph {
    std::array<char, 4> bytes{};
    std::uint8_t length = 0;
};
const std::array<Glyph, 256>& glyphs() {
    static const std::array<Glyph, 256> table = [] {
        std::array<Glyph, 256> made{};
        for (int code = 0; code < 256; ++code) {
            const char byte = static_cast<char>(code);
            const std::string utf8 = cp437ToUtf8(std::string_view(&byte, 1));
            Glyph& glyph = made[static_cast<std::size_t>(code)];
            glyph.length = static_cast<std::uint8_t>(std::min<std::size_t>(utf8.size(), 4));
            utf8.copy(glyph.bytes.data(), glyph.length);
        }
        return made;
    }();
    return table;
}

void appendGlyph(std::string& out, std::uint16_t code) {
    const Glyph& glyph = glyphs()[code & 0xFF];
    out.append(glyph.bytes.data(), glyph.length);
}

}  // namespace

ConsoleFrontEnd::ConsoleFrontEnd(int inputFd, int outputFd, int errorFd)
    : ConsoleFrontEnd(inputFd, outputFd, errorFd, isatty(inputFd) == 1, isatty(outputFd) == 1) {}

ConsoleFrontEnd::ConsoleFrontEnd(int inputFd, int outputFd, int errorFd, bool inputIsTerminal,
                                 bool outputIsTerminal)
    : inputFd_(inputFd),
      outputFd_(outputFd),
      errorFd_(errorFd),
      inputTerminal_(inputIsTerminal),
      outputTerminal_(outputIsTerminal) {}

ConsoleFrontEnd::~ConsoleFrontEnd() {
    finish();
    timer_.release();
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
        emitComposedLine();
        cells_.clear();
    }
    flush();
}

void ConsoleFrontEnd::write(std::string_view cp437) {
    endIfSignalled();
    if (cp437.empty()) {
        return;
    }
    const auto first = static_cast<std::size_t>(cursor_ - 1);
    const std::size_t end = first + cp437.size();
    if (cells_.size() < end) {
        // Columns passed over by a move and never written stay unwritten:
        // blanks in a composed line, untouched (and unknown) on a terminal.
        cells_.resize(end, unwritten);
        if (outputTerminal_) {
            shown_.resize(end, unwritten);
        }
    }
    std::uint16_t* cells = cells_.data() + first;
    for (const char byte : cp437) {
        *cells++ = static_cast<std::uint8_t>(byte);
    }
    cursor_ += static_cast<int>(cp437.size());
    if (outputTerminal_) {
        if (changedFrom_ == changedTo_) {
            changedFrom_ = first;
            changedTo_ = end;
        } else {
            changedFrom_ = std::min(changedFrom_, first);
            changedTo_ = std::max(changedTo_, end);
        }
    }
    noteOutput();
}

void ConsoleFrontEnd::moveToColumn(int column) {
    endIfSignalled();
    cursor_ = column < 1 ? 1 : column;
}

void ConsoleFrontEnd::endLine() {
    if (outputTerminal_) {
        emitChangedCells();
    } else {
        emitComposedLine();
    }
    emit("\n");
    cells_.clear();
    shown_.clear();
    changedFrom_ = changedTo_ = 0;
    cursor_ = 1;
    shownCursor_ = 1;
    noteOutput();
}

void ConsoleFrontEnd::finishLine() {
    if (!cells_.empty() || cursor_ != 1) {
        endLine();
    }
}

bool ConsoleFrontEnd::readLine(std::string& line) {
    endIfSignalled();
    if (outputTerminal_) {
        // Leave the terminal's cursor where the typing is to appear.
        emitChangedCells();
        emitMove(cursor_);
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
        shown_.clear();
        changedFrom_ = changedTo_ = 0;
        cursor_ = 1;
        shownCursor_ = 1;
    }
    return true;
}

void ConsoleFrontEnd::flush() {
    if (outputTerminal_) {
        emitChangedCells();
        if (shownCursor_ != cursor_ && !pending_.empty()) {
            // Skipped writes leave the cursor behind; put it where it belongs.
            emitMove(cursor_);
        }
    }
    if (!pending_.empty()) {
        if (outputError_ == 0) {
            outputError_ = writeAll(outputFd_, pending_);
        }
        pending_.clear();
    }
    if (clockMs) {
        lastFlushMs_ = clockMs();
    } else if (!timer_.made()) {
        lastFlushMs_ = steadyMs();
    }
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

void ConsoleFrontEnd::emitMove(int column) {
    if (shownCursor_ == column) {
        return;
    }
    // CSI column G, the column's digits written straight into the output.
    char text[16] = {'\x1b', '['};
    std::size_t length = 2;
    char digits[12];
    std::size_t count = 0;
    for (auto value = static_cast<unsigned>(column); value != 0 || count == 0; value /= 10) {
        digits[count++] = static_cast<char>('0' + value % 10);
    }
    while (count > 0) {
        text[length++] = digits[--count];
    }
    text[length++] = 'G';
    pending_.append(text, length);
    shownCursor_ = column;
}

void ConsoleFrontEnd::emitChangedCells() {
    for (std::size_t i = changedFrom_; i < changedTo_; ++i) {
        const std::uint16_t code = cells_[i];
        if (code == unwritten || code == shown_[i]) {
            continue;  // nothing the terminal would show differently
        }
        emitMove(static_cast<int>(i) + 1);
        appendGlyph(pending_, code);
        shown_[i] = code;
        shownCursor_ = static_cast<int>(i) + 2;
    }
    changedFrom_ = changedTo_ = 0;
}

void ConsoleFrontEnd::emitComposedLine() {
    for (const std::uint16_t code : cells_) {
        if (code == unwritten) {
            pending_ += ' ';
        } else {
            appendGlyph(pending_, code);
        }
    }
}

void ConsoleFrontEnd::noteOutput() {
    if (pending_.size() >= pendingLimitBytes) {
        flush();
        return;
    }
    if (clockMs) {
        if (clockMs() - lastFlushMs_ >= flushIntervalMs) {
            flush();
        }
        return;
    }
    if (timer_.fired()) {
        timer_.disarm();
        flush();
        return;
    }
    if (!timer_.armed()) {
        armFlushTimer();
    }
}

void ConsoleFrontEnd::armFlushTimer() {
    if (!timerTried_) {
        timerTried_ = true;
        lastFlushMs_ = timer_.make() ? 0 : steadyMs();
    }
    if (!timer_.made()) {
        // Without the timer the clock says when the interval has passed.
        if (steadyMs() - lastFlushMs_ >= flushIntervalMs) {
            flush();
        }
        return;
    }
    if (!timer_.armAfter(flushIntervalMs * 1'000'000)) {
        flush();  // no timer to wait for: send now rather than never
    }
}

}  // namespace platform
