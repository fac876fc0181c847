// The data segment and a far call into code held there: a small interpreter
// of the few 16-bit real-mode instructions that an interrupt routine needs.
// Anything else stops the call with an error naming the byte and its offset.
#include "platform/real_mode.h"

#include <array>
#include <cstdio>
#include <string>

namespace platform {

std::uint16_t DataSegment::readWord(std::uint16_t offset) const {
    const auto high = static_cast<std::uint16_t>(offset + 1);
    return static_cast<std::uint16_t>(bytes[offset] | (bytes[high] << 8));
}

void DataSegment::writeWord(std::uint16_t offset, std::uint16_t value) {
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

}  // namespace

FarCallResult farCall(DataSegment& memory, std::uint16_t entryOffset,
                      const InterruptHandler& handler, int stepLimit) {
    Cpu cpu;
    std::size_t ip = entryOffset;
    const std::size_t segmentEnd = memory.bytes.size();

    for (int step = 0;; ++step) {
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
                    return fail("interrupt " + hexByte(number) + "h not served at offset " +
                                hexOffset(start));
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
                    char text[16];
                    std::snprintf(text, sizeof text, "%04Xh", static_cast<unsigned>(cpu.es));
                    return fail(std::string("store to segment ") + text +
                                " outside the data segment at offset " + hexOffset(start));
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

}  // namespace platform
