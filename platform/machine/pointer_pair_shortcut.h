// Private to the machine: the test that a hide and a show of the pointer
// would change nothing, against the mouse service's account of the pair. The
// routine's bytes are compared whole once; afterwards, while the data
// segment's count of fixed writes stands where it stood then (so that the
// native form of the routine is still the one built then, and no byte it
// relies on has been written), only the few bytes it does not rely on (the
// ones each call patches) are.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "platform/machine/devices.h"
#include "platform/machine/front_end.h"
#include "platform/machine/native_form_cache.h"
#include "platform/machine/pointer_pair.h"
#include "platform/machine/real_mode.h"

namespace platform {

class PointerPairShortcut {
public:
    // The pair the test is made against; false (and the test off) when the
    // routine does not lie inside the segment.
    bool describe(PointerPair pair);
    // Whether the shortcut may be taken at all (the default); off, the test
    // always says no, so that a run can be compared with one without it.
    void allow(bool allowed) {
        allowed_ = allowed;
        on_ = described_ && allowed_;
    }

    // Whether a hide followed by a show would leave everything as it is now:
    // the routine's bytes as the show's last call leaves them, the reading
    // 0, 0, 0, the driver's ranges those the show sets, and the front end
    // quiet, so that none of the pair's polls would feed input, present or
    // end anything. Exact: any doubt gives false.
    bool changesNothing(const DataSegment& memory, const NativeFormCache& forms,
                        const MouseDriver& driver, FrontEnd& frontEnd) {
        if (!on_) {
            return false;
        }
        const std::uint8_t* const bytes = memory.bytes().data();
        if (memory.fixedWriteCount() == checkedAt_) {
            // Every byte the form relies on is as it was when the routine was
            // found whole: only the others are compared.
            std::array<std::uint64_t, 2> window{};
            std::memcpy(window.data(), bytes + windowOffset_, windowBytes);
            if ((((window[0] ^ windowExpected_[0]) & windowMask_[0]) |
                 ((window[1] ^ windowExpected_[1]) & windowMask_[1])) != 0) {
                return false;
            }
        } else if (!routineWhole(memory, forms)) {
            return false;
        }
        // The reading's three words lie below FFFFh (describe checks it).
        std::uint16_t x = 0;
        std::uint16_t y = 0;
        std::uint16_t buttons = 0;
        std::memcpy(&x, bytes + pair_.readingOffsets[0], sizeof x);
        std::memcpy(&y, bytes + pair_.readingOffsets[1], sizeof y);
        std::memcpy(&buttons, bytes + pair_.readingOffsets[2], sizeof buttons);
        return (x | y | buttons) == 0 &&
               driver.rangesAre(pair_.minX, pair_.maxX, pair_.minY, pair_.maxY) && frontEnd.quiet();
    }

private:
    // The whole comparison of the routine with its bytes after a show; when
    // they are those and the routine's native form is current, the window of
    // the bytes the form does not guard is taken for the comparisons that
    // follow.
    [[gnu::noinline]] bool routineWhole(const DataSegment& memory, const NativeFormCache& forms);

    static constexpr std::size_t windowBytes = 16;

    PointerPair pair_;
    bool described_ = false;
    bool allowed_ = true;
    bool on_ = false;
    // The segment's count of fixed writes when the routine was last found
    // whole as the show leaves it with its form current (~0: not since), and
    // the window then taken: where it starts, the bytes expected there and
    // which of them count. The count moves with every write of a byte the
    // form relies on and with every form's release, so that while it stands
    // the form is the one built then and every byte it relies on is as it was.
    std::uint64_t checkedAt_ = ~std::uint64_t{0};
    std::uint16_t windowOffset_ = 0;
    std::array<std::uint64_t, 2> windowExpected_{};
    std::array<std::uint64_t, 2> windowMask_{};
};

}  // namespace platform
