// Test support for the far call: the mouse routine read from its hex text,
// loaded and patched in a data segment the way the mouse service does it.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/machine/devices.h"
#include "platform/machine/real_mode.h"

namespace machine_test {

// Where the tests put the routine, and where its stores go (x, y, buttons).
inline constexpr std::uint16_t stubOffset = 0x0100;
inline constexpr std::uint16_t resultOffset = 0x0200;

// The routine's 70 bytes read from its hex text, as the installer builds it.
std::vector<std::uint8_t> routineBytes();
// Writes the routine at `offset` with its result addresses patched: the data
// segment and resultOffset, resultOffset + 2 and + 4.
void loadRoutine(platform::DataSegment& memory, std::uint16_t offset = stubOffset);
// Patches the register slots and the interrupt number, as callInterrupt does.
void patchCall(platform::DataSegment& memory, std::uint8_t number, platform::Registers in,
               std::uint16_t offset = stubOffset);

}  // namespace machine_test
