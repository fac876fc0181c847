// The headless front end: runs the program in virtual time, carrying out one
// script command after another at the program's device polls.
#include "platform/frontend/headless.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <utility>

#include "platform/dos/cp437.h"
#include "platform/frontend/end_signals.h"
#include "platform/frontend/host_clock.h"
#include "platform/machine/machine.h"

namespace platform {

namespace {

// A cell's character as a wait reads it: 00h shows as a blank.
std::uint8_t shownCharacter(const Cell& cell) {
    return cell.character == 0 ? 0x20 : cell.character;
}

// Whether the text starts at column `start` (1-based) of a row.
bool textAt(const Cell* cells, int start, std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (shownCharacter(cells[start - 1 + static_cast<int>(i)]) !=
            static_cast<std::uint8_t>(text[i])) {
            return false;
        }
    }
    return true;
}

// Whether `text` shows in the columns `first` to `last` (1-based) of a row
// (an empty text shows anywhere).
bool rowShows(const Cell* cells, int first, int last, std::string_view text) {
    if (text.empty()) {
        return true;
    }
    const auto head = static_cast<std::uint8_t>(text[0]);
    for (int start = first, lastStart = last - static_cast<int>(text.size()) + 1;
         start <= lastStart; ++start) {
        if (shownCharacter(cells[start - 1]) == head && textAt(cells, start, text)) {
            return true;
        }
    }
    return false;
}

// Whether `text` shows on a row of page 0 that changed after version
// `searched` (every row when `everyRow`).
bool pageShows(const Machine& machine, std::string_view text, std::uint64_t searched,
               bool everyRow) {
    const Page& page = machine.video().page(0);
    for (int row = 0; row < screenRows; ++row) {
        if (!everyRow && machine.video().rowVersion(row + 1) <= searched) {
            continue;
        }
        if (rowShows(page.data() + row * screenColumns, 1, screenColumns, text)) {
            return true;
        }
    }
    return false;
}

// Runs of changed cells at most this wide are searched cell by cell, through
// where their characters stand in the text; wider ones as a stretch of the row.
constexpr int narrowRun = 16;

}  // namespace

void HeadlessFrontEnd::WaitText::index(std::string_view waited) {
    text = std::string(waited);
    positions.clear();
    start.fill(0);
    present = CharacterSet::of(text);
    for (const char c : text) {
        ++start[static_cast<std::uint8_t>(c) + 1u];
    }
    if (present.contains(0x20)) {
        present.add(0);  // a cell holding 00h shows as a blank
    }
    for (std::size_t b = 1; b < start.size(); ++b) {
        start[b] = static_cast<std::uint16_t>(start[b] + start[b - 1]);
    }
    // Horspool: moved on by the distance from the last occurrence of the
    // byte before the text's end to that end, or by the whole length.
    const std::size_t length = text.size();
    skip.fill(static_cast<std::uint8_t>(std::min<std::size_t>(length, 255)));
    for (std::size_t i = 0; i + 1 < length; ++i) {
        const std::size_t distance = std::min<std::size_t>(length - 1 - i, 255);
        skip[static_cast<std::uint8_t>(text[i])] = static_cast<std::uint8_t>(distance);
    }
    skip[0] = skip[0x20];  // a cell holding 00h shows as a blank
    positions.resize(text.size());
    std::array<std::uint16_t, 256> next{};
    std::copy(start.begin(), start.end() - 1, next.begin());
    for (std::size_t i = 0; i < text.size(); ++i) {
        positions[next[static_cast<std::uint8_t>(text[i])]++] = static_cast<std::uint8_t>(i);
    }
}

bool HeadlessFrontEnd::startsWithin(const Cell* cells, int first, int lastStart) const {
    const std::string_view text = waitText_.text;
    const int length = static_cast<int>(text.size());
    const auto tail = static_cast<std::uint8_t>(text[text.size() - 1]);
    for (int start = first; start <= lastStart;) {
        const std::uint8_t under = shownCharacter(cells[start + length - 2]);
        if (under == tail && textAt(cells, start, text)) {
            return true;
        }
        start += waitText_.skip[under];
    }
    return false;
}

