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
#include "platform/real_mode.h"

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
// interrupts into stretches and lists each stretch's stores, then the
// interrupt or the far return that ends it, with where each operand comes
// from: an immediate in memory, or a slot of values (start values,
// interrupt results, and immediates read before an interrupt). It relies
// only on the opcode and ModRM bytes; immediates, interrupt numbers and
// displacements are read from memory at every call.
//
// An immediate is read when its value is used, which gives the same value
// as when its instruction ran as long as the routine's bytes have not
// changed in between. Within a stretch only a store into the routine itself
// could change them: it hands the rest of the call to the interpreter, with
// the registers taken before the store. Immediates that a register holds
// across an interrupt are read into slots before the handler runs, and since
// a handler may change memory too, the opcode bytes are checked again after
// each interrupt; a change hands over to the interpreter as well.

constexpr std::size_t maxDecodedBytes = 256;
constexpr int maxDecodedSteps = 128;
constexpr std::size_t maxStores = 32;
constexpr std::size_t maxInterrupts = 8;
constexpr std::size_t maxSlots = 128;

// Where an operand comes from: a word of the data segment (an immediate) or
// a slot of values, as a byte offset into the one or the other.
struct Operand {
    std::uint8_t inValues = 1;
    std::uint16_t offset = 0;
};

constexpr Operand slotOperand(std::size_t slot) {
    return Operand{1, static_cast<std::uint16_t>(slot * 2)};
}

// The slots of the start values: the eight word registers, then ES.
constexpr std::size_t esStartSlot = 8;
constexpr std::size_t startSlots = 9;

// Every register and stack word of the processor as operands.
struct CpuOperands {
    std::array<Operand, 8> reg{slotOperand(0), slotOperand(1), slotOperand(2), slotOperand(3),
                               slotOperand(4), slotOperand(5), slotOperand(6), slotOperand(7)};
    Operand es = slotOperand(esStartSlot);
    std::array<Operand, stackWords> stack{};
    std::size_t stackSize = 0;
};

// Where the interpreter takes over after a store or an interrupt.
struct Resume {
    std::size_t next = 0;  // offset of the instruction after it
    int steps = 0;         // instructions run up to and including it
    CpuOperands cpu;       // the processor right after it
};

// ES:[SI + d8] = one byte of a register.
struct Store {
    Operand es, si, value;
    std::uint8_t shift = 0;    // 8 for the high byte
    std::uint16_t start = 0;   // offset of the instruction
    std::uint16_t dispAt = 0;  // offset of the d8 (any byte of it when there is none)
    int dispMask = 0;          // -1 with a d8, else 0
    Resume resume;
};

// An immediate read into a slot before an interrupt.
struct Save {
    std::uint16_t slotOffset = 0;  // byte offset of the slot
    std::uint16_t offset = 0;      // of the immediate
};

// A stretch: its stores, then an interrupt or (for the last) the far return.
struct Stretch {
    std::size_t firstStore = 0, endStore = 0;
    std::size_t firstSave = 0, endSave = 0;
    bool interrupt = false;
    std::uint16_t start = 0;          // offset of the INT
    std::array<Operand, 4> inputs{};  // AX, BX, CX, DX in
    std::size_t firstResult = 0;      // slot of AX out; BX, CX, DX follow
    Resume resume;
};

struct DecodedRoutine {
    bool valid = false;
    std::uint16_t entry = 0;
    std::size_t end = 0;  // offset after its last byte
    int steps = 0;        // instructions it runs
    // The routine's bytes in words of 8 as decoded; `mask` is FFh on the
    // bytes that the decoded form relies on and 00h on the immediates,
    // interrupt numbers and displacements, and past the routine's end. An
    // even number of words.
    std::array<std::uint64_t, maxDecodedBytes / 8> expected{};
    std::array<std::uint64_t, maxDecodedBytes / 8> mask{};
    std::size_t words = 0;
    std::array<Store, maxStores> stores{};
    std::array<Save, maxSlots> saves{};
    std::array<Stretch, maxInterrupts + 1> stretches{};
    std::size_t stretchCount = 0;
    // The values of the current call; the start values stay as decoded.
    std::array<std::uint16_t, maxSlots> values{};
};

// Whether the routine's opcode and ModRM bytes are still those it was decoded from.
bool unchanged(const DataSegment& memory, const DecodedRoutine& routine) {
    const std::uint8_t* code = memory.bytes.data() + routine.entry;
    std::uint64_t difference = 0;
    for (std::size_t i = 0; i < routine.words; i += 2) {
        std::uint64_t first = 0;
        std::uint64_t second = 0;
        std::memcpy(&first, code + i * 8, sizeof first);
        std::memcpy(&second, code + i * 8 + 8, sizeof second);
        difference |= ((first ^ routine.expected[i]) & routine.mask[i]) |
                      ((second ^ routine.expected[i + 1]) & routine.mask[i + 1]);
    }
    return difference == 0;
}

