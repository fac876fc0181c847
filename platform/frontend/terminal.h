// The terminal front end: shows the emulated screen in a real terminal with
// ncursesw and feeds the terminal's keys and mouse into the devices.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/machine/front_end.h"

namespace platform {

class Machine;

class TerminalFrontEnd : public FrontEnd {
public:
    TerminalFrontEnd();
    ~TerminalFrontEnd() override;

    // Takes over the terminal (fails with a message when it cannot).
    bool start(std::string& error);
    void attach(Machine& machine);

    std::uint64_t now() override;
    void waitUntil(std::uint64_t time) override;
    void poll(PollKind kind) override;
    // Quiet until the frame after the last service begins (a timer armed
    // for it says when), unless a signal or a resize waits.
    bool quiet() override;
    // While quiet: drawings keep it so, as only the timer, a signal or a
    // resize ends it.
    bool drawingsUnseen(const CharacterSet& written) override;
    // The host's local date.
    DosDate today() override;
    // Gives the terminal back: mouse reporting off, colours plain, cursor
    // shown, the normal screen and the saved modes.
    void stop(ProgramEnd& end) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
