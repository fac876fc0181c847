// The program's emulated data segment and a far call into code held there.
// The mouse routine is real 16-bit code; this runs it with a tiny interpreter
// of exactly the instructions such a routine needs.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/machine/devices.h"

namespace platform {

// 64 KiB of memory at a fixed real-mode segment: the program's data segment.
class DataSegment {
public:
    static constexpr std::uint16_t segmentValue = 0x1234;
    std::array<std::uint8_t, 65536> bytes{};

    std::uint8_t readByte(std::uint16_t offset) const { return bytes[offset]; }
    void writeByte(std::uint16_t offset, std::uint8_t value) { bytes[offset] = value; }
    std::uint16_t readWord(std::uint16_t offset) const;  // low byte first
    void writeWord(std::uint16_t offset, std::uint16_t value);
};

// Handler of software interrupts issued by emulated code: gets the interrupt
// number and the registers, returns false for an interrupt it does not serve.
using InterruptHandler = std::function<bool(std::uint8_t number, Registers& registers)>;

// Result of a far call: empty on success, else what stopped the code
// ("unsupported opcode 0F at offset 0047h", "interrupt 21h not served").
struct FarCallResult {
    bool ok = true;
    std::string error;
};

// Far call to `entryOffset` with CS = DS = ES = the data segment. Supported:
// MOV r16,imm16 (B8-BF); INT imm8 (CD); PUSH/POP ES (06/07); PUSH/POP SI (56/5E);
// MOV ES,AX (8E C0); MOV SI,AX (8B F0); MOV ES:[SI],r8 and MOV ES:[SI+d8],r8
// (26 88 /r with mod 00 or 01, rm 100); RETF (CB). A store through ES must hit
// the data segment. At most `stepLimit` instructions run.
FarCallResult farCall(DataSegment& memory, std::uint16_t entryOffset,
                      const InterruptHandler& handler, int stepLimit = 1000);

}  // namespace platform
