// The data segment and the far call into code held there. A routine runs in
// the native form that the segment keeps for it while the bytes that form
// relies on stand as they were; anything else goes through the interpreter.
#include "platform/machine/real_mode.h"

#include "platform/machine/native_routine.h"
#include "platform/machine/routine_interpreter.h"

namespace platform {

DataSegment::DataSegment() = default;
DataSegment::~DataSegment() = default;

DataSegment::DataSegment(const DataSegment& other)
    : bytes_(other.bytes_),
      nativeBlocked_(static_cast<std::uint8_t>(other.nativeBlocked_ & offBit)) {}

DataSegment& DataSegment::operator=(const DataSegment& other) {
    bytes_ = other.bytes_;
    useNativeForms((other.nativeBlocked_ & offBit) == 0);
    // Every byte was written, the fixed ones too. The native form stays (a
    // call of it may be under way) but is no longer current.
    ++fixedWrites_;
    return *this;
}

void DataSegment::writeBytes(std::uint16_t offset, std::span<const std::uint8_t> data) {
    for (const std::uint8_t byte : data) {
        writeByte(offset++, byte);
    }
}

namespace routine {

// Out of line, so that farCall's own path to the native form stays a check and
// a jump.
[[gnu::noinline]] FarCallResult callRoutine(DataSegment& memory, std::uint16_t entryOffset,
                                            const InterruptHandler& handler, int stepLimit,
                                            CallTrace* trace) {
    if (!SegmentAccess::blocked(memory)) {
        std::unique_ptr<NativeRoutine>& native = SegmentAccess::native(memory);
        if (!native) {
            native = std::make_unique<NativeRoutine>();
        }
        // Built afresh only when the form is not current: a form too long
        // for this step limit may still serve the next call.
        if (!SegmentAccess::current(memory, entryOffset)) {
            native->build(memory, entryOffset);
        }
        if (SegmentAccess::ready(memory, entryOffset, stepLimit)) {
            return native->run(memory, handler, stepLimit, trace);
        }
    }
    Cpu cpu;
    FarCallResult result = interpret(memory, cpu, entryOffset, 0, handler, stepLimit);
    if (trace != nullptr) {
        *trace = CallTrace{Engine::interpreter, cpu};
    }
    return result;
}

}  // namespace routine

FarCallResult farCall(DataSegment& memory, std::uint16_t entryOffset,
                      const InterruptHandler& handler, int stepLimit) {
    if (memory.nativeReady(entryOffset, stepLimit)) {
        return memory.native_->run(memory, handler, stepLimit, nullptr);
    }
    return routine::callRoutine(memory, entryOffset, handler, stepLimit, nullptr);
}

}  // namespace platform
