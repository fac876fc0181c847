// The data segment and a far call into code held there: a small interpreter
// of the few 16-bit real-mode instructions that an interrupt routine needs.
// Anything else stops the call with an error naming the byte and its offset.
//
// The mouse routine is called several times for every byte an installation
// unpacks, so a routine that has run once is kept in a decoded form: the
// instruction sequence is worked out once from the routine's bytes, and a
// later call at the same offset reuses it as long as every opcode byte is as
// it was. Immediates are read from the current bytes at each call; code that
// the decoded form cannot vouch for runs through the interpreter, which
// gives the same errors as ever.
#include "platform/machine/real_mode.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <string>

namespace platform {

// On a little-endian host a word inside the segment is one 16-bit access:
// the routine's slots are written just before they are read, and a word read
// of two separate byte writes stalls the host's processor.
std::uint16_t DataSegment::readWord(std::uint16_t offset) const {
    if constexpr (std::endian::native == std::endian::little) {
        if (offset != 0xFFFF) {
            std::uint16_t value = 0;
            std::memcpy(&value, bytes.data() + offset, sizeof value);
            return value;
        }
    }
    const auto high = static_cast<std::uint16_t>(offset + 1);
    return static_cast<std::uint16_t>(bytes[offset] | (bytes[high] << 8));
}

void DataSegment::writeWord(std::uint16_t offset, std::uint16_t value) {
    if constexpr (std::endian::native == std::endian::little) {
        if (offset != 0xFFFF) {
            std::memcpy(bytes.data() + offset, &value, sizeof value);
            return;
        }
    }
    bytes[offset] = static_cast<std::uint8_t>(value & 0xFF);
    bytes[static_cast<std::uint16_t>(offset + 1)] = static_cast<std::uint8_t>(value >> 8);
}

namespace {

// Word registers in their encoding order.
enum Reg16 { ax, cx, dx, bx, sp, bp, si, di };

// Deep enough for any routine of this kind; running out is an error, not an
// overwrite of the data segment.
constexpr std::size_t stackWords = 32;

std::string hexByte(std::uint8_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X", value);
    return text;
}

std::string hexOffset(std::size_t offset) {
    char text[16];
    std::snprintf(text, sizeof text, "%04Xh", static_cast<unsigned>(offset));
    return text;
}

struct Cpu {
    std::array<std::uint16_t, 8> reg{};
    std::uint16_t es = DataSegment::segmentValue;
    // A fixed stack: a far call is made for every pointer show and hide, so it
    // must not allocate.
    std::array<std::uint16_t, stackWords> stack{};
    std::size_t stackSize = 0;

