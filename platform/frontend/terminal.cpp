// The terminal front end: the terminal session sets the terminal up and gives
// it back, terminfo supplies its control strings; the DOS screen is drawn
// with explicitly positioned runs, and the terminal's bytes are read directly
// and parsed into keys and mouse, served once a frame.
#include "platform/frontend/terminal.h"

#define NCURSES_NOMACROS 1
#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cwchar>
#include <deque>
#include <unordered_map>
#include <vector>

#include "platform/dos/cp437.h"
#include "platform/frontend/alarm_timer.h"
#include "platform/frontend/end_signals.h"
#include "platform/frontend/host_clock.h"
#include "platform/frontend/terminal_input_parser.h"
#include "platform/frontend/terminal_mouse_keys.h"
#include "platform/frontend/terminal_pointer_queue.h"
#include "platform/frontend/terminal_render.h"
#include "platform/frontend/terminal_session.h"
#include "platform/frontend/terminal_terminfo.h"
#include "platform/machine/machine.h"

namespace platform {

namespace {

// Consecutive idle keyboard or mouse polls after which the front end sleeps in
// poll() on the terminal instead of letting the program spin.
constexpr int idlePollsBeforeSleep = 3;
// The longest sleep of a program that waits with nothing to show: input and
// signals end it at once; the limit only bounds what a lost wake-up costs.
constexpr std::uint64_t idleSleepNs = 1'000'000'000;

volatile sig_atomic_t resized = 0;

extern "C" void onResizeSignal(int) {
    resized = 1;
}

std::uint64_t monotonicNs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000ull +
           static_cast<std::uint64_t>(now.tv_nsec);
}

bool namesUtf8(std::string_view name) {
    std::string lower;
    for (const char c : name) {
        if (c != '-' && c != '_') {
            lower.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
        }
    }
    return lower.find("utf8") != std::string::npos;
}

// The character set of the user's locale. The process's own locale is left
// as it was (the programs' text handling must not depend on it).
TextEncoding localeEncoding() {
    TextEncoding encoding;
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    const std::string saved = current != nullptr ? current : "C";
    if (std::setlocale(LC_CTYPE, "") == nullptr) {
        // A locale that is not installed here: its name is all there is.
        const char* name = nullptr;
        for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
            name = std::getenv(variable);
            if (name != nullptr && *name != '\0') {
                break;
            }
        }
        encoding.utf8 = name != nullptr && namesUtf8(name);
        return encoding;
    }
    encoding.utf8 = namesUtf8(::nl_langinfo(CODESET));
    if (!encoding.utf8) {
        // The locale's byte for every character the DOS screen can show.
        std::unordered_map<char32_t, int> bytes;
        for (int code = 0; code < 256; ++code) {
            const char32_t c = cp437ToUnicode(static_cast<std::uint8_t>(code));
            char buffer[MB_LEN_MAX];
            std::mbstate_t state{};
            if (std::wcrtomb(buffer, static_cast<wchar_t>(c), &state) == 1) {
                bytes[c] = static_cast<std::uint8_t>(buffer[0]);
            }
        }
        encoding.localeByte = [bytes](char32_t c) {
            const auto found = bytes.find(c);
            return found == bytes.end() ? -1 : found->second;
        };
    }
    std::setlocale(LC_CTYPE, saved.c_str());
    return encoding;
}

bool noColorWanted() {
    const char* value = std::getenv("NO_COLOR");
    return value != nullptr && *value != '\0';
}

}  // namespace

struct TerminalFrontEnd::Impl {
    Machine* machine = nullptr;
    bool started = false;
    std::uint64_t startNs = monotonicNs();

    struct sigaction oldWinch {};
    // Armed for the start of the frame after the last service: polls
    // between frames ask whether it is due instead of reading the clock.
    AlarmTimer frameTimer;
    bool handlersInstalled = false;

    // Input.
    InputParser parser;
    std::vector<InputEvent> events;
    std::deque<Key> keys;  // waiting for room in the type-ahead buffer
    PointerQueue pointer;  // mouse reports and mouse-keys moves waiting for the driver
    MouseKeys mouseKeys;
    int idlePolls = 0;
    std::uint64_t seenVideo = ~0ull, seenMouse = ~0ull;

    // Display.
    int terminalRows = 0, terminalColumns = 0;
    ScreenPlacement placement;
    TerminalPicture picture;
    bool repaintAll = true;
    std::uint64_t shownVideo = ~0ull, shownMouse = ~0ull;
    bool hintShownOn = false;  // whether the mouse-keys mode was on when last shown
    bool presentedOnce = false;
    std::uint64_t lastPresentFrame = 0;
    std::uint64_t lastServiceFrame = ~0ull;
    // When the frame after the last service starts: polls between services
    // compare the clock with it instead of working out the frame.
    std::uint64_t nextServiceNs = 0;
    std::string out;

