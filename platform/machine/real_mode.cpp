// The data segment's writes of a whole region and the far call through the
// interpreter.
#include "platform/machine/real_mode.h"

#include "platform/machine/routine_interpreter.h"

namespace platform {

DataSegment& DataSegment::operator=(const DataSegment& other) {
    bytes_ = other.bytes_;
    ++writes_;
    // Every byte was written, the fixed ones too: a native form built on
    // them is no longer current.
    ++fixedWrites_;
    return *this;
}

void DataSegment::writeBytes(std::uint16_t offset, std::span<const std::uint8_t> data) {
    for (const std::uint8_t byte : data) {
        writeByte(offset++, byte);
    }
}

FarCallResult farCall(DataSegment& memory, std::uint16_t entryOffset,
                      const InterruptHandler& handler, int stepLimit) {
    routine::Cpu cpu;
    return routine::interpret(memory, cpu, entryOffset, 0, handler, stepLimit);
}

}  // namespace platform
