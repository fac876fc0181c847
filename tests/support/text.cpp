// Text helpers for tests.
#include "tests/support/text.h"

#include <cstdio>
#include <sstream>
#include <utility>

namespace testsupport {

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // Empty lines inside the text are kept, but a final line end starts no further line:
    // "a\n\nb\n" gives "a", "" and "b".
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::string firstLine(const std::string& text) {
    // Without a line end find gives npos, and substr then takes the whole text.
    return text.substr(0, text.find('\n'));
}

std::string padded(std::string text, std::size_t width) {
    // The width counts bytes, so a UTF-8 character of three bytes uses up three.
    text.resize(width, ' ');
    return text;
}

std::string framed(char side, std::string text, std::size_t width) {
    return side + padded(std::move(text), width) + side;
}

std::string hexBytes(std::string_view bytes) {
    std::string text;
    // Two digits, the blank and the closing zero.
    char part[4];
    for (const char c : bytes) {
        // Without the cast a negative char would be widened to eight digits and cut off.
        std::snprintf(part, sizeof part, "%02X ", static_cast<unsigned char>(c));
        text += part;
    }
    return text;
}

}  // namespace testsupport
