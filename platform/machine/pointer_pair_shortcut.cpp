// The machine's test that a pointer hide and show would change nothing: the
// whole comparison of the routine, and the window of the bytes its native
// form does not guard for the masked comparisons after it.
#include "platform/machine/pointer_pair_shortcut.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/machine/native_routine.h"

namespace platform {

bool PointerPairShortcut::describe(PointerPair pair) {
    pair_ = std::move(pair);
    checkedAt_ = ~std::uint64_t{0};
    described_ = !pair_.routineAfterShow.empty() &&
                 pair_.routineOffset + pair_.routineAfterShow.size() <= DataSegment::sizeBytes;
    for (const std::uint16_t offset : pair_.readingOffsets) {
        described_ = described_ && offset != 0xFFFF;
    }
    on_ = described_ && allowed_;
    return described_;
}

bool PointerPairShortcut::routineWhole(const DataSegment& memory, const NativeFormCache& forms) {
    checkedAt_ = ~std::uint64_t{0};
    const std::size_t start = pair_.routineOffset;
    const std::size_t size = pair_.routineAfterShow.size();
    if (std::memcmp(memory.bytes().data() + start, pair_.routineAfterShow.data(), size) != 0) {
        return false;
    }
    if (!forms.current(pair_.routineOffset)) {
        return true;
    }
    // Every byte of the routine that the form does not rely on lies between
    // `first` and `last`; the form guards all the others.
    std::size_t first = size;
    std::size_t last = 0;
    for (std::size_t i = 0; i < size; ++i) {
        if (!routine::SegmentAccess::fixed(memory, static_cast<std::uint16_t>(start + i))) {
            first = std::min(first, i);
            last = i;
        }
    }
    if (first == size) {
        first = last = 0;  // every byte guarded: an empty mask
    } else if (last - first >= windowBytes) {
        return true;  // too many for the window: every test compares the whole routine
    }
    if (start + first + windowBytes > DataSegment::sizeBytes) {
        return true;
    }
    std::array<std::uint8_t, windowBytes> expected{};
    std::array<std::uint8_t, windowBytes> mask{};
    for (std::size_t i = first; i < size && i - first < windowBytes; ++i) {
        const bool loose =
            !routine::SegmentAccess::fixed(memory, static_cast<std::uint16_t>(start + i));
        expected[i - first] = pair_.routineAfterShow[i];
        mask[i - first] = loose ? 0xFF : 0x00;
    }
    std::memcpy(windowExpected_.data(), expected.data(), windowBytes);
    std::memcpy(windowMask_.data(), mask.data(), windowBytes);
    windowOffset_ = static_cast<std::uint16_t>(start + first);
    checkedAt_ = memory.fixedWriteCount();
    return true;
}

}  // namespace platform
