// Test support for the far call: the mouse routine in a data segment.
#include "tests/machine/routine_fixture.h"

#include <string>
#include <string_view>

#include "mouse/mouse.h"

namespace machine_test {

// Turns the hex text of the mouse routine into bytes, puts them in a data segment and fills in the
// fields that vary. loadRoutine has to come first, because it rewrites the whole routine;
// patchCall then sets the registers and the interrupt number of one call, and can be repeated at
// the same offset.
std::vector<std::uint8_t> routineBytes() {
    std::vector<std::uint8_t> bytes;
    for (std::string_view line : mouse::interruptStubText) {
        for (std::size_t i = 0; i < line.size();) {
            if (line[i] == ',' || line[i] == ' ') {
                ++i;
                continue;
            }
            bytes.push_back(
                static_cast<std::uint8_t>(std::stoi(std::string(line.substr(i, 2)), nullptr, 16)));
            i += 2;
        }
    }
    return bytes;
}

namespace {

// Writes a word at a 1-based position of the routine, as its table numbers them.
void patch(platform::DataSegment& memory, std::uint16_t offset, int position, std::uint16_t value) {
    // Position 1 is the routine's first byte: position 18 at offset 0x0100 writes at 0x0111.
    memory.writeWord(static_cast<std::uint16_t>(offset + position - 1), value);
}

}  // namespace

void loadRoutine(platform::DataSegment& memory, std::uint16_t offset) {
    memory.writeBytes(offset, routineBytes());
    for (int position : {18, 35, 52}) {
        patch(memory, offset, position, platform::DataSegment::segmentValue);
    }
    patch(memory, offset, 23, resultOffset);
    patch(memory, offset, 40, resultOffset + 2);
    patch(memory, offset, 57, resultOffset + 4);
}

void patchCall(platform::DataSegment& memory, std::uint8_t number, platform::Registers in,
               std::uint16_t offset) {
    patch(memory, offset, 2, in.ax);
    patch(memory, offset, 5, in.bx);
    patch(memory, offset, 8, in.cx);
    patch(memory, offset, 11, in.dx);
    // This is position 14, a single byte; patch writes a word and would overwrite the byte after
    // it.
    memory.writeByte(static_cast<std::uint16_t>(offset + 13), number);
}

}  // namespace machine_test