bool HeadlessFrontEnd::runShows(const Cell* cells, int first, int last) const {
    const std::string_view text = waitText_.text;
    const int length = static_cast<int>(text.size());
    if (last - first >= narrowRun) {
        return startsWithin(cells, std::max(1, first - length + 1),
                            std::min(last, screenColumns - length + 1));
    }
    const int lastStart = screenColumns - length + 1;
    const auto head = static_cast<std::uint8_t>(text[0]);
    for (int column = first; column <= last; ++column) {
        const std::uint8_t character = shownCharacter(cells[column - 1]);
        if (!waitText_.present.contains(character)) {
            continue;  // no character of the text: no match can cover this cell
        }
        const std::uint16_t to = waitText_.start[character + 1u];
        for (std::uint16_t p = waitText_.start[character]; p < to; ++p) {
            const int start = column - waitText_.positions[p];
            if (start >= 1 && start <= lastStart && shownCharacter(cells[start - 1]) == head &&
                textAt(cells, start, text)) {
                return true;
            }
        }
    }
    return false;
}

bool HeadlessFrontEnd::textAppeared(std::uint64_t searched) const {
    const VideoMemory& video = machine_->video();
    const std::string_view text = waitText_.text;
    if (text.empty()) {
        return true;
    }
    if (text.size() > static_cast<std::size_t>(screenColumns)) {
        return false;  // longer than a row: it never shows
    }
    // A text that shows now but did not then covers a cell changed since,
    // which holds one of its characters: the watch says whether any was
    // written. Else the runs of cells the video memory's log gives for the
    // operations since are searched. When the log no longer reaches back that
    // far, or an operation changed rows wholesale, the rows whose version
    // rose are searched whole.
    if (video.watchedWrite() <= searched) {
        return false;
    }
    const std::uint64_t now = video.version();
    if (now - searched > VideoMemory::changeLogSize) {
        return pageShows(*machine_, text, searched, false);
    }
    const Page& page = video.page(0);
    // Many operations (a box drawn) often write the same rows: their runs
    // are joined row by row first.
    constexpr std::uint64_t fewOperations = 8;
    if (now - searched <= fewOperations) {
        for (std::uint64_t version = searched + 1; version <= now; ++version) {
            CellChange change;
            if (!video.changeAt(version, change) || change.kind == CellChange::Kind::any) {
                return pageShows(*machine_, text, searched, false);
            }
            if (change.kind == CellChange::Kind::run &&
                runShows(page.data() + (change.row - 1) * screenColumns, change.first,
                         change.last)) {
                return true;
            }
        }
        return false;
    }
    std::array<int, screenRows> first{};
    std::array<int, screenRows> last{};
    first.fill(screenColumns + 1);
    for (std::uint64_t version = searched + 1; version <= now; ++version) {
        CellChange change;
        if (!video.changeAt(version, change) || change.kind == CellChange::Kind::any) {
            return pageShows(*machine_, text, searched, false);
        }
        if (change.kind == CellChange::Kind::run) {
            const std::size_t row = change.row - 1u;
            first[row] = std::min<int>(first[row], change.first);
            last[row] = std::max<int>(last[row], change.last);
        }
    }
    for (std::size_t row = 0; row < first.size(); ++row) {
        if (first[row] <= last[row] &&
            runShows(page.data() + row * screenColumns, first[row], last[row])) {
            return true;
        }
    }
    return false;
}

// --- front end -------------------------------------------------------------------

HeadlessFrontEnd::HeadlessFrontEnd(Script script) : script_(std::move(script)) {}

HeadlessFrontEnd::~HeadlessFrontEnd() {
    if (frameTrace_ != nullptr) {
        std::fclose(frameTrace_);
    }
    if (frameRecord_ != nullptr) {
        std::fclose(frameRecord_);
    }
}

void HeadlessFrontEnd::recordFramesTo(const std::string& path) {
    if (frameRecord_ != nullptr) {
        std::fclose(frameRecord_);
    }
    frameRecord_ = std::fopen(path.c_str(), "wb");
}

void HeadlessFrontEnd::traceFramesTo(const std::string& path) {
    if (frameTrace_ != nullptr) {
        std::fclose(frameTrace_);
    }
    frameTrace_ = std::fopen(path.c_str(), "w");
}

