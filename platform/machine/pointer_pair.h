// What a hide and a show of the pointer leave behind, as the mouse service
// describes them to the machine, which tests against it whether such a pair
// would change nothing (so that a program may leave the pair out).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace platform {

struct PointerPair {
    // Where the mouse routine lies in the data segment, and its bytes as the
    // show's last call leaves them, and as the hide's call leaves them.
    std::uint16_t routineOffset = 0;
    std::vector<std::uint8_t> routineAfterShow;
    std::vector<std::uint8_t> routineAfterHide;
    // The words the routine stores its reading in (x, y, buttons): the hide
    // and the show leave each at 0.
    std::array<std::uint16_t, 3> readingOffsets{};
    // The movement ranges the show sets (virtual pixels, inclusive).
    int minX = 0;
    int maxX = 0;
    int minY = 0;
    int maxY = 0;
};

}  // namespace platform
