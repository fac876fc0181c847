// The data segment and the far call into code held there: a routine that has
// run once is kept in decoded form by the segment that holds it, and later
// calls reuse it while its opcode bytes stand; anything else goes through
// the interpreter.
#include "platform/machine/real_mode.h"

#include "platform/machine/routine_decoded.h"
#include "platform/machine/routine_interpreter.h"

namespace platform {

DataSegment::DataSegment() = default;
DataSegment::~DataSegment() = default;

DataSegment::DataSegment(const DataSegment& other)
    : bytes_(other.bytes_), decodedFormsEnabled_(other.decodedFormsEnabled_) {}

DataSegment& DataSegment::operator=(const DataSegment& other) {
    bytes_ = other.bytes_;
    decodedFormsEnabled_ = other.decodedFormsEnabled_;
    // The decoded form stays: it checks its opcode bytes at every call.
    return *this;
}

void DataSegment::writeBytes(std::uint16_t offset, std::span<const std::uint8_t> data) {
    for (const std::uint8_t byte : data) {
        writeByte(offset++, byte);
    }
}

namespace {

// Marks a decoded call as under way for its lifetime.
class DecodedCall {
public:
    explicit DecodedCall(bool& active) : active_(active) { active_ = true; }
    ~DecodedCall() { active_ = false; }
    DecodedCall(const DecodedCall&) = delete;
    DecodedCall& operator=(const DecodedCall&) = delete;

private:
    bool& active_;
};

}  // namespace

FarCallResult farCall(DataSegment& memory, std::uint16_t entryOffset,
                      const InterruptHandler& handler, int stepLimit) {
    if (memory.decodedFormsEnabled_ && !memory.decodedCallActive_) {
        if (!memory.decoded_) {
            memory.decoded_ = std::make_unique<DecodedRoutine>();
        }
        DecodedRoutine& routine = *memory.decoded_;
        if ((routine.valid && routine.entry == entryOffset &&
             routine::entryUnchanged(memory, routine)) ||
            routine::decodeRoutine(memory, entryOffset, routine)) {
            if (routine.steps <= stepLimit) {
                const DecodedCall call(memory.decodedCallActive_);
                return routine::runDecoded(memory, routine, handler, stepLimit);
            }
        }
    }
    routine::Cpu cpu;
    return routine::interpret(memory, cpu, entryOffset, 0, handler, stepLimit);
}

}  // namespace platform