// Takes the routine's current bytes as the expected ones; `fixed` marks the
// bytes the decoded form relies on. False when the words would reach past
// the segment end.
bool takeSignature(const DataSegment& memory, const std::array<bool, maxDecodedBytes>& fixed,
                   DecodedRoutine& routine) {
    const std::size_t length = routine.end - routine.entry;
    routine.words = (length + 15) / 16 * 2;
    if (routine.entry + routine.words * 8 > memory.bytes.size()) {
        return false;
    }
    std::array<std::uint8_t, maxDecodedBytes> bytes{};
    std::array<std::uint8_t, maxDecodedBytes> mask{};
    for (std::size_t i = 0; i < length; ++i) {
        bytes[i] = memory.bytes[routine.entry + i];
        mask[i] = fixed[i] ? 0xFF : 0x00;
    }
    std::memcpy(routine.expected.data(), bytes.data(), routine.words * 8);
    std::memcpy(routine.mask.data(), mask.data(), routine.words * 8);
    return true;
}

// Decodes the code at `entry` up to its far return. False for anything the
// interpreter would refuse or that exceeds the decoded form's fixed room:
// such code always runs through the interpreter.
bool decodeRoutine(const DataSegment& memory, std::uint16_t entry, DecodedRoutine& routine) {
    routine.valid = false;
    routine.entry = entry;
    routine.stretchCount = 1;
    routine.stretches[0] = Stretch{};
    routine.values.fill(0);
    routine.values[esStartSlot] = DataSegment::segmentValue;
    const std::size_t segmentEnd = memory.bytes.size();
    std::array<bool, maxDecodedBytes> fixed{};
    CpuOperands state;
    std::size_t slots = startSlots;
    std::size_t storeCount = 0;
    std::size_t saveCount = 0;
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
    // An immediate that a register keeps across an interrupt goes to a slot.
    const auto keep = [&](Operand& operand) {
        if (operand.inValues != 0) {
            return true;
        }
        if (slots >= maxSlots) {
            return false;
        }
        const Operand slot = slotOperand(slots++);
        routine.saves[saveCount++] = Save{slot.offset, operand.offset};
        operand = slot;
        return true;
    };

    for (;;) {
        if (steps >= maxDecodedSteps || ip >= segmentEnd) {
            return false;
        }
        ++steps;
        const std::size_t start = ip;
        const std::uint8_t opcode = memory.bytes[start];
        Stretch& stretch = routine.stretches[routine.stretchCount - 1];

        if (opcode >= 0xB8 && opcode <= 0xBF) {  // MOV r16, imm16
            if (!take(3, 1)) {
                return false;
            }
            state.reg[opcode - 0xB8u] = Operand{0, static_cast<std::uint16_t>(start + 1)};
            continue;
        }
        switch (opcode) {
            case 0xCD: {  // INT imm8
                if (routine.stretchCount > maxInterrupts || slots + 4 > maxSlots || !take(2, 1)) {
                    return false;
                }
                stretch.endStore = storeCount;
                stretch.interrupt = true;
                stretch.start = static_cast<std::uint16_t>(start);
                stretch.inputs = {state.reg[ax], state.reg[bx], state.reg[cx], state.reg[dx]};
                stretch.firstSave = saveCount;
                for (const Reg16 kept : {sp, bp, si, di}) {
                    if (!keep(state.reg[kept])) {
                        return false;
                    }
                }
                if (!keep(state.es)) {
                    return false;
                }
                for (std::size_t i = 0; i < state.stackSize; ++i) {
                    if (!keep(state.stack[i])) {
                        return false;
                    }
                }
                stretch.endSave = saveCount;
                stretch.firstResult = slots;
                state.reg[ax] = slotOperand(slots);
                state.reg[bx] = slotOperand(slots + 1);
                state.reg[cx] = slotOperand(slots + 2);
                state.reg[dx] = slotOperand(slots + 3);
                slots += 4;
                stretch.resume = resumeHere();
                Stretch& next = routine.stretches[routine.stretchCount++];
                next = Stretch{};
                next.firstStore = storeCount;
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
                Store& store = routine.stores[storeCount++];
                store.es = state.es;
                store.si = state.reg[si];
                store.value = state.reg[static_cast<std::size_t>(source & 3)];
                store.shift = source >= 4 ? 8 : 0;
                store.start = static_cast<std::uint16_t>(start);
                store.dispAt = static_cast<std::uint16_t>(mod == 1 ? start + 3 : start);
                store.dispMask = mod == 1 ? -1 : 0;
                store.resume = resumeHere();
                break;
            }
            case 0xCB:  // RETF
                if (!take(1, 1) || state.stackSize != 0) {
                    return false;
                }
                stretch.endStore = storeCount;
                stretch.interrupt = false;
                routine.end = ip;
                routine.steps = steps;
                routine.valid = takeSignature(memory, fixed, routine);
                return routine.valid;
            default:
                return false;
        }
    }
}