void HeadlessFrontEnd::traceFrame() {
    if ((frameTrace_ == nullptr && frameRecord_ == nullptr) || machine_ == nullptr) {
        return;
    }
    // FNV-1a over page 0's cells, then on over the pointer for a frame.
    const auto mix = [](std::uint64_t hash, std::uint8_t byte) {
        return (hash ^ byte) * 1099511628211ull;
    };
    // Every picture the program drew, in order, as the device calls see it.
    if (machine_->video().version() != tracedVersion_) {
        tracedVersion_ = machine_->video().version();
        std::uint64_t picture = 14695981039346656037ull;
        for (const Cell& cell : machine_->video().page(0)) {
            picture = mix(mix(picture, cell.character), cell.attribute);
        }
        if (picture != tracedPicture_ && frameTrace_ != nullptr) {
            std::fprintf(frameTrace_, "picture %016llx\n",
                         static_cast<unsigned long long>(picture));
        }
        tracedPicture_ = picture;
    }
    // And what a terminal would present at the start of each frame: the
    // picture just hashed, with the pointer.
    const std::uint64_t frame = FrameTiming::frameAt(now_);
    if (frame == tracedFrame_) {
        return;
    }
    tracedFrame_ = frame;
    const MouseDriver& mouse = machine_->mouse();
    std::uint64_t hash = mix(tracedPicture_, static_cast<std::uint8_t>(mouse.pointerRow()));
    hash = mix(hash, static_cast<std::uint8_t>(mouse.pointerColumn()));
    hash = mix(hash, mouse.pointerVisible() ? 1 : 0);
    if (frameTrace_ != nullptr) {
        std::fprintf(frameTrace_, "frame %llu at %llu ns %016llx\n",
                     static_cast<unsigned long long>(frame), static_cast<unsigned long long>(now_),
                     static_cast<unsigned long long>(hash));
    }
    if (frameRecord_ != nullptr && (!recordedOnce_ || hash != recordedFrame_)) {
        // The frame as a terminal would present it, when it differs from the
        // last one kept: page 0's cells (character, attribute), then the
        // pointer's row, column and whether it is shown.
        recordedOnce_ = true;
        recordedFrame_ = hash;
        std::array<std::uint8_t, frameRecordSize> record{};
        std::size_t at = 0;
        for (const Cell& cell : machine_->video().page(0)) {
            record[at++] = cell.character;
            record[at++] = cell.attribute;
        }
        record[at++] = static_cast<std::uint8_t>(mouse.pointerRow());
        record[at++] = static_cast<std::uint8_t>(mouse.pointerColumn());
        record[at] = mouse.pointerVisible() ? 1 : 0;
        std::fwrite(record.data(), 1, record.size(), frameRecord_);
    }
}

void HeadlessFrontEnd::endIfSignalled() {
    if (const int number = pendingEndSignal(); number != 0 && machine_ != nullptr && !stopped_) {
        machine_->end(ProgramEnd{ProgramEnd::Cause::signal, number});
    }
}

void HeadlessFrontEnd::waitUntil(std::uint64_t time) {
    noteEvent();
    endIfSignalled();
    if (time > now_) {
        now_ = time;
        traceFrame();
    }
    // Time passing is no poll of its own: the port's poll before it counted.
    step(PollKind::other);
}

void HeadlessFrontEnd::poll(PollKind kind) {
    noteEvent();
    endIfSignalled();
    if (kind != PollKind::other) {
        advance(pollCostNs);
    }
    if (frameTrace_ != nullptr || frameRecord_ != nullptr) {
        traceFrame();
    }
    // The common case during long work: a step would find nothing to do (a
    // `wait` whose page has not changed since it was searched, time still to
    // pass, a click not yet read); the program polls several times per
    // unpacked byte.
    if (now_ < quietUntil()) {
        return;
    }
    step(kind);
}

bool HeadlessFrontEnd::quiet() {
    // What a poll of kind `other` does first, so that a picture a poll would
    // have seen is traced and searched all the same.
    if (frameTrace_ != nullptr) {
        traceFrame();
    }
    if (waitQuietUntil_ != 0 && pendingEndSignal() == 0) {
        // The common case during long work, as quietUntil() decides it.
        const std::uint64_t version = machine_->video().version();
        if (checkedVersion_ != version) {
            if (textAppeared(checkedVersion_)) {
                return false;
            }
            checkedVersion_ = version;
        }
        return now_ < waitQuietUntil_;
    }
    return now_ < quietUntil();
}

bool HeadlessFrontEnd::stillQuiet() {
    return pendingEndSignal() == 0;
}

// What quiet() depends on besides the picture (a key to feed, a command to
// start, time to pass, a click's reading, a signal) no drawing changes: only
// the search of a `wait` under way can end it, and that search finds a new
// match only where a cell changed to one of the text's characters (the
// video memory's watch, which textAppeared reads first).
bool HeadlessFrontEnd::drawingsUnseen(const CharacterSet& written) {
    if (machine_ == nullptr || stepping_ || stopped_) {
        return false;
    }
    const bool waiting = next_ < script_.commands.size() && commandActive_ &&
                         script_.commands[next_].kind == ScriptCommand::Kind::wait;
    return !waiting || !written.meets(waitText_.present);
}

