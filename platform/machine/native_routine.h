// Private to the machine's far call: the native form of a routine, built once
// for each version of the routine's bytes, with its guard (the data segment's
// count of writes to the bytes it relies on when it was built).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/machine/real_mode.h"
#include "platform/machine/routine_interpreter.h"

namespace platform::routine {

// The native form's way to the data segment's marks and bytes.
struct SegmentAccess {
    // Marks (or clears) the byte at `offset` as one the native form relies on.
    static void setFixed(DataSegment& memory, std::uint16_t offset, bool fixed) {
        memory.fixed_[offset] = fixed ? 1 : 0;
    }
    static bool fixed(const DataSegment& memory, std::uint16_t offset) {
        return memory.fixed_[offset] != 0;
    }
    // Counts one more fixed write: the marks of a form were cleared, so that
    // its bytes are no longer watched, and whatever the count guarded by
    // them no longer holds.
    static void countFixedWrite(DataSegment& memory) { ++memory.fixedWrites_; }
    // The bytes themselves, for the native form's stores, which never hit a
    // fixed byte and so need not be counted.
    static std::uint8_t* bytes(DataSegment& memory) { return memory.bytes_.data(); }
};

// Which engine ran a far call.
enum class Engine {
    interpreter,            // the native form was off, not current or could not be built
    native,                 // the native form, from entry to far return or error
    nativeThenInterpreter,  // the native form, then the interpreter after an
                            // interrupt whose handler wrote a fixed byte
};

// What a far call leaves besides its result: the engine and the processor as
// the last instruction that ran left it.
struct CallTrace {
    Engine engine = Engine::interpreter;
    Cpu cpu;
};

// The native form of one routine.
//
// The supported instructions never branch and never load from memory, so a
// routine is a fixed sequence of instructions, and every value it uses is a
// start value, an immediate of one of its instructions or a result of its
// interrupt. The form takes routines with one interrupt, shaped like the
// mouse routine: registers loaded from immediates, INT n, then stores of the
// returned registers' bytes through ES:[SI+d8], with pushes and pops and a far
// return. A call of it reads the immediates that the interrupt takes in AX to
// DX and the interrupt number, calls the handler, and makes the stores.
//
// Every other immediate is taken as a constant when the form is built: those
// that give a store its ES, SI or value, those still held in a register or on
// the stack after the interrupt and all those after it. Such immediates are
// among the bytes the form relies on ("fixed"), with every opcode, ModRM byte
// and displacement; after the interrupt every byte the code reads is fixed.
//
// Code the form does not take (anything the interpreter would refuse, no
// interrupt or more than one, a store into the routine's own bytes, two stores
// to one byte, a store whose ES or SI comes from the interrupt, a routine
// beyond the form's fixed room) always runs through the interpreter. A handler
// that writes a fixed byte hands the rest of the call to the interpreter, with
// the processor as it is right after the interrupt.
class NativeRoutine {
public:
    static constexpr std::size_t maxBytes = 256;
    static constexpr int maxSteps = 128;
    static constexpr std::size_t maxStores = 32;

    // Builds the form of the code at `entry` from the segment's current bytes
    // and marks the bytes it relies on as fixed, after clearing the marks of
    // the form it held before. False, with no marks, when the code is not
    // one the form takes.
    bool build(DataSegment& memory, std::uint16_t entry);
    // Whether the form was built for `entry` and no fixed byte of `memory`
    // written since.
    bool current(const DataSegment& memory, std::uint16_t entry) const {
        return steps_ != 0 && entry_ == entry && builtAt_ == memory.fixedWriteCount();
    }
    // Instructions a call of the form runs; 0 when there is no form.
    int steps() const { return steps_; }
    // Runs the form; the caller has checked that it is current and within
    // the step limit. `trace`, when given, receives the engine that ran and
    // the processor at the end.
    FarCallResult run(DataSegment& memory, const InterruptHandler& handler, int stepLimit,
                      CallTrace* trace);

private:
    // A register the interrupt takes: the word at `offset` under `mask`, or'ed
    // with `constant` (a constant has mask 0).
    struct Input {
        std::uint16_t offset = 0;
        std::uint16_t mask = 0;
        std::uint16_t constant = 0;
    };
    // A store of a register the interrupt returned (0 to 3: AX, BX, CX, DX):
    // one of its bytes, or the whole word where the code stores its low and
    // then its high byte to two bytes in a row.
    struct ByteStore {
        std::uint16_t target = 0;
        std::uint8_t result = 0;
        std::uint8_t shift = 0;  // 8 for the high byte
    };
    struct WordStore {
        std::uint16_t target = 0;
        std::uint8_t result = 0;
    };
    struct ConstantStore {
        std::uint16_t target = 0;
        std::uint8_t value = 0;
    };

    // Clears the marks of the form held and makes it invalid.
    void release(DataSegment& memory);
    // The ends of a call other than the far return, and the trace of that:
    // kept out of line, away from the path of a call that goes as built.
    [[gnu::noinline]] FarCallResult refused(std::uint8_t number, const Registers& loaded,
                                            CallTrace* trace) const;
    [[gnu::noinline]] FarCallResult handOver(DataSegment& memory, const Registers& returned,
                                             const InterruptHandler& handler, int stepLimit,
                                             CallTrace* trace) const;
    [[gnu::noinline]] void traceReturn(const Registers& returned, CallTrace& trace) const;
    // `cpu` with AX to DX from `registers`.
    static Cpu withRegisters(const Cpu& cpu, const Registers& registers);

    // The guard: the segment's count of fixed writes when the form was
    // built, its entry, and the instructions a call runs (0: no form).
    std::uint64_t builtAt_ = 0;
    std::uint16_t entry_ = 0;
    int steps_ = 0;
    std::size_t end_ = 0;            // offset after the far return
    std::uint16_t interruptAt_ = 0;  // offset of the INT
    int stepsToInterrupt_ = 0;       // instructions up to the INT, it included
    std::array<Input, 4> inputs_{};  // AX, BX, CX, DX
    bool allInputsRead_ = false;     // none of them a constant
    // No two stores share a byte, so only the interrupt between them orders them.
    std::size_t beforeCount_ = 0;
    std::array<ConstantStore, maxStores> before_{};  // the stores before the INT
    std::size_t constantCount_ = 0;
    std::array<ConstantStore, maxStores> constants_{};  // constants stored after it
    std::size_t wordCount_ = 0;
    std::array<WordStore, maxStores> words_{};  // results stored after it
    std::size_t byteCount_ = 0;
    std::array<ByteStore, maxStores> bytes_{};
    // The processor right after the interrupt, AX to DX aside; at the far
    // return, with the registers that hold a result (index 0 to 3, or -1) in
    // `finalResults_` (the eight word registers, then ES).
    Cpu afterInterrupt_;
    Cpu final_;
    std::array<std::int8_t, 9> finalResults_{};
};

}  // namespace platform::routine