    bool start(std::string& error);
    void restore();
    void installHandlers();
    void removeHandlers();
    void buildTables();
    void updateSize();

    std::uint64_t now() const { return monotonicNs() - startNs; }
    void endIfSignalled();
    bool service(std::uint64_t time);
    void readInput(std::uint64_t time);
    bool deliver(std::uint64_t time);
    bool changedSinceShown() const;
    void present(std::uint64_t time);
    void render();
    void sleepUntil(std::uint64_t time, std::uint64_t deadline);
    // Arms the frame timer for the start of the next frame (nextServiceNs).
    void armFrameTimer();
    // Ends the run as signal `number` would: through the machine's end path.
    [[noreturn]] void endBySignal(int number);
};

// --- start and restore -----------------------------------------------------------

// The front end's own signals: resizes, and the frame timer.
void TerminalFrontEnd::Impl::installHandlers() {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = onResizeSignal;
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGWINCH, &action, &oldWinch);
    // Without the frame timer every poll looks at the clock.
    frameTimer.make();
    handlersInstalled = true;
}

void TerminalFrontEnd::Impl::removeHandlers() {
    if (!handlersInstalled) {
        return;
    }
    frameTimer.release();
    ::sigaction(SIGWINCH, &oldWinch, nullptr);
    handlersInstalled = false;
}

bool TerminalFrontEnd::Impl::start(std::string& error) {
    if (started) {
        return true;
    }
    // The front end's handlers first: curses, which the session starts, then
    // leaves SIGWINCH to us.
    installHandlers();
    if (!startTerminalSession(error)) {
        removeHandlers();
        return false;
    }
    // Timed waits end close to their time rather than up to 50 us late.
    ::prctl(PR_SET_TIMERSLACK, 1000UL, 0UL, 0UL, 0UL);
    buildTables();
    started = true;
    updateSize();
    return true;
}

void TerminalFrontEnd::Impl::restore() {
    if (!started) {
        return;
    }
    started = false;
    endTerminalSession();
    removeHandlers();
}

// The terminal's strings for the picture, its character set and colours.
void TerminalFrontEnd::Impl::buildTables() {
    picture.configure(terminfoCapabilities(), localeEncoding(), !noColorWanted(),
                      terminfoParameters);
}

void TerminalFrontEnd::Impl::updateSize() {
    winsize size{};
    if (::ioctl(terminalOutputFd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
        terminalRows = size.ws_row;
        terminalColumns = size.ws_col;
    } else if (terminalRows == 0) {
        terminalRows = 24;
        terminalColumns = 80;
    }
    ::resize_term(terminalRows, terminalColumns);  // keeps curses' idea in step; draws nothing
    placement = placeScreen(terminalRows, terminalColumns);
    repaintAll = true;
    picture.invalidate();
}

void TerminalFrontEnd::Impl::endBySignal(int number) {
    machine->end(ProgramEnd{ProgramEnd::Cause::signal, number});
}

// --- input -------------------------------------------------------------------------

void TerminalFrontEnd::Impl::readInput(std::uint64_t time) {
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(terminalInputFd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0 && errno == EIO) {
            noteEndSignal(SIGHUP);  // a closed terminal ends the program as SIGHUP does
        }
        if (got <= 0) {
            break;
        }
        parser.feed(std::string_view(buffer, static_cast<std::size_t>(got)), time, events);
        if (static_cast<std::size_t>(got) < sizeof buffer) {
            break;
        }
    }
    parser.expire(time, events);
    for (const InputEvent& event : events) {
        const MouseKeysAction action = mouseKeys.handle(event);
        switch (action.kind) {
            case MouseKeysAction::Kind::pass:
                break;
            case MouseKeysAction::Kind::swallow:
                continue;
            case MouseKeysAction::Kind::move:
                pointer.step(action.rowStep, action.columnStep);
                continue;
            case MouseKeysAction::Kind::click:
                pointer.click();
                continue;
            case MouseKeysAction::Kind::nextStop:
            case MouseKeysAction::Kind::previousStop:
                pointer.jump(action.kind == MouseKeysAction::Kind::nextStop);
                continue;
        }
        switch (event.kind) {
            case InputEvent::Kind::key:
                keys.push_back(event.key);
                break;
            case InputEvent::Kind::mouse:
                pointer.report(event);
                break;
            case InputEvent::Kind::interrupt:
                events.clear();
                endBySignal(SIGINT);  // Ctrl-C, read as a byte in raw mode
        }
    }
    events.clear();
}

