// The decoded form of a routine: decoding, the checks of its opcode bytes and
// its run, which hands over to the interpreter where it cannot go on.
#include "platform/machine/routine_decoded.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace platform::routine {
namespace {

// Whether a stretch's opcode and ModRM bytes are still those it was decoded from.
bool unchanged(const DataSegment& memory, const DecodedRoutine& routine, const Stretch& stretch) {
    std::uint64_t difference = 0;
    for (std::size_t i = stretch.firstCheck; i < stretch.endCheck; ++i) {
        const Check& check = routine.checks[i];
        std::uint64_t word = 0;
        // The offset is at most the segment end minus 8, as takeSignature sets it, so the eight
        // bytes read stay inside memory. It may be unaligned, hence memcpy; the expected word was
        // built the same way, so the comparison holds in either byte order.
        std::memcpy(&word, memory.bytes().data() + check.offset, sizeof word);
        difference |= (word ^ check.expected) & check.mask;
    }
    return difference == 0;
}

// Takes each stretch's current bytes as the expected ones; `fixed` marks the
// bytes the decoded form relies on. Words that would reach past the segment
// end are moved back to end there.
void takeSignature(const DataSegment& memory, const std::array<bool, maxDecodedBytes>& fixed,
                   DecodedRoutine& routine) {
    const std::size_t segmentEnd = DataSegment::sizeBytes;
    std::size_t count = 0;
    for (std::size_t s = 0; s < routine.stretchCount; ++s) {
        Stretch& stretch = routine.stretches[s];
        const std::size_t from = stretch.codeStart;
        // A stretch reaches to the start of the next one and the last to routine.end, which must
        // therefore be set before this function is called.
        const std::size_t to =
            s + 1 < routine.stretchCount ? routine.stretches[s + 1].codeStart : routine.end;
        stretch.firstCheck = count;
        for (std::size_t at = from; at < to; at += 8) {
            // For a stretch that starts 3 bytes before the segment end, the word starts 8 before
            // it: its first 5 bytes lie before the stretch and keep a zero mask, and only the last
            // 3 can be compared.
            const std::size_t offset = std::min(at, segmentEnd - 8);
            std::array<std::uint8_t, 8> bytes{};
            std::array<std::uint8_t, 8> mask{};
            bool any = false;
            for (std::size_t j = 0; j < 8; ++j) {
                const std::size_t position = offset + j;
                bytes[j] = memory.readByte(static_cast<std::uint16_t>(position));
                // The range tests come first: a position before the entry would otherwise wrap in
                // the unsigned subtraction and index outside `fixed`.
                if (position >= from && position < to && fixed[position - routine.entry]) {
                    mask[j] = 0xFF;
                    any = true;
                }
            }
            // A word without a fixed byte needs no check. In a stretch of 9 bytes that ends in an
            // INT, the ninth is the interrupt number, so the second word is dropped.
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

}  // namespace

bool decodeRoutine(const DataSegment& memory, std::uint16_t entry, DecodedRoutine& routine) {
    // The routine stays invalid until the far return is reached, so a decode that gives up half
    // way leaves nothing that passes for a usable form.
    routine.valid = false;
    routine.entry = entry;
    routine.stretchCount = 1;
    routine.stretches[0] = Stretch{};
    routine.stretches[0].codeStart = entry;
    // Slots 0 to 8 hold the start values: zero registers and ES at the data segment. Loads and
    // interrupt results get slots from 9 up, so runs do not overwrite these and they need setting
    // only here.
    routine.values.fill(0);
    routine.values[esStartSlot] = DataSegment::segmentValue;
    const std::size_t segmentEnd = DataSegment::sizeBytes;
    std::array<bool, maxDecodedBytes> fixed{};
    // Decoding tracks which slot each register holds, not its value. After MOV AX, imm16 as the
    // first instruction AX names slot 9, and a following MOV ES, AX makes ES name slot 9 too, so
    // register moves, pushes and pops cost nothing at run time.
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
        const std::uint8_t opcode = memory.readByte(static_cast<std::uint16_t>(start));
        Stretch& stretch = routine.stretches[routine.stretchCount - 1];

        if (opcode >= 0xB8 && opcode <= 0xBF) {  // MOV r16, imm16
            // Slots run up to 255 and so fit the 8-bit Slot. Each load uses up a slot, so this
            // test also keeps `loadCount` inside `loads`.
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
                // There is one stretch more than interrupts so far: the eighth INT meets a count
                // of 8 and passes, a ninth meets 9 and is refused, so at most nine stretches are
                // used.
                if (routine.stretchCount > maxInterrupts || slots + 4 > maxSlots || !take(2, 1)) {
                    return false;
                }
                stretch.endStore = storeCount;
                stretch.endLoad = loadCount;
                stretch.interrupt = true;
                stretch.start = static_cast<std::uint16_t>(start);
                // The inputs must be noted before the four registers are renamed to the result
                // slots below.
                stretch.inputs = {state.reg[ax], state.reg[bx], state.reg[cx], state.reg[dx]};
                const auto first = static_cast<Slot>(slots);
                stretch.firstResult = first;
                state.reg[ax] = first;
                // The result slots go AX, BX, CX, DX, as runDecoded fills them, not in the
                // encoding order of Reg16. The other registers, ES and the stack keep their slots
                // across the interrupt.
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
                // The ModRM byte is read before `take` checks the length, so it needs a bound of
                // its own. C0h is 11 000 000, ES from AX; F0h is 11 110 000, SI from AX.
                if (start + 2 > segmentEnd ||
                    memory.readByte(static_cast<std::uint16_t>(start + 1)) !=
                        (opcode == 0x8E ? 0xC0 : 0xF0) ||
                    !take(2, 2)) {
                    return false;
                }
                (opcode == 0x8E ? state.es : state.reg[si]) = state.reg[ax];
                break;
            }
            case 0x26: {  // ES: MOV [SI] or [SI+d8], r8
                if (start + 3 > segmentEnd) {
                    return false;
                }
                const std::uint8_t second = memory.readByte(static_cast<std::uint16_t>(start + 1));
                const std::uint8_t modrm = memory.readByte(static_cast<std::uint16_t>(start + 2));
                const int mod = modrm >> 6;
                // ModRM 64h is 01 100 100: mod 1 with a d8, source 4 (AH) and address [SI], four
                // bytes in all. Only the first three are marked fixed, which leaves the d8 free to
                // change between calls.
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
                // Without a d8 the offset still points at a byte of the instruction, and the zero
                // mask cancels whatever is read there, so the run needs no branch.
                store.dispAt = static_cast<std::uint16_t>(mod == 1 ? start + 3 : start);
                store.dispMask = mod == 1 ? -1 : 0;
                break;
            }
            case 0xCB:  // RETF
                // Words left on the stack make decoding fail; the interpreter then words the
                // error.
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

namespace {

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

}  // namespace

bool entryUnchanged(const DataSegment& memory, const DecodedRoutine& routine) {
    return unchanged(memory, routine, routine.stretches[0]);
}

FarCallResult runDecoded(DataSegment& memory, DecodedRoutine& routine,
                         const InterruptHandler& handler, int stepLimit) {
    const std::uint8_t* const bytes = memory.bytes().data();
    std::uint16_t* const values = routine.values.data();
    const std::size_t entry = routine.entry;
    const std::size_t length = routine.end - entry;
    for (std::size_t s = 0;; ++s) {
        const Stretch& stretch = routine.stretches[s];
        for (std::size_t i = stretch.firstLoad; i < stretch.endLoad; ++i) {
            const Load& load = routine.loads[i];
            std::uint16_t value = 0;
            std::memcpy(&value, bytes + load.offset, sizeof value);
            // Immediates lie low byte first in the segment: 34 12 is 1234h, and a big-endian host
            // has to swap what memcpy gives.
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
            // The byte FEh becomes -2; a mask of -1 keeps it, a mask of 0 turns it into 0. The sum
            // below is cut to 16 bits, so SI 0001h with -2 gives FFFFh.
            const int displacement = static_cast<std::int8_t>(bytes[store.dispAt]) & store.dispMask;
            const auto target = static_cast<std::uint16_t>(values[store.si] + displacement);
            const auto byte = static_cast<std::uint8_t>(values[store.value] >> store.shift);
            // One unsigned comparison covers both ends: with entry 100h and length 20h, target
            // 110h gives 10h and is inside, while FFh wraps to a huge number and is outside.
            if (static_cast<std::size_t>(target) - entry < length) {
                // A store into the routine itself: the interpreter runs the
                // rest from the bytes as the store leaves them.
                Cpu cpu = cpuAt(routine, routine.storeResumes[i]);
                // `valid` stays set: the checks of a later call find changed opcode bytes, and
                // changed immediates are read from memory anyway.
                memory.writeByte(target, byte);
                const Resume& resume = routine.storeResumes[i];
                return interpret(memory, cpu, resume.next, resume.steps, handler, stepLimit);
            }
            memory.writeByte(target, byte);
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
        // The results go into their slots before the check below, since cpuAt needs them there if
        // the interpreter takes over.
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

}  // namespace platform::routine