std::uint64_t HeadlessFrontEnd::quietUntil() {
    if (machine_ == nullptr || stepping_ || stopped_ || !pendingKeys_.empty() ||
        pendingEndSignal() != 0) {
        return 0;
    }
    if (next_ >= script_.commands.size()) {
        return scriptDone_ ? scriptDoneAt_ + timeoutNs : 0;  // then it fails the run
    }
    if (!commandActive_) {
        return 0;
    }
    // Each case until the command is done or times out, as step() decides it.
    switch (script_.commands[next_].kind) {
        case ScriptCommand::Kind::wait:
            if (!pageChecked_) {
                return 0;
            }
            if (checkedVersion_ != machine_->video().version()) {
                // The search a step would make: only a text that came
                // leaves something to do.
                if (textAppeared(checkedVersion_)) {
                    return 0;
                }
                checkedVersion_ = machine_->video().version();
            }
            return commandStarted_ + timeoutNs;
        case ScriptCommand::Kind::frames:
            return framesUntil_;
        case ScriptCommand::Kind::click:
            if (clickPhase_ == ClickPhase::pressed &&
                machine_->mouse().readCount() <= clickReadCount_) {
                return commandStarted_ + timeoutNs;
            }
            return 0;  // released: the poll's kind decides (see step())
        default:
            return 0;
    }
}

void HeadlessFrontEnd::advance(std::uint64_t nanoseconds) {
    now_ += nanoseconds;
}

bool HeadlessFrontEnd::clickReleaseRead() const {
    return clickPhase_ == ClickPhase::released && machine_ != nullptr &&
           machine_->mouse().readCount() > clickReadCount_;
}

bool HeadlessFrontEnd::scriptDone() const {
    return next_ >= script_.commands.size() ||
           (next_ + 1 == script_.commands.size() && clickReleaseRead());
}

DosDate HeadlessFrontEnd::today() {
    return dateFixed_ ? date_ : hostToday();
}

void HeadlessFrontEnd::stop(ProgramEnd& end) {
    noteEvent();
    if (stopped_) {
        return;
    }
    stopped_ = true;
    waitQuietUntil_ = 0;
    // A program that ends once it has read a click's press has done the
    // click, whether or not it saw the button go up.
    if (clickPhase_ == ClickPhase::released ||
        (clickPhase_ == ClickPhase::pressed && machine_ != nullptr &&
         machine_->mouse().readCount() > clickReadCount_)) {
        clickPhase_ = ClickPhase::none;
        commandActive_ = false;
        ++next_;
    }
    if (end.cause != ProgramEnd::Cause::exited) {
        return;  // a failed script has said why; a signal has no script to judge
    }
    // Only letting time pass may be left undone: everything else the script
    // still held was an outcome it expected and never saw.
    std::size_t open = next_;
    while (open < script_.commands.size() &&
           script_.commands[open].kind == ScriptCommand::Kind::frames) {
        ++open;
    }
    if (open < script_.commands.size()) {
        std::fprintf(stderr,
                     "%s: script line %d: the program ended (status %d) before this command\n",
                     programName_.c_str(), script_.commands[open].line, end.code);
        end.cause = ProgramEnd::Cause::scriptFailed;
    }
}

void HeadlessFrontEnd::failScript(int line, const std::string& reason) {
    std::fprintf(stderr, "%s: script line %d: %s\n", programName_.c_str(), line, reason.c_str());
    // Nothing is left to carry out, and nothing to judge at the end.
    script_.commands.clear();
    next_ = 0;
    clickPhase_ = ClickPhase::none;
    stopped_ = true;
    waitQuietUntil_ = 0;
    if (machine_ != nullptr) {
        machine_->end(ProgramEnd{ProgramEnd::Cause::scriptFailed, 0});
    }
    std::fflush(stderr);
    std::exit(EXIT_FAILURE);  // no machine: nothing to end but the process
}

void HeadlessFrontEnd::feedKeys() {
    while (!pendingKeys_.empty() && !machine_->keyboard().full()) {
        machine_->keyboard().push(pendingKeys_.front());
        pendingKeys_.pop_front();
    }
}