// Hands waiting keys and pointer changes to the devices: keys as long as the
// type-ahead buffer has room, pointer changes as the pointer queue lets them
// go (held for a program that reads the mouse, at once for one that does not).
bool TerminalFrontEnd::Impl::deliver(std::uint64_t time) {
    bool delivered = false;
    while (!keys.empty() && machine->keyboard().push(keys.front())) {
        keys.pop_front();
        delivered = true;
    }
    if (pointer.deliver(machine->mouse(), placement, machine->video().page(0), time)) {
        delivered = true;
    }
    return delivered;
}

void TerminalFrontEnd::Impl::endIfSignalled() {
    if (const int number = pendingEndSignal(); number != 0 && started && machine != nullptr) {
        endBySignal(number);
    }
}

bool TerminalFrontEnd::Impl::service(std::uint64_t time) {
    endIfSignalled();
    if (resized != 0) {
        resized = 0;
        updateSize();
    }
    readInput(time);
    const bool delivered = deliver(time);
    present(time);
    lastServiceFrame = FrameTiming::frameAt(time);
    nextServiceNs = FrameTiming::frameStart(lastServiceFrame + 1);
    armFrameTimer();
    return delivered;
}

void TerminalFrontEnd::Impl::armFrameTimer() {
    // Not armed (no timer, or it cannot be set), the frame is due at every
    // poll, which then looks at the clock.
    frameTimer.armAt(startNs + nextServiceNs);
}

