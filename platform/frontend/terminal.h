// The terminal front end: shows the emulated screen in a real terminal with
// ncursesw and feeds the terminal's keys and mouse into the devices.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/machine/front_end.h"

namespace platform {

struct Machine;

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
    [[noreturn]] void endProgram(int status) override;

    // Called once the program ends, after the terminal has been restored.
    void setOnEnd(void (*onEnd)(int status, void* context), void* context);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
