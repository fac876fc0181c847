// libFuzzer target for the far call: random code, entry, handler and calls
// run on two copies of one data segment, one through the interpreter alone
// and one with native forms; any difference in result, processor, memory or
// the interrupts the handler saw aborts.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "platform/machine/native_form_cache.h"

namespace {

using platform::DataSegment;
using platform::FarCallResult;
using platform::Registers;
using platform::routine::CallTrace;
using platform::routine::Cpu;

[[noreturn]] void fail(const char* what, const std::string& detail = "") {
    std::fprintf(stderr, "far call engines differ: %s %s\n", what, detail.c_str());
    std::abort();
}

// Reads the input front to back; past its end every read gives 0.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::uint16_t word() {
        const std::uint8_t low = byte();
        return static_cast<std::uint16_t>(low | (byte() << 8));
    }
    const std::uint8_t* rest() const { return data_ + at_; }
    std::size_t restSize() const { return size_ - std::min(at_, size_); }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// What the handler does, from the input: the same on both sides.
struct Plan {
    std::uint16_t entry = 0;
    int calls = 1;
    bool handlerWrites = false;  // a byte at writeOffset, at every interrupt
    bool nested = false;         // a far call at nestedEntry from the first interrupt
    bool refuseOdd = false;      // odd interrupt numbers are not served
    bool patchSlots = false;     // the mouse routine's slots before every call
    bool noHandler = false;
    int stepLimit = 1000;
    Registers answer;
    std::uint16_t writeOffset = 0;
    std::uint8_t writeValue = 0;
    std::uint16_t nestedEntry = 0;
};

// One side: its segment with the machine's cache of native forms, and a log
// of every interrupt and nested call.
struct Side {
    DataSegment memory;
    platform::NativeFormCache forms{memory};
    std::string log;
    int interrupts = 0;
};

bool answer(const Plan& plan, Side& side, std::uint8_t number, Registers& registers) {
    char line[64];
    std::snprintf(line, sizeof line, "INT %02X %04X %04X %04X %04X\n", number, registers.ax,
                  registers.bx, registers.cx, registers.dx);
    side.log += line;
    const int count = side.interrupts++;
    if (plan.handlerWrites) {
        side.memory.writeByte(plan.writeOffset, static_cast<std::uint8_t>(plan.writeValue + count));
    }
    registers = Registers{static_cast<std::uint16_t>(registers.ax ^ plan.answer.ax),
                          static_cast<std::uint16_t>(registers.bx + plan.answer.bx),
                          static_cast<std::uint16_t>(registers.cx ^ plan.answer.cx),
                          static_cast<std::uint16_t>(registers.dx + count + plan.answer.dx)};
    return !(plan.refuseOdd && (number & 1) != 0);
}

FarCallResult call(const Plan& plan, Side& side, CallTrace& trace) {
    int depth = 0;
    platform::InterruptHandler handler = [&](std::uint8_t number, Registers& registers) {
        if (plan.nested && depth++ == 0) {
            const FarCallResult inner = side.forms.farCall(
                plan.nestedEntry,
                [&](std::uint8_t n, Registers& r) { return answer(plan, side, n, r); },
                plan.stepLimit);
            side.log += "nested " + (inner.ok ? std::string("ok") : inner.error) + "\n";
        }
        return answer(plan, side, number, registers);
    };
    if (plan.noHandler) {
        handler = nullptr;
    }
    return side.forms.farCall(plan.entry, handler, plan.stepLimit, &trace);
}

std::string describe(const Cpu& cpu) {
    std::string text;
    char word[8];
    for (const std::uint16_t value : cpu.reg) {
        std::snprintf(word, sizeof word, "%04X ", value);
        text += word;
    }
    std::snprintf(word, sizeof word, "%04X", cpu.es);
    text += "ES " + std::string(word) + " stack";
    for (std::size_t i = 0; i < cpu.stackSize; ++i) {
        std::snprintf(word, sizeof word, " %04X", cpu.stack[i]);
        text += word;
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Layout: entry (2), flags (1), answer (8), write offset (2), write
    // value (1), nested entry (2), step limit (1), then the code, at entry.
    Input input(data, size);
    Plan plan;
    plan.entry = input.word();
    const std::uint8_t flags = input.byte();
    plan.calls = 1 + (flags & 3);
    plan.handlerWrites = (flags & 0x04) != 0;
    plan.nested = (flags & 0x08) != 0;
    plan.refuseOdd = (flags & 0x10) != 0;
    plan.patchSlots = (flags & 0x20) != 0;
    plan.noHandler = (flags & 0x40) != 0;
    plan.answer = Registers{input.word(), input.word(), input.word(), input.word()};
    plan.writeOffset = input.word();
    plan.writeValue = input.byte();
    plan.nestedEntry = input.word();
    const std::uint8_t limit = input.byte();
    if ((flags & 0x80) != 0) {
        plan.stepLimit = limit;
    }

    // Made once: a segment is large, and every input starts from a blank one.
    static const DataSegment blank;
    static Side interpreted;
    static Side native;
    interpreted.memory = blank;
    interpreted.memory.writeBytes(plan.entry,
                                  std::span<const std::uint8_t>(input.rest(), input.restSize()));
    native.memory = interpreted.memory;
    interpreted.forms.useNativeForms(false);
    native.forms.useNativeForms(true);
    for (Side* side : {&interpreted, &native}) {
        side->log.clear();
        side->interrupts = 0;
    }

    for (int i = 0; i < plan.calls; ++i) {
        if (plan.patchSlots) {
            // As callInterrupt patches the mouse routine: AX to DX, the number.
            for (Side* side : {&interpreted, &native}) {
                for (int slot = 0; slot < 4; ++slot) {
                    side->memory.writeWord(
                        static_cast<std::uint16_t>(plan.entry + 1 + 3 * slot),
                        static_cast<std::uint16_t>(plan.answer.ax * (i + 1) + slot));
                }
                side->memory.writeByte(static_cast<std::uint16_t>(plan.entry + 13),
                                       static_cast<std::uint8_t>(0x33 + (i & 1)));
            }
        }
        CallTrace reference;
        CallTrace trace;
        const FarCallResult expected = call(plan, interpreted, reference);
        const FarCallResult result = call(plan, native, trace);
        if (result.ok != expected.ok || result.error != expected.error) {
            fail("in the result:", result.error + " / " + expected.error);
        }
        if (describe(trace.cpu) != describe(reference.cpu)) {
            fail("in the processor:", describe(trace.cpu) + " / " + describe(reference.cpu));
        }
        if (native.log != interpreted.log) {
            fail("in the interrupts:", native.log + " / " + interpreted.log);
        }
        const auto a = native.memory.bytes();
        const auto b = interpreted.memory.bytes();
        if (std::memcmp(a.data(), b.data(), a.size()) != 0) {
            const auto differs = std::mismatch(a.begin(), a.end(), b.begin());
            fail("in memory at offset", std::to_string(differs.first - a.begin()));
        }
    }
    return 0;
}
