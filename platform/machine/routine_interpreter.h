// Private to the far call: the interpreter of the few 16-bit real-mode
// instructions a routine may use, its processor state and the texts of the
// errors every engine of the far call reports alike.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/machine/real_mode.h"

namespace platform::routine {

// Word registers in their encoding order.
enum Reg16 { ax, cx, dx, bx, sp, bp, si, di };

// Deep enough for any routine of this kind; running out is an error, not an
// overwrite of the data segment.
inline constexpr std::size_t stackWords = 32;

// The processor as the routine sees it. A far call starts with every word
// register 0, ES at the data segment and an empty stack.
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
    bool operator==(const Cpu&) const = default;
};

// Runs code from `ip` with the registers and stack of `cpu`, `step`
// instructions having run before, until its far return or an error; `cpu`
// is left as the last instruction that ran left it.
FarCallResult interpret(DataSegment& memory, Cpu& cpu, std::size_t ip, int step,
                        const InterruptHandler& handler, int stepLimit);

// "interrupt 21h not served at offset 0105h" for the INT at `start`.
FarCallResult notServed(std::uint8_t number, std::size_t start);
// The store at `start` through ES = `segment`, which is not the data segment.
FarCallResult storeOutside(std::uint16_t segment, std::size_t start);

}  // namespace platform::routine
