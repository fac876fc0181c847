// Text helpers for tests.
#include "tests/support/text.h"

#include <algorithm>
#include <cstdio>
#include <regex>
#include <sstream>
#include <utility>

namespace testsupport {

// Splits output into lines, lays text out to a width, shows bytes as hex and turns roff source
// into plain text. The functions keep no state between calls apart from constant tables, and the
// larger ones build on the small: the man page examples are split with the plain line splitter,
// and the check for raw controls reports what it found as hex.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Only the pair CR LF ends a line; a lone CR or LF stays inside it. "a\r\nb" gives the line "a"
// and the rest "b", and the rest is empty when the text ends with CR LF.
std::vector<std::string> crlfLines(const std::string& bytes, std::string& rest) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2) {
        lines.push_back(bytes.substr(start, end - start));
    }
    rest = bytes.substr(start);
    return lines;
}

// An unended last line is marked, so "a\r\nb" gives "a" and "b(cut)" and cannot pass for a
// complete one.
std::vector<std::string> crlfLines(const std::string& bytes) {
    std::string rest;
    std::vector<std::string> lines = crlfLines(bytes, rest);
    if (!rest.empty()) {
        lines.push_back(rest + "(cut)");
    }
    return lines;
}

std::string firstLine(const std::string& text) {
    // Without a newline find gives npos, and substr then takes the whole text.
    return text.substr(0, text.find('\n'));
}

// Longer text is cut to `width`, which counts bytes, not characters.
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
        // The cast keeps bytes from 0x80 up from being sign-extended to more than two digits;
        // `part` just fits two digits, the blank and the ending zero.
        std::snprintf(part, sizeof part, "%02X ", static_cast<unsigned char>(c));
        text += part;
    }
    return text;
}

std::string roffText(std::string line) {
    // Takes the three ways to name a font: \fB, \f(CW and \f[CR], also with empty brackets.
    static const std::regex font(R"(\\f(\[[A-Z]*\]|\([A-Z]{2}|[A-Z]))");
    line = std::regex_replace(line, font, "");
    static const std::vector<std::pair<std::string, std::string>> escapes = {
        {"\\-", "-"},  {"\\&", ""},     {"\\%", ""},    {"\\|", ""},   {"\\c", ""},
        {"\\e", "\\"}, {"\\(dq", "\""}, {"\\(aq", "'"}, {"\\(mu", "x"}};
    for (const auto& [escape, plain] : escapes) {
        // The search goes on behind the replacement, so a backslash put in for \e is not matched
        // again.
        for (std::size_t at = line.find(escape); at != std::string::npos;
             at = line.find(escape, at + plain.size())) {
            line.replace(at, escape.size(), plain);
        }
    }
    return line;
}

// Gives the first bad place, as in "offset 1: 1B " for an escape byte after one letter, or "" when
// there is none.
std::string rawControls(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        const auto lead = static_cast<unsigned char>(text[at]);
        // The length of the character from its lead byte; 0 for a byte
        // that cannot start one.
        const std::size_t length = lead < 0x80             ? 1
                                   : (lead & 0xE0) == 0xC0 ? 2
                                   : (lead & 0xF0) == 0xE0 ? 3
                                   : (lead & 0xF8) == 0xF0 ? 4
                                                           : 0;
        bool bad = length == 0 || at + length > text.size();
        for (std::size_t i = 1; !bad && i < length; ++i) {
            bad = (static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80;
        }
        if (!bad && length == 1) {
            // Newline is the only control let through; tab and CR are reported too.
            bad = (lead < 0x20 && lead != '\n') || lead == 0x7F;
        }
        if (!bad && length == 2) {
            // U+0080 to U+009F, the C1 controls, and overlong forms.
            const auto second = static_cast<unsigned char>(text[at + 1]);
            bad = lead < 0xC2 || (lead == 0xC2 && second < 0xA0);
        }
        if (bad) {
            // A byte that cannot start a character has length 0, so at least one byte is shown.
            return "offset " + std::to_string(at) + ": " +
                   hexBytes(text.substr(at, std::max<std::size_t>(length, 1)));
        }
        at += length;
    }
    return "";
}

// Collects only the lines between .EX and .EE, without those two. Each line is read once from left
// to right, so the backslash made from \e never joins the next character: \e- gives \-. Escapes
// not in the table stay as written.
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
