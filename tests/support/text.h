// Text helpers for the checks of tests: a text's lines.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

// The lines of `text` without their line ends ('\n'); a last line without
// one counts too.
std::vector<std::string> linesOf(const std::string& text);
// The first line of `text`, without its line end.
std::string firstLine(const std::string& text);

}  // namespace testsupport