void HeadlessFrontEnd::step(PollKind kind) {
    if (machine_ == nullptr || stepping_ || stopped_) {
        return;
    }
    stepping_ = true;
    using Kind = ScriptCommand::Kind;
    MouseDriver& mouse = machine_->mouse();
    feedKeys();
    while (true) {
        if (next_ >= script_.commands.size()) {
            if (!scriptDone_) {
                scriptDone_ = true;
                scriptDoneAt_ = now_;
            }
            if (now_ - scriptDoneAt_ >= timeoutNs) {
                const int lastLine = script_.commands.empty() ? 0 : script_.commands.back().line;
                failScript(lastLine, "the program did not end within 600 seconds after the script");
            }
            break;
        }
        const ScriptCommand& command = script_.commands[next_];
        const bool starting = !commandActive_;
        if (starting) {
            commandActive_ = true;
            commandStarted_ = now_;
        }
        const bool timedOut = now_ - commandStarted_ >= timeoutNs;
        bool done = true;
        switch (command.kind) {
            case Kind::wait:
                if (starting) {
                    pageChecked_ = false;
                    waitText_.index(command.text);
                    machine_->video().watchCharacters(waitText_.present);
                }
                if (pageChecked_ && checkedVersion_ == machine_->video().version()) {
                    done = false;
                } else {
                    // The first search reads every row, later ones the cells
                    // that changed since.
                    done = pageChecked_ ? textAppeared(checkedVersion_)
                                        : pageShows(*machine_, command.text, 0, true);
                    pageChecked_ = true;
                    checkedVersion_ = machine_->video().version();
                }
                if (!done) {
                    if (timedOut) {
                        failScript(command.line, "\"" + cp437ToUtf8(command.text) +
                                                     "\" did not appear within 600 seconds");
                    }
                    done = false;
                }
                break;
            case Kind::click:
                // A click ends only once the program has seen its buttons go
                // up, so that the next command (another click above all)
                // starts after that: a wait for the release, then for a
                // press, would take a press that came before it read the
                // buttons up for the same click, and wait on for ever.
                // 1. The buttons are down until the program has read the
                //    mouse (600 seconds at most, else the run fails).
                // 2. At the first poll after that read they go up.
                // 3. The click ends at the first poll after the program read
                //    the mouse again (and so saw them up), or at its first
                //    poll of the keyboard or the status port before that
                //    (the wait for the retrace that may follow a port's poll
                //    is no poll of its own): a label that closed its
                //    window leads to work that reads no mouse for a while
                //    (the directory field reads only keys), and a program
                //    that polls something else is no longer waiting for the
                //    release. The poll that raised the buttons does not count,
                //    nor do the mouse driver's other functions (the pointer
                //    shown or hidden): the packet list redraws its lines
                //    between a press and its wait for the release.
                // A program that ends once it has read the press has done the
                // click (stop()).
                if (starting) {
                    mouse.moveToCell(command.row - 1, command.column - 1);
                    mouse.setButtons(command.buttons);
                    clickReadCount_ = mouse.readCount();
                    clickPhase_ = ClickPhase::pressed;
                }
                done = false;
                if (clickPhase_ == ClickPhase::pressed) {
                    if (mouse.readCount() > clickReadCount_) {
                        mouse.setButtons(0);
                        clickReadCount_ = mouse.readCount();
                        clickPhase_ = ClickPhase::released;
                    } else if (timedOut) {
                        failScript(command.line,
                                   "the program did not read the mouse within 600 seconds");
                    }
                } else if (mouse.readCount() > clickReadCount_ || kind == PollKind::keyboardRead ||
                           kind == PollKind::statusPort) {
                    clickPhase_ = ClickPhase::none;
                    done = true;
                }
                break;
            case Kind::move:
                mouse.moveToCell(command.row - 1, command.column - 1);
                break;
            case Kind::press:
                mouse.setButtons(command.buttons);
                break;
            case Kind::release:
                mouse.setButtons(0);
                break;
            case Kind::key:
                pendingKeys_.push_back(Key{command.code, command.scanCode});
                break;
            case Kind::type:
                for (const char c : command.text) {
                    pendingKeys_.push_back(Key{static_cast<std::uint8_t>(c), 0});
                }
                break;
            case Kind::frames:
                if (starting) {
                    framesUntil_ =
                        now_ + FrameTiming::frameStart(static_cast<std::uint64_t>(command.count));
                }
                done = now_ >= framesUntil_;
                break;
            case Kind::date:
                dateFixed_ = true;
                date_ = command.date;
                break;
            case Kind::dump: {
                std::ofstream out(command.text, std::ios::binary | std::ios::trunc);
                out << (namesSvgDump(command.text) ? dumpScreenSvg(*machine_)
                                                   : dumpScreen(*machine_));
                out.close();
                if (!out) {
                    failScript(command.line, "cannot write the dump to " + command.text);
                }
                break;
            }
        }
        if (!done) {
            break;
        }
        ++next_;
        commandActive_ = false;
        feedKeys();
    }
    stepping_ = false;
    waitQuietUntil_ = 0;
    if (!stopped_ && pendingKeys_.empty() && next_ < script_.commands.size() && commandActive_ &&
        script_.commands[next_].kind == Kind::wait && pageChecked_) {
        waitQuietUntil_ = commandStarted_ + timeoutNs;
    }
}

}  // namespace platform
