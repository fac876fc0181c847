// Private to the far call: the decoded form of a routine, worked out once
// from its bytes and reused by later calls while its opcode bytes stand.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/machine/real_mode.h"
#include "platform/machine/routine_interpreter.h"

namespace platform {
namespace routine {

// The supported instructions never branch and never load from memory, so a
// routine is a fixed sequence, and every register value it uses is a
// constant start value, an immediate of one of its instructions or a result
// of one of its interrupts. The decoded form cuts the routine at its
// interrupts into stretches. Each value lives in a slot: the start values,
// one slot per immediate and four per interrupt result. A stretch lists the
// immediates it reads into their slots, its stores, then the interrupt or
// the far return that ends it, each operand naming its slot. It relies only
// on the opcode and ModRM bytes; immediates, interrupt numbers and
// displacements are read from memory at every call.
//
// A stretch's opcode bytes are checked just before it runs: the first at the
// start of the call, each later one right after the interrupt before it,
// since a handler may change memory. Within a stretch only a store into the
// routine itself could change the bytes, so its immediates are read up
// front and give the values its instructions would read. A store into the
// routine, or a stretch whose bytes changed, hands the rest of the call to
// the interpreter with the registers as they are at that point.

constexpr std::size_t maxDecodedBytes = 256;
constexpr int maxDecodedSteps = 128;
constexpr std::size_t maxStores = 32;
constexpr std::size_t maxInterrupts = 8;
constexpr std::size_t maxSlots = 256;
constexpr std::size_t maxChecks = maxDecodedBytes / 8 + 2 * (maxInterrupts + 1);

using Slot = std::uint8_t;

// The slots of the start values: the eight word registers, then ES.
constexpr Slot esStartSlot = 8;
constexpr std::size_t startSlots = 9;

// Every register and stack word of the processor as slots.
struct CpuSlots {
    std::array<Slot, 8> reg{0, 1, 2, 3, 4, 5, 6, 7};
    Slot es = esStartSlot;
    std::array<Slot, stackWords> stack{};
    std::size_t stackSize = 0;
};

// Where the interpreter takes over after a store or an interrupt.
struct Resume {
    std::size_t next = 0;  // offset of the instruction after it
    int steps = 0;         // instructions run up to and including it
    CpuSlots cpu;          // the processor right after it
};

// ES:[SI + d8] = one byte of a register.
struct Store {
    Slot es = 0, si = 0, value = 0;
    std::uint8_t shift = 0;    // 8 for the high byte
    std::uint16_t start = 0;   // offset of the instruction
    std::uint16_t dispAt = 0;  // offset of the d8 (any byte of it when there is none)
    int dispMask = 0;          // -1 with a d8, else 0
};

// An immediate read into its slot when its stretch starts.
struct Load {
    std::uint16_t offset = 0;
    Slot slot = 0;
};

// Eight bytes at `offset`: those under `mask` must equal `expected`.
struct Check {
    std::uint64_t expected = 0;
    std::uint64_t mask = 0;
    std::uint16_t offset = 0;
};

// A stretch: its checks and loads, its stores, then an interrupt or (for the
// last) the far return.
struct Stretch {
    std::size_t codeStart = 0;  // offset of its first instruction
    std::size_t firstCheck = 0, endCheck = 0;
    std::size_t firstLoad = 0, endLoad = 0;
    std::size_t firstStore = 0, endStore = 0;
    bool interrupt = false;
    std::uint16_t start = 0;       // offset of the INT
    std::array<Slot, 4> inputs{};  // AX, BX, CX, DX in
    Slot firstResult = 0;          // slot of AX out; BX, CX, DX follow
    Resume resume;
};

}  // namespace routine

// A routine in decoded form: its stretches and the slots of its values.
struct DecodedRoutine {
    bool valid = false;
    std::uint16_t entry = 0;
    std::size_t end = 0;  // offset after its last byte
    int steps = 0;        // instructions it runs
    std::array<routine::Check, routine::maxChecks> checks{};
    std::array<routine::Load, routine::maxSlots> loads{};
    std::array<routine::Store, routine::maxStores> stores{};
    std::array<routine::Resume, routine::maxStores>
        storeResumes{};  // the processor after each store
    std::array<routine::Stretch, routine::maxInterrupts + 1> stretches{};
    std::size_t stretchCount = 0;
    // The values of the current call; the start values stay as decoded.
    std::array<std::uint16_t, routine::maxSlots> values{};
};

namespace routine {

// Decodes the code at `entry` up to its far return. False for anything the
// interpreter would refuse or that exceeds the decoded form's fixed room:
// such code always runs through the interpreter.
bool decodeRoutine(const DataSegment& memory, std::uint16_t entry, DecodedRoutine& routine);
// Whether the first stretch's opcode and ModRM bytes are as decoded.
bool entryUnchanged(const DataSegment& memory, const DecodedRoutine& routine);
// Runs a decoded routine whose first stretch has just been checked.
FarCallResult runDecoded(DataSegment& memory, DecodedRoutine& routine,
                         const InterruptHandler& handler, int stepLimit);

}  // namespace routine
}  // namespace platform