// The word an operand stands for in the current call.
std::uint16_t operandValue(const std::uint8_t* const (&bases)[2], const Operand& operand) {
    std::uint16_t value = 0;
    std::memcpy(&value, bases[operand.inValues] + operand.offset, sizeof value);
    if constexpr (std::endian::native != std::endian::little) {
        if (operand.inValues == 0) {
            value = static_cast<std::uint16_t>((value >> 8) | (value << 8));
        }
    }
    return value;
}

// The processor at `resume`, as the operands give it now.
Cpu cpuAt(const std::uint8_t* const (&bases)[2], const Resume& resume) {
    Cpu cpu;
    for (std::size_t i = 0; i < cpu.reg.size(); ++i) {
        cpu.reg[i] = operandValue(bases, resume.cpu.reg[i]);
    }
    cpu.es = operandValue(bases, resume.cpu.es);
    for (std::size_t i = 0; i < resume.cpu.stackSize; ++i) {
        cpu.stack[i] = operandValue(bases, resume.cpu.stack[i]);
    }
    cpu.stackSize = resume.cpu.stackSize;
    return cpu;
}

// Runs a decoded routine whose opcode bytes have just been checked.
FarCallResult runDecoded(DataSegment& memory, DecodedRoutine& routine,
                         const InterruptHandler& handler, int stepLimit) {
    std::uint8_t* bytes = memory.bytes.data();
    auto* values = reinterpret_cast<std::uint8_t*>(routine.values.data());
    const std::uint8_t* const bases[2] = {bytes, values};
    const std::size_t length = routine.end - routine.entry;
    for (std::size_t s = 0; s < routine.stretchCount; ++s) {
        const Stretch& stretch = routine.stretches[s];
        for (std::size_t i = stretch.firstStore; i < stretch.endStore; ++i) {
            const Store& store = routine.stores[i];
            const std::uint16_t segment = operandValue(bases, store.es);
            if (segment != DataSegment::segmentValue) {
                return storeOutside(segment, store.start);
            }
            const int displacement = static_cast<std::int8_t>(bytes[store.dispAt]) & store.dispMask;
            const auto target =
                static_cast<std::uint16_t>(operandValue(bases, store.si) + displacement);
            const auto byte =
                static_cast<std::uint8_t>(operandValue(bases, store.value) >> store.shift);
            if (static_cast<std::size_t>(target - routine.entry) < length) {
                // A store into the routine itself: the registers are taken
                // while its bytes are still those they were read from.
                Cpu cpu = cpuAt(bases, store.resume);
                bytes[target] = byte;
                return interpret(memory, cpu, store.resume.next, store.resume.steps, handler,
                                 stepLimit);
            }
            bytes[target] = byte;
        }
        if (!stretch.interrupt) {
            return FarCallResult{};
        }
        for (std::size_t i = stretch.firstSave; i < stretch.endSave; ++i) {
            const Save& save = routine.saves[i];
            std::memcpy(values + save.slotOffset, bytes + save.offset, 2);
        }
        const std::uint8_t number = bytes[stretch.start + 1u];
        Registers registers{
            operandValue(bases, stretch.inputs[0]), operandValue(bases, stretch.inputs[1]),
            operandValue(bases, stretch.inputs[2]), operandValue(bases, stretch.inputs[3])};
        if (!handler || !handler(number, registers)) {
            return notServed(number, stretch.start);
        }
        routine.values[stretch.firstResult] = registers.ax;
        routine.values[stretch.firstResult + 1] = registers.bx;
        routine.values[stretch.firstResult + 2] = registers.cx;
        routine.values[stretch.firstResult + 3] = registers.dx;
        if (!unchanged(memory, routine)) {
            Cpu cpu = cpuAt(bases, stretch.resume);
            return interpret(memory, cpu, stretch.resume.next, stretch.resume.steps, handler,
                             stepLimit);
        }
    }
    return FarCallResult{};
}

// The last routine decoded on this thread, and whether a call of it is under
// way (a handler that far-calls again gets the interpreter).
thread_local DecodedRoutine lastRoutine;
thread_local bool decodedCallActive = false;

}  // namespace

FarCallResult farCall(DataSegment& memory, std::uint16_t entryOffset,
                      const InterruptHandler& handler, int stepLimit) {
    DecodedRoutine& routine = lastRoutine;
    if (!decodedCallActive) {
        if ((routine.valid && routine.entry == entryOffset && unchanged(memory, routine)) ||
            decodeRoutine(memory, entryOffset, routine)) {
            if (routine.steps <= stepLimit) {
                decodedCallActive = true;
                FarCallResult result = runDecoded(memory, routine, handler, stepLimit);
                decodedCallActive = false;
                return result;
            }
        }
    }
    Cpu cpu;
    return interpret(memory, cpu, entryOffset, 0, handler, stepLimit);
}

}  // namespace platform
