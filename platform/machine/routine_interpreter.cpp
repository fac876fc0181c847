// The interpreter of the far call: runs a routine one instruction at a time
// from the segment's current bytes. Anything it does not support stops the
// call with an error naming the byte and its offset.
#include "platform/machine/routine_interpreter.h"

#include <cstdio>
#include <string>
#include <utility>

namespace platform::routine {
namespace {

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

FarCallResult fail(std::string error) {
    return FarCallResult{false, std::move(error)};
}

}  // namespace

FarCallResult notServed(std::uint8_t number, std::size_t start) {
    return fail("interrupt " + hexByte(number) + "h not served at offset " + hexOffset(start));
}

FarCallResult storeOutside(std::uint16_t segment, std::size_t start) {
    return fail("store to segment " + hexOffset(segment) + " outside the data segment at offset " +
                hexOffset(start));
}

FarCallResult interpret(DataSegment& memory, Cpu& cpu, std::size_t ip, int step,
                        const InterruptHandler& handler, int stepLimit) {
    constexpr std::size_t segmentEnd = DataSegment::sizeBytes;

    for (;; ++step) {
        // `step` counts instructions that finished, and the `continue` of a MOV still raises it.
        // The limit is tested before each fetch: from step 0 with a limit of 3, three instructions
        // run and the fourth fails.
        if (step >= stepLimit) {
            return fail("step limit of " + std::to_string(stepLimit) +
                        " instructions reached at offset " + hexOffset(ip));
        }
        const std::size_t start = ip;
        // Each instruction checks that all of its bytes lie inside the segment.
        auto fetch = [&](std::size_t count, std::size_t& at) {
            // The length is measured from `start`, not from `ip`, so a second call widens the same
            // instruction: fetch(1) then fetch(3) leaves `ip` at start + 3, not start + 4. A
            // refused fetch leaves `ip` alone.
            if (start + count > segmentEnd) {
                return false;
            }
            at = start;
            ip = start + count;
            return true;
        };
        auto byteAt = [&](std::size_t offset) {
            return memory.readByte(static_cast<std::uint16_t>(offset));
        };
        auto pastEnd = [&] {
            return fail("code runs past the segment end at offset " + hexOffset(start));
        };
        std::size_t at = 0;
        // One byte is enough for PUSH, POP and RETF; longer instructions fetch again with their
        // full length before reading further bytes.
        if (!fetch(1, at)) {
            return pastEnd();
        }
        const std::uint8_t opcode = byteAt(at);

        if (opcode >= 0xB8 && opcode <= 0xBF) {  // MOV r16, imm16
            if (!fetch(3, at)) {
                return pastEnd();
            }
            // BBh minus B8h is 3, BX in Reg16, and the low byte comes first: BB 34 12 sets BX to
            // 1234h. BCh sets SP, which has no effect on the stack, as pushes and pops use
            // `stackSize`.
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
                // The handler works on a copy, so the processor keeps its registers if the
                // interrupt is not served. Only these four are passed and taken back; SI, ES and
                // the rest stay as they were.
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
                // Only AX is accepted as the source: 8B F3, which is MOV SI, BX, ends with an
                // error.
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
                // The form is settled before a fourth byte is asked for, so an unsupported one at
                // the segment end is reported as such and not as code past the end.
                if (second != 0x88 || (modrm & 7) != 4 || mod > 1) {
                    return fail("unsupported instruction 26 " + hexByte(second) + " " +
                                hexByte(modrm) + " at offset " + hexOffset(start));
                }
                int displacement = 0;
                // Mod 0 has no displacement and stays at three bytes; mod 1 is fetched again with
                // four. The d8 is signed, so FFh means -1.
                if (mod == 1) {
                    if (!fetch(4, at)) {
                        return pastEnd();
                    }
                    displacement = static_cast<std::int8_t>(byteAt(at + 3));
                }
                if (cpu.es != DataSegment::segmentValue) {
                    return storeOutside(cpu.es, start);
                }
                // The address wraps within 16 bits: SI 0002h with a displacement of -3 gives
                // FFFFh. Since bytes are read afresh for each instruction, a store into code ahead
                // takes effect when `ip` gets there.
                const auto target = static_cast<std::uint16_t>(cpu.reg[si] + displacement);
                memory.writeByte(target, cpu.reg8((modrm >> 3) & 7));
                break;
            }
            case 0xCB:  // RETF
                // On a real processor RETF would take words left behind as its return address, so
                // an unbalanced stack is an error here.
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

}  // namespace platform::routine
