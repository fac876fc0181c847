// Shell helpers for tests that drive real programs: quoting a word for
// /bin/sh and running a command for its standard output.
#pragma once

#include <cstdio>
#include <string>

namespace testsupport {

// `text` as one single-quoted shell word.
inline std::string shellQuoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

// Runs `command` through the shell and gives its standard output ("" when
// it cannot be started).
inline std::string runForOutput(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return output;
    }
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        output.append(buffer, got);
    }
    ::pclose(pipe);
    return output;
}

}  // namespace testsupport