void TerminalFrontEnd::Impl::sleepUntil(std::uint64_t time, std::uint64_t deadline) {
    if (parser.waiting()) {
        deadline = std::min(deadline, parser.deadline());
    }
    if (deadline <= time) {
        return;
    }
    const std::uint64_t wait = deadline - time;
    timespec timeout{static_cast<time_t>(wait / 1'000'000'000ull),
                     static_cast<long>(wait % 1'000'000'000ull)};
    pollfd input{terminalInputFd, POLLIN, 0};
    // The signals that end the sleep are blocked from the last look at
    // their flags until ppoll unblocks them, so that one that comes in
    // between still cuts the sleep short instead of waiting for its end.
    sigset_t wakers;
    sigset_t previous;
    sigemptyset(&wakers);
    for (const int number : endSignals) {
        sigaddset(&wakers, number);
    }
    sigaddset(&wakers, SIGWINCH);
    sigaddset(&wakers, SIGALRM);
    ::pthread_sigmask(SIG_BLOCK, &wakers, &previous);
    if (pendingEndSignal() == 0 && resized == 0 && !frameTimer.fired()) {
        ::ppoll(&input, 1, &timeout, &previous);
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    // A terminal that has gone away wakes every poll at once: without this
    // the program would wait for a click that can never come.
    if ((input.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        noteEndSignal(SIGHUP);
    }
}

// --- display -----------------------------------------------------------------------

bool TerminalFrontEnd::Impl::changedSinceShown() const {
    return repaintAll || resized != 0 || machine->video().version() != shownVideo ||
           machine->mouse().version() != shownMouse || mouseKeys.on() != hintShownOn;
}

void TerminalFrontEnd::Impl::present(std::uint64_t time) {
    if (machine == nullptr || !changedSinceShown()) {
        return;
    }
    const std::uint64_t frame = FrameTiming::frameAt(time);
    if (presentedOnce && frame == lastPresentFrame) {
        return;  // at most once a frame; the next frame shows the rest
    }
    render();
    presentedOnce = true;
    lastPresentFrame = frame;
}

void TerminalFrontEnd::Impl::render() {
    shownVideo = machine->video().version();
    shownMouse = machine->mouse().version();
    hintShownOn = mouseKeys.on();
    repaintAll = false;
    PictureContent content;
    content.page = &machine->video().page(0);
    content.rows = terminalRows;
    content.columns = terminalColumns;
    content.pointerShown = machine->mouse().pointerVisible();
    content.pointerRow = machine->mouse().pointerRow();
    content.pointerColumn = machine->mouse().pointerColumn();
    // With mouse keys the cursor shows where the keyboard pointer is, for
    // screen readers and magnifiers that follow the cursor.
    content.cursorOnPointer = mouseKeys.on();
    if (mouseKeys.on()) {
        content.hint = MouseKeys::hint;
        content.hintAttribute = MouseKeys::hintAttribute;
        content.hintOverlay = true;
    } else {
        // Only where it covers nothing of the DOS screen.
        content.hint = MouseKeys::offHint;
        content.hintAttribute = -1;
    }
    out.clear();
    picture.render(content, out);
    if (!out.empty()) {
        writeToTerminal(out.data(), out.size());
    }
}

// --- the front end -----------------------------------------------------------------

TerminalFrontEnd::TerminalFrontEnd() : impl_(std::make_unique<Impl>()) {}

TerminalFrontEnd::~TerminalFrontEnd() {
    impl_->restore();
}

bool TerminalFrontEnd::start(std::string& error) {
    return impl_->start(error);
}

void TerminalFrontEnd::attach(Machine& machine) {
    impl_->machine = &machine;
    impl_->repaintAll = true;
    impl_->picture.invalidate();
}

std::uint64_t TerminalFrontEnd::now() {
    return impl_->now();
}

void TerminalFrontEnd::waitUntil(std::uint64_t time) {
    Impl& self = *impl_;
    if (!self.started || self.machine == nullptr) {
        for (std::uint64_t current = self.now(); current < time; current = self.now()) {
            self.sleepUntil(current, time);
        }
        return;
    }
    for (;;) {
        // A signal that cut the sleep short is seen here, in service().
        const std::uint64_t current = self.now();
        self.service(current);
        if (current >= time) {
            break;
        }
        // A late wake-up costs nothing: the status port reports the state
        // after the edge the program waited for.
        std::uint64_t deadline = time;
        if (self.changedSinceShown()) {
            deadline =
                std::min(deadline, FrameTiming::frameStart(FrameTiming::frameAt(current) + 1));
        }
        self.sleepUntil(current, deadline);
    }
}

void TerminalFrontEnd::poll(PollKind kind) {
    Impl& self = *impl_;
    if (!self.started || self.machine == nullptr) {
        return;
    }
    self.endIfSignalled();
    if (kind == PollKind::other || kind == PollKind::statusPort) {
        // Cheap between frames: progress displays call this thousands of
        // times a second. The frame timer says when the next frame began.
        if (self.frameTimer.due()) {
            const std::uint64_t current = self.now();
            if (current >= self.nextServiceNs) {
                self.service(current);
            } else {
                self.armFrameTimer();  // woken early: wait for the frame itself
            }
        }
        return;
    }
    const std::uint64_t current = self.now();
    bool active = self.service(current);
    if (kind == PollKind::mouseRead) {
        // The read follows this poll. Input that came before it was judged
        // against the read before; from here on the program reads the mouse.
        self.pointer.noteRead(current);
    }
    const std::uint64_t video = self.machine->video().version();
    const std::uint64_t mouse = self.machine->mouse().version();
    if (video != self.seenVideo || mouse != self.seenMouse) {
        active = true;
        self.seenVideo = video;
        self.seenMouse = mouse;
    }
    self.idlePolls = active ? 0 : self.idlePolls + 1;
    // Whatever is still queued after delivering waits for the program to read
    // (keys: room in the buffer; mouse: a read of the last button change).
    // Sleeping is wrong only when this very poll is that read.
    const bool readingQueued = (kind == PollKind::keyboardRead && !self.keys.empty()) ||
                               (kind == PollKind::mouseRead && !self.pointer.empty());
    if (self.idlePolls < idlePollsBeforeSleep || readingQueued) {
        return;
    }
    // The program waits for input: sleep on the terminal until input comes
    // or the next frame starts, then serve what arrived. With nothing to
    // show, deliver or time out, no frame has anything to do: the sleep
    // lasts until input or a signal comes (the frame timer stopped), so a
    // waiting dialog does not wake seventy times a second.
    // A program that sleeps in its read of the mouse goes on reading it
    // when it wakes (it waits for a click); one that reads the keyboard and
    // the mouse by turns reads the mouse every frame, and keeps its frames.
    std::uint64_t deadline = FrameTiming::frameStart(FrameTiming::frameAt(current) + 1);
    const bool waitsForClick = kind == PollKind::mouseRead;
    if (!self.changedSinceShown() && self.keys.empty() && self.pointer.empty() &&
        !self.parser.waiting() && (waitsForClick || !self.pointer.programReadingAt(current))) {
        self.frameTimer.cancel();
        deadline = current + idleSleepNs;
    }
    self.sleepUntil(current, deadline);
    const std::uint64_t woken = self.now();
    if (waitsForClick) {
        self.pointer.noteRead(woken);
    }
    self.service(woken);
}

bool TerminalFrontEnd::quiet() {
    const Impl& self = *impl_;
    if (!self.started || self.machine == nullptr) {
        return true;  // polls do nothing at all
    }
    return !self.frameTimer.due() && pendingEndSignal() == 0 && resized == 0;
}

// The picture is presented only at a service, which a poll makes only once
// the frame timer has run out: a picture between drawings could show only
// if the timer ran out between them, and a run of drawings that ends before
// it is as good a schedule as any.
bool TerminalFrontEnd::drawingsUnseen(const CharacterSet& /*written*/) {
    return true;
}

DosDate TerminalFrontEnd::today() {
    return hostToday();
}

void TerminalFrontEnd::stop(ProgramEnd& /*end*/) {
    impl_->restore();
}

}  // namespace platform
