// Pieces of the lines velins tells the host.
#include "velins/words.h"

#include "platform/dos/cp437.h"

namespace velins {

std::string plural(std::size_t count, std::string_view one, std::string_view many) {
    // Only a count of exactly 1 takes `one`, so zero gives "0 files".
    return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

std::string someNames(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size() && i < 3; ++i) {
        text += (i == 0 ? "" : ", ") + platform::cp437ToUtf8(names[i]);
    }
    // Five names give "A, B, C and 2 more"; exactly three end without a tail, and no names give an
    // empty text.
    if (names.size() > 3) {
        text += " and " + std::to_string(names.size() - 3) + " more";
    }
    return text;
}

}  // namespace velins
