// The program's emulated data segment and a far call into code held there.
// The mouse routine is real 16-bit code; this runs it with a tiny interpreter
// of exactly the instructions such a routine needs. The segment counts the
// writes that hit a byte marked as fixed, so that the machine's cache of a
// routine's native form (native_form_cache.h) can tell that its code stands.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <string>

#include "platform/machine/devices.h"

namespace platform {

class DataSegment;
namespace routine {
struct SegmentAccess;
}  // namespace routine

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
// the data segment. At most `stepLimit` instructions run. This one runs the
// interpreter; the machine's far call runs its cache's native form instead
// while that is current (NativeFormCache::farCall), with the same effects.
FarCallResult farCall(DataSegment& memory, std::uint16_t entryOffset,
                      const InterruptHandler& handler, int stepLimit = 1000);

// 64 KiB of memory at a fixed real-mode segment: the program's data segment.
// Every write goes through the write functions below, which count the writes
// that hit a byte marked as fixed (a byte a native form relies on).
class DataSegment {
public:
    static constexpr std::uint16_t segmentValue = 0x1234;
    static constexpr std::size_t sizeBytes = 65536;

    DataSegment() = default;
    // A copy holds the same bytes and no fixed marks.
    DataSegment(const DataSegment& other) : bytes_(other.bytes_) {}
    // Every byte is written, the fixed ones too (the marks stay, for the
    // native form that set them to clear).
    DataSegment& operator=(const DataSegment& other);

    std::uint8_t readByte(std::uint16_t offset) const { return bytes_[offset]; }
    // Low byte first; the word at FFFFh ends with the byte at 0000h.
    std::uint16_t readWord(std::uint16_t offset) const;
    // All of the segment's bytes, for reads of a whole region.
    std::span<const std::uint8_t, sizeBytes> bytes() const { return bytes_; }

    void writeByte(std::uint16_t offset, std::uint8_t value) {
        bytes_[offset] = value;
        ++writes_;
        countFixed(offset);
    }
    // Low byte first; the word at FFFFh ends with the byte at 0000h.
    void writeWord(std::uint16_t offset, std::uint16_t value);
    // Writes `data` from `offset` on; bytes past FFFFh go on at 0000h.
    void writeBytes(std::uint16_t offset, std::span<const std::uint8_t> data);

    // Writes so far that hit a fixed byte: while it stands, every such byte
    // is as it was.
    std::uint64_t fixedWriteCount() const { return fixedWrites_; }
    // Calls of the write functions so far (each write of a byte, a word or a
    // region, and every assignment): while it stands, no byte was written
    // through them. (A native form's own stores come only from a far call.)
    std::uint64_t writeCount() const { return writes_; }

private:
    // The native form's way to the marks and the bytes.
    friend struct routine::SegmentAccess;

    // One more write that hit a fixed byte when the byte at `offset` is one (a
    // branch, not an addition: nearly no write hits one, and an addition would
    // chain every write through the counter in memory).
    void countFixed(std::uint16_t offset) {
        if (fixed_[offset] != 0) [[unlikely]] {
            ++fixedWrites_;
        }
    }
    // The same for the word at `offset` (below FFFFh), both flags in one read.
    void countFixedWord(std::uint16_t offset) {
        std::uint16_t flags = 0;
        std::memcpy(&flags, fixed_.data() + offset, sizeof flags);
        if (flags != 0) [[unlikely]] {
            ++fixedWrites_;
        }
    }

    std::array<std::uint8_t, sizeBytes> bytes_{};
    // One flag a byte, not 0 for the bytes a native form relies on: a byte
    // rather than a bit each, so that a write tests its bytes in one read.
    std::array<std::uint8_t, sizeBytes> fixed_{};
    // Writes that hit a fixed byte, since the segment was made.
    std::uint64_t fixedWrites_ = 0;
    std::uint64_t writes_ = 0;
};

// A word inside the segment is one 16-bit access: the routine's slots are
// written just before they are read, and a word read of two separate byte
// writes stalls the host's processor.
inline std::uint16_t DataSegment::readWord(std::uint16_t offset) const {
    if (offset != 0xFFFF) {
        std::uint16_t value = 0;
        std::memcpy(&value, bytes_.data() + offset, sizeof value);
        if constexpr (std::endian::native == std::endian::big) {
            value = static_cast<std::uint16_t>((value >> 8) | (value << 8));
        }
        return value;
    }
    return static_cast<std::uint16_t>(bytes_[0xFFFF] | (bytes_[0] << 8));
}

inline void DataSegment::writeWord(std::uint16_t offset, std::uint16_t value) {
    if (offset != 0xFFFF) {
        if constexpr (std::endian::native == std::endian::big) {
            value = static_cast<std::uint16_t>((value >> 8) | (value << 8));
        }
        std::memcpy(bytes_.data() + offset, &value, sizeof value);
        ++writes_;
        countFixedWord(offset);
    } else {
        writeByte(0xFFFF, static_cast<std::uint8_t>(value & 0xFF));
        writeByte(0, static_cast<std::uint8_t>(value >> 8));
    }
}

}  // namespace platform
