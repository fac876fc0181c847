// The machine's cache of a routine's native form: the form of the last
// routine far-called in one data segment, used while the bytes it relies on
// stand, and the far call that runs it or else the interpreter.
#pragma once

#include <cstdint>

#include "platform/machine/native_routine.h"
#include "platform/machine/real_mode.h"

namespace platform {

class NativeFormCache {
public:
    explicit NativeFormCache(DataSegment& memory) : memory_(memory) {}
    NativeFormCache(const NativeFormCache&) = delete;
    NativeFormCache& operator=(const NativeFormCache&) = delete;

    // Far call to `entryOffset` of the segment, with the effects of farCall:
    // in the native form while it is current and within `stepLimit`, else
    // through the interpreter, after building the form afresh when it is
    // not current. `trace`, when given, receives the engine that ran and the
    // processor at the end.
    FarCallResult farCall(std::uint16_t entryOffset, const InterruptHandler& handler,
                          int stepLimit = 1000, routine::CallTrace* trace = nullptr) {
        if (trace == nullptr && ready(entryOffset, stepLimit)) {
            return runNative(handler, stepLimit, nullptr);
        }
        return slowCall(entryOffset, handler, stepLimit, trace);
    }

    // Whether the routine at `entry` has a native form that is current (none
    // of the bytes it relies on written since it was built).
    bool current(std::uint16_t entry) const { return native_.current(memory_, entry); }

    // Whether far calls may run a native form (the default) or always go
    // through the interpreter; for measurements and tests.
    void useNativeForms(bool enabled) {
        blocked_ = static_cast<std::uint8_t>(enabled ? blocked_ & ~offBit : blocked_ | offBit);
    }

private:
    // Why far calls may not use the native form now: turned off, or a call of
    // it under way (a handler that far-calls again gets the interpreter,
    // which leaves the form alone).
    static constexpr std::uint8_t offBit = 1;
    static constexpr std::uint8_t activeBit = 2;

    bool ready(std::uint16_t entry, int stepLimit) const {
        return blocked_ == 0 && native_.current(memory_, entry) && native_.steps() <= stepLimit;
    }
    // Marked as under way for the call's length: a handler that far-calls
    // again gets the interpreter.
    FarCallResult runNative(const InterruptHandler& handler, int stepLimit,
                            routine::CallTrace* trace) {
        blocked_ = static_cast<std::uint8_t>(blocked_ | activeBit);
        FarCallResult result = native_.run(memory_, handler, stepLimit, trace);
        blocked_ = static_cast<std::uint8_t>(blocked_ & ~activeBit);
        return result;
    }
    // Out of line, so that the path to a current form stays a check and a jump.
    [[gnu::noinline]] FarCallResult slowCall(std::uint16_t entryOffset,
                                             const InterruptHandler& handler, int stepLimit,
                                             routine::CallTrace* trace);

    DataSegment& memory_;
    routine::NativeRoutine native_;
    std::uint8_t blocked_ = 0;
};

}  // namespace platform
