// The emulated PC: routes the program's device calls to the devices and hands
// control to the front end at every poll.
#include "platform/machine/machine.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "platform/dos/cp437.h"
#include "platform/machine/native_form_cache.h"
#include "platform/machine/pointer_pair_shortcut.h"

namespace platform {

Pc::Pc(DriveTable drives, std::string currentHostFolder, PathForm pathForm)
    : files_(std::move(drives), std::move(currentHostFolder), pathForm) {}

inline Machine& Pc::machine() {
    return static_cast<Machine&>(*this);
}

Machine::Machine(DriveTable drives, std::string currentHostFolder, FrontEnd& frontEndRef,
                 PathForm pathForm)
    : Pc(std::move(drives), std::move(currentHostFolder), pathForm),
      interpreter_(files_, [this](std::string_view text) { video_.writeConsole(text); }),
      frontEnd_(frontEndRef),
      interruptHandler_([this](std::uint8_t number, Registers& registers) {
          if (number != 0x33) {
              return false;
          }
          mouseInterrupt(registers);
          return true;
      }),
      nativeForms_(std::make_unique<NativeFormCache>(memory_)),
      pointerPair_(std::make_unique<PointerPairShortcut>(
          PointerPairParts{memory_, mouse_, frontEndRef, video_, farCalls_})),
      defaultEnd_("", files_, frontEndRef) {
    DosConsole* const frontEndConsole = frontEnd_.console();
    console_ = frontEndConsole != nullptr ? frontEndConsole : &screenConsole_;
}

Machine::~Machine() = default;

void Machine::useNativeForms(bool enabled) {
    nativeForms_->useNativeForms(enabled);
}

void Machine::allowPointerPairShortcut(bool allowed) {
    pointerPair_->allow(allowed);
}

void Machine::allowDrawingCollapse(bool allowed) {
    pointerPair_->allowCollapse(allowed);
}

std::uint8_t Pc::readPort(std::uint16_t port) {
    if (port != 0x3DA) {
        return 0xFF;
    }
    Machine& self = machine();
    FrontEnd& frontEnd = self.frontEnd_;
    frontEnd.poll(PollKind::statusPort);
    bool retrace = FrameTiming::inRetrace(frontEnd.now());
    if (retrace == self.lastRetraceBit_) {
        // The value would repeat: sleep (or jump virtual time) to the edge
        // instead of letting the program spin on the port.
        // The read reports the state just after that edge, even when the host
        // wakes late (the retrace lasts only 64 microseconds).
        frontEnd.waitUntil(FrameTiming::nextEdge(frontEnd.now()));
        retrace = !self.lastRetraceBit_;
    }
    self.lastRetraceBit_ = retrace;
    return retrace ? 0x08 : 0x00;  // bit 3: vertical retrace in progress
}

std::string Pc::readKey() {
    Machine& self = machine();
    self.frontEnd_.poll(PollKind::keyboardRead);
    Key key;
    if (!self.keyboard_.take(key)) {
        return {};
    }
    return key.text();
}

FarCallResult Pc::farCall(std::uint16_t entryOffset) {
    Machine& self = machine();
    ++self.farCalls_;
    return self.nativeForms_->farCall(entryOffset, self.interruptHandler_);
}

void Pc::describePointerPair(PointerPair pair) {
    machine().pointerPair_->describe(std::move(pair));
}

bool Pc::pointerPairChangesNothing() {
    return machine().pointerPair_->changesNothing();
}

bool Pc::beginDrawingWithoutPointerPair(const CellArea& area) {
    return machine().pointerPair_->beginDrawing(area);
}

bool Pc::endDrawingWithoutPointerPair() {
    return machine().pointerPair_->endDrawing();
}

bool Pc::drawingsUnseen(const CellArea& area, const CharacterSet& written) {
    return machine().pointerPair_->drawingsUnseen(area, written);
}

int Pc::runCommand(std::string_view commandLine) {
    return machine().interpreter_.run(commandLine);
}

DosDate Pc::date() {
    return machine().frontEnd_.today();
}

void Pc::exit(int code) {
    machine().end(ProgramEnd{ProgramEnd::Cause::exited, code});
}

void Pc::fatal(std::string_view message) {
    Machine& self = machine();
    (self.endPath_ != nullptr ? *self.endPath_ : self.defaultEnd_).fatal(message);
    std::abort();  // not reached
}

void Machine::mouseInterrupt(Registers& registers) {
    frontEnd_.poll(registers.ax == 3 ? PollKind::mouseRead : PollKind::other);
    mouse_.interrupt(registers);
}

// Without a runner's end path the default one ends the process just the same.
void Machine::end(ProgramEnd why) {
    (endPath_ != nullptr ? *endPath_ : defaultEnd_).end(why);
    std::abort();  // not reached: an end path never returns
}

void Machine::ScreenConsole::write(std::string_view cp437) {
    pc_.video().writeConsole(cp437);
}

void Machine::ScreenConsole::moveToColumn(int column) {
    VideoMemory& video = pc_.video();
    video.locate(video.cursorRow(), std::clamp(column, 1, screenColumns));
}

void Machine::ScreenConsole::endLine() {
    pc_.video().writeConsole("\r\n");
}

void Machine::ScreenConsole::finishLine() {
    if (pc_.video().cursorColumn() != 1) {
        endLine();
    }
}

bool Machine::ScreenConsole::readLine(std::string& line) {
    // As DOS's buffered input: typed characters echoed, Backspace takes the
    // last one back, Enter ends the line; extended keys count for nothing.
    std::string typed;
    while (true) {
        const std::string key = pc_.readKey();
        if (key.empty()) {
            pc_.readPort(0x3DA);  // waits for the display instead of spinning
            continue;
        }
        if (key.size() != 1) {
            continue;
        }
        if (key == "\r") {
            break;
        }
        if (key == "\b") {
            if (!typed.empty()) {
                typed.pop_back();
                write("\b \b");
            }
            continue;
        }
        if (static_cast<unsigned char>(key[0]) >= 0x20) {
            typed += key;
            write(key);
        }
    }
    endLine();
    line = cp437ToUtf8(typed);
    return true;
}

void Machine::ScreenConsole::reportError(std::string_view line) {
    finishLine();
    write(line);
    endLine();
}

}  // namespace platform
