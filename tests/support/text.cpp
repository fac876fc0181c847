// Text helpers for tests.
#include "tests/support/text.h"

#include <cstdio>
#include <sstream>
#include <utility>

namespace testsupport {

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::string firstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

std::string padded(std::string text, std::size_t width) {
    text.resize(width, ' ');
    return text;
}

std::string framed(char side, std::string text, std::size_t width) {
    return side + padded(std::move(text), width) + side;
}

std::string hexBytes(std::string_view bytes) {
    std::string text;
    char part[4];
    for (const char c : bytes) {
        std::snprintf(part, sizeof part, "%02X ", static_cast<unsigned char>(c));
        text += part;
    }
    return text;
}

std::string manExampleText(const std::string& roffSource) {
    static const std::vector<std::pair<std::string, std::string>> escapes = {
        {"\\-", "-"}, {"\\e", "\\"}, {"\\(aq", "'"}, {"\\(dq", "\""}, {"\\&", ""}};
    std::string text;
    bool inside = false;
    for (std::string line : linesOf(roffSource)) {
        if (line == ".EX" || line == ".EE") {
            inside = line == ".EX";
            continue;
        }
        if (!inside) {
            continue;
        }
        std::string plain;
        for (std::size_t at = 0; at < line.size();) {
            bool replaced = false;
            for (const auto& [escape, shown] : escapes) {
                if (line.compare(at, escape.size(), escape) == 0) {
                    plain += shown;
                    at += escape.size();
                    replaced = true;
                    break;
                }
            }
            if (!replaced) {
                plain += line[at++];
            }
        }
        text += plain + "\n";
    }
    return text;
}

}  // namespace testsupport
