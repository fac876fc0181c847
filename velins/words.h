// Pieces of the lines velins tells the host, shared by the outcome of an
// installation, a check and a removal: a count with its noun, and a few
// names out of many.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velins {

// "1 file", "3 files": the count, a blank and `one` or `many`.
std::string plural(std::size_t count, std::string_view one, std::string_view many);

// Up to three names (CP437) shown as UTF-8 glyphs, then "and N more".
std::string someNames(const std::vector<std::string>& names);

}  // namespace velins