    // The 8-bit register of a ModRM reg field: AL CL DL BL AH CH DH BH.
    std::uint8_t reg8(int index) const {
        const std::uint16_t word = reg[static_cast<std::size_t>(index & 3)];
        return static_cast<std::uint8_t>(index < 4 ? word & 0xFF : word >> 8);
    }
};

FarCallResult fail(std::string error) {
    return FarCallResult{false, std::move(error)};
}

FarCallResult notServed(std::uint8_t number, std::size_t start) {
    return fail("interrupt " + hexByte(number) + "h not served at offset " + hexOffset(start));
}

FarCallResult storeOutside(std::uint16_t segment, std::size_t start) {
    return fail("store to segment " + hexOffset(segment) + " outside the data segment at offset " +
                hexOffset(start));
}

// Runs code from `ip` with the registers and stack of `cpu`, `step`
// instructions having run before.
FarCallResult interpret(DataSegment& memory, Cpu& cpu, std::size_t ip, int step,
                        const InterruptHandler& handler, int stepLimit) {
    const std::size_t segmentEnd = memory.bytes.size();

    for (;; ++step) {
        if (step >= stepLimit) {
            return fail("step limit of " + std::to_string(stepLimit) +
                        " instructions reached at offset " + hexOffset(ip));
        }
        const std::size_t start = ip;
        // Each instruction checks that all of its bytes lie inside the segment.
        auto fetch = [&](std::size_t count, std::size_t& at) {
            if (start + count > segmentEnd) {
                return false;
            }
            at = start;
            ip = start + count;
            return true;
        };
        auto byteAt = [&](std::size_t offset) { return memory.bytes[offset]; };
        auto pastEnd = [&] {
            return fail("code runs past the segment end at offset " + hexOffset(start));
        };
        std::size_t at = 0;
        if (!fetch(1, at)) {
            return pastEnd();
        }
        const std::uint8_t opcode = byteAt(at);

        if (opcode >= 0xB8 && opcode <= 0xBF) {  // MOV r16, imm16
            if (!fetch(3, at)) {
                return pastEnd();
            }
            cpu.reg[opcode - 0xB8u] =
                static_cast<std::uint16_t>(byteAt(at + 1) | (byteAt(at + 2) << 8));
            continue;
        }
        switch (opcode) {
            case 0xCD: {  // INT imm8
                if (!fetch(2, at)) {
                    return pastEnd();
                }
                const std::uint8_t number = byteAt(at + 1);
                Registers registers{cpu.reg[ax], cpu.reg[bx], cpu.reg[cx], cpu.reg[dx]};
                if (!handler || !handler(number, registers)) {
                    return notServed(number, start);
                }
                cpu.reg[ax] = registers.ax;
                cpu.reg[bx] = registers.bx;
                cpu.reg[cx] = registers.cx;
                cpu.reg[dx] = registers.dx;
                break;
            }
            case 0x06:  // PUSH ES
            case 0x56:  // PUSH SI
                if (cpu.stackSize >= stackWords) {
                    return fail("stack overflow at offset " + hexOffset(start));
                }
                cpu.stack[cpu.stackSize++] = opcode == 0x06 ? cpu.es : cpu.reg[si];
                break;
            case 0x07:  // POP ES
            case 0x5E:  // POP SI
                if (cpu.stackSize == 0) {
                    return fail("pop from an empty stack at offset " + hexOffset(start));
                }
                (opcode == 0x07 ? cpu.es : cpu.reg[si]) = cpu.stack[--cpu.stackSize];
                break;
            case 0x8E:    // MOV ES, AX
            case 0x8B: {  // MOV SI, AX
                if (!fetch(2, at)) {
                    return pastEnd();
                }
                const std::uint8_t modrm = byteAt(at + 1);
                const std::uint8_t expected = opcode == 0x8E ? 0xC0 : 0xF0;
                if (modrm != expected) {
                    return fail("unsupported operand " + hexByte(opcode) + " " + hexByte(modrm) +
                                " at offset " + hexOffset(start));
                }
                (opcode == 0x8E ? cpu.es : cpu.reg[si]) = cpu.reg[ax];
                break;
            }
            case 0x26: {  // ES: MOV [SI] or [SI+d8], r8
                if (!fetch(3, at)) {
                    return pastEnd();
                }
                const std::uint8_t second = byteAt(at + 1);
                const std::uint8_t modrm = byteAt(at + 2);
                const int mod = modrm >> 6;
                if (second != 0x88 || (modrm & 7) != 4 || mod > 1) {
                    return fail("unsupported instruction 26 " + hexByte(second) + " " +
                                hexByte(modrm) + " at offset " + hexOffset(start));
                }
                int displacement = 0;
                if (mod == 1) {
                    if (!fetch(4, at)) {
                        return pastEnd();
                    }
                    displacement = static_cast<std::int8_t>(byteAt(at + 3));
                }
                if (cpu.es != DataSegment::segmentValue) {
                    return storeOutside(cpu.es, start);
                }
                const auto target = static_cast<std::uint16_t>(cpu.reg[si] + displacement);
                memory.writeByte(target, cpu.reg8((modrm >> 3) & 7));
                break;
            }
            case 0xCB:  // RETF
                if (cpu.stackSize != 0) {
                    return fail("far return with " + std::to_string(cpu.stackSize) +
                                " words left on the stack at offset " + hexOffset(start));
                }
                return FarCallResult{};
            default:
                return fail("unsupported opcode " + hexByte(opcode) + " at offset " +
                            hexOffset(start));
        }
    }
}

// --- the decoded form ----------------------------------------------------------
//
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

struct DecodedRoutine {
    bool valid = false;
    std::uint16_t entry = 0;
    std::size_t end = 0;  // offset after its last byte
    int steps = 0;        // instructions it runs
    std::array<Check, maxChecks> checks{};
    std::array<Load, maxSlots> loads{};
    std::array<Store, maxStores> stores{};
    std::array<Resume, maxStores> storeResumes{};  // the processor after each store
    std::array<Stretch, maxInterrupts + 1> stretches{};
    std::size_t stretchCount = 0;
    // The values of the current call; the start values stay as decoded.
    std::array<std::uint16_t, maxSlots> values{};
};

// Whether a stretch's opcode and ModRM bytes are still those it was decoded from.
bool unchanged(const DataSegment& memory, const DecodedRoutine& routine, const Stretch& stretch) {
    std::uint64_t difference = 0;
    for (std::size_t i = stretch.firstCheck; i < stretch.endCheck; ++i) {
        const Check& check = routine.checks[i];
        std::uint64_t word = 0;
        std::memcpy(&word, memory.bytes.data() + check.offset, sizeof word);
        difference |= (word ^ check.expected) & check.mask;
    }
    return difference == 0;
}

// Takes each stretch's current bytes as the expected ones; `fixed` marks the
// bytes the decoded form relies on. Words that would reach past the segment
// end are moved back to end there.
void takeSignature(const DataSegment& memory, const std::array<bool, maxDecodedBytes>& fixed,
                   DecodedRoutine& routine) {
    const std::size_t segmentEnd = memory.bytes.size();
    std::size_t count = 0;
    for (std::size_t s = 0; s < routine.stretchCount; ++s) {
        Stretch& stretch = routine.stretches[s];
        const std::size_t from = stretch.codeStart;
        const std::size_t to =
            s + 1 < routine.stretchCount ? routine.stretches[s + 1].codeStart : routine.end;
        stretch.firstCheck = count;
        for (std::size_t at = from; at < to; at += 8) {
            const std::size_t offset = std::min(at, segmentEnd - 8);
            std::array<std::uint8_t, 8> bytes{};
            std::array<std::uint8_t, 8> mask{};
            bool any = false;
            for (std::size_t j = 0; j < 8; ++j) {
                const std::size_t position = offset + j;
                bytes[j] = memory.bytes[position];
                if (position >= from && position < to && fixed[position - routine.entry]) {
                    mask[j] = 0xFF;
                    any = true;
                }
            }
            if (any) {
                Check& check = routine.checks[count++];
                std::memcpy(&check.expected, bytes.data(), 8);
                std::memcpy(&check.mask, mask.data(), 8);
                check.offset = static_cast<std::uint16_t>(offset);
            }
        }
        stretch.endCheck = count;
    }
}

// Decodes the code at `entry` up to its far return. False for anything the
// interpreter would refuse or that exceeds the decoded form's fixed room:
// such code always runs through the interpreter.
bool decodeRoutine(const DataSegment& memory, std::uint16_t entry, DecodedRoutine& routine) {
    routine.valid = false;
    routine.entry = entry;
    routine.stretchCount = 1;
    routine.stretches[0] = Stretch{};
    routine.stretches[0].codeStart = entry;
    routine.values.fill(0);
    routine.values[esStartSlot] = DataSegment::segmentValue;
    const std::size_t segmentEnd = memory.bytes.size();
    std::array<bool, maxDecodedBytes> fixed{};
    CpuSlots state;
    std::size_t slots = startSlots;
    std::size_t storeCount = 0;
    std::size_t loadCount = 0;
    std::size_t ip = entry;
    int steps = 0;

    // Takes the next `count` bytes as one instruction whose first `fixedBytes`
    // bytes are opcode and ModRM bytes.
    const auto take = [&](std::size_t count, std::size_t fixedBytes) {
        if (ip + count > segmentEnd || ip + count - entry > maxDecodedBytes) {
            return false;
        }
        for (std::size_t i = 0; i < fixedBytes; ++i) {
            fixed[ip - entry + i] = true;
        }
        ip += count;
        return true;
    };
    // Called after `take`, with `state` as it is after the instruction.
    const auto resumeHere = [&] { return Resume{ip, steps, state}; };

    for (;;) {
        if (steps >= maxDecodedSteps || ip >= segmentEnd) {
            return false;
        }
        ++steps;
        const std::size_t start = ip;
        const std::uint8_t opcode = memory.bytes[start];
        Stretch& stretch = routine.stretches[routine.stretchCount - 1];

        if (opcode >= 0xB8 && opcode <= 0xBF) {  // MOV r16, imm16
            if (slots >= maxSlots || !take(3, 1)) {
                return false;
            }
            const auto slot = static_cast<Slot>(slots++);
            routine.loads[loadCount++] = Load{static_cast<std::uint16_t>(start + 1), slot};
            state.reg[opcode - 0xB8u] = slot;
            continue;
        }
        switch (opcode) {
            case 0xCD: {  // INT imm8
                if (routine.stretchCount > maxInterrupts || slots + 4 > maxSlots || !take(2, 1)) {
                    return false;
                }
                stretch.endStore = storeCount;
                stretch.endLoad = loadCount;
                stretch.interrupt = true;
                stretch.start = static_cast<std::uint16_t>(start);
                stretch.inputs = {state.reg[ax], state.reg[bx], state.reg[cx], state.reg[dx]};
                const auto first = static_cast<Slot>(slots);
                stretch.firstResult = first;
                state.reg[ax] = first;
                state.reg[bx] = static_cast<Slot>(first + 1);
                state.reg[cx] = static_cast<Slot>(first + 2);
                state.reg[dx] = static_cast<Slot>(first + 3);
                slots += 4;
                stretch.resume = resumeHere();
                Stretch& next = routine.stretches[routine.stretchCount++];
                next = Stretch{};
                next.codeStart = ip;
                next.firstStore = storeCount;
                next.firstLoad = loadCount;
                break;
            }
            case 0x06:  // PUSH ES
            case 0x56:  // PUSH SI
                if (!take(1, 1) || state.stackSize >= stackWords) {
                    return false;
                }
                state.stack[state.stackSize++] = opcode == 0x06 ? state.es : state.reg[si];
                break;
            case 0x07:  // POP ES
            case 0x5E:  // POP SI
                if (!take(1, 1) || state.stackSize == 0) {
                    return false;
                }
                (opcode == 0x07 ? state.es : state.reg[si]) = state.stack[--state.stackSize];
                break;
            case 0x8E:    // MOV ES, AX
            case 0x8B: {  // MOV SI, AX
                if (start + 2 > segmentEnd ||
                    memory.bytes[start + 1] != (opcode == 0x8E ? 0xC0 : 0xF0) || !take(2, 2)) {
                    return false;
                }
                (opcode == 0x8E ? state.es : state.reg[si]) = state.reg[ax];
                break;
            }
            case 0x26: {  // ES: MOV [SI] or [SI+d8], r8
                if (start + 3 > segmentEnd) {
                    return false;
                }
                const std::uint8_t second = memory.bytes[start + 1];
                const std::uint8_t modrm = memory.bytes[start + 2];
                const int mod = modrm >> 6;
                if (second != 0x88 || (modrm & 7) != 4 || mod > 1 || !take(mod == 1 ? 4 : 3, 3) ||
                    storeCount >= maxStores) {
                    return false;
                }
                const int source = (modrm >> 3) & 7;
                routine.storeResumes[storeCount] = resumeHere();
                Store& store = routine.stores[storeCount++];
                store.es = state.es;
                store.si = state.reg[si];
                store.value = state.reg[static_cast<std::size_t>(source & 3)];
                store.shift = source >= 4 ? 8 : 0;
                store.start = static_cast<std::uint16_t>(start);
                store.dispAt = static_cast<std::uint16_t>(mod == 1 ? start + 3 : start);
                store.dispMask = mod == 1 ? -1 : 0;
                break;
            }
            case 0xCB:  // RETF
                if (!take(1, 1) || state.stackSize != 0) {
                    return false;
                }
                stretch.endStore = storeCount;
                stretch.endLoad = loadCount;
                stretch.interrupt = false;
                routine.end = ip;
                routine.steps = steps;
                takeSignature(memory, fixed, routine);
                routine.valid = true;
                return true;
            default:
                return false;
        }
    }
}

// The processor at `resume`, as the slots give it now.
Cpu cpuAt(const DecodedRoutine& routine, const Resume& resume) {
    Cpu cpu;
    for (std::size_t i = 0; i < cpu.reg.size(); ++i) {
        cpu.reg[i] = routine.values[resume.cpu.reg[i]];
    }
    cpu.es = routine.values[resume.cpu.es];
    for (std::size_t i = 0; i < resume.cpu.stackSize; ++i) {
        cpu.stack[i] = routine.values[resume.cpu.stack[i]];
    }
    cpu.stackSize = resume.cpu.stackSize;
    return cpu;
}

// Runs a decoded routine whose first stretch has just been checked.
FarCallResult runDecoded(DataSegment& memory, DecodedRoutine& routine,
                         const InterruptHandler& handler, int stepLimit) {
    std::uint8_t* const bytes = memory.bytes.data();
    std::uint16_t* const values = routine.values.data();
    const std::size_t entry = routine.entry;
    const std::size_t length = routine.end - entry;
    for (std::size_t s = 0;; ++s) {
        const Stretch& stretch = routine.stretches[s];
        for (std::size_t i = stretch.firstLoad; i < stretch.endLoad; ++i) {
            const Load& load = routine.loads[i];
            std::uint16_t value = 0;
            std::memcpy(&value, bytes + load.offset, sizeof value);
            if constexpr (std::endian::native != std::endian::little) {
                value = static_cast<std::uint16_t>((value >> 8) | (value << 8));
            }
            values[load.slot] = value;
        }
        for (std::size_t i = stretch.firstStore; i < stretch.endStore; ++i) {
            const Store& store = routine.stores[i];
            const std::uint16_t segment = values[store.es];
            if (segment != DataSegment::segmentValue) {
                return storeOutside(segment, store.start);
            }
            const int displacement = static_cast<std::int8_t>(bytes[store.dispAt]) & store.dispMask;
            const auto target = static_cast<std::uint16_t>(values[store.si] + displacement);
            const auto byte = static_cast<std::uint8_t>(values[store.value] >> store.shift);
            if (static_cast<std::size_t>(target) - entry < length) {
                // A store into the routine itself: the interpreter runs the
                // rest from the bytes as the store leaves them.
                Cpu cpu = cpuAt(routine, routine.storeResumes[i]);
                bytes[target] = byte;
                const Resume& resume = routine.storeResumes[i];
                return interpret(memory, cpu, resume.next, resume.steps, handler, stepLimit);
            }
            bytes[target] = byte;
        }
        if (!stretch.interrupt) {
            return FarCallResult{};
        }
        const std::uint8_t number = bytes[stretch.start + 1u];
        Registers registers{values[stretch.inputs[0]], values[stretch.inputs[1]],
                            values[stretch.inputs[2]], values[stretch.inputs[3]]};
        if (!handler || !handler(number, registers)) {
            return notServed(number, stretch.start);
        }
        values[stretch.firstResult] = registers.ax;
        values[stretch.firstResult + 1] = registers.bx;
        values[stretch.firstResult + 2] = registers.cx;
        values[stretch.firstResult + 3] = registers.dx;
        if (!unchanged(memory, routine, routine.stretches[s + 1])) {
            // The handler (or the caller before the call) changed code after
            // the interrupt: the next call decodes the routine afresh.
            routine.valid = false;
            Cpu cpu = cpuAt(routine, stretch.resume);
            return interpret(memory, cpu, stretch.resume.next, stretch.resume.steps, handler,
                             stepLimit);
        }
    }
}

// The last routine decoded on this thread, and whether a call of it is under
// way (a handler that far-calls again gets the interpreter).
thread_local DecodedRoutine lastRoutine;
thread_local bool decodedCallActive = false;

// Marks a decoded call as under way for its lifetime.
struct DecodedCall {
    DecodedCall() { decodedCallActive = true; }
    ~DecodedCall() { decodedCallActive = false; }
    DecodedCall(const DecodedCall&) = delete;
    DecodedCall& operator=(const DecodedCall&) = delete;
};

}  // namespace

FarCallResult farCall(DataSegment& memory, std::uint16_t entryOffset,
                      const InterruptHandler& handler, int stepLimit) {
    DecodedRoutine& routine = lastRoutine;
    if (!decodedCallActive) {
        if ((routine.valid && routine.entry == entryOffset &&
             unchanged(memory, routine, routine.stretches[0])) ||
            decodeRoutine(memory, entryOffset, routine)) {
            if (routine.steps <= stepLimit) {
                const DecodedCall call;
                return runDecoded(memory, routine, handler, stepLimit);
            }
        }
    }
    Cpu cpu;
    return interpret(memory, cpu, entryOffset, 0, handler, stepLimit);
}

}  // namespace platform
