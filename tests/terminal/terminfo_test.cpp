// Tests of the terminal's terminfo strings put through curses' tiparm.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/frontend/terminal_render.h"
#include "platform/frontend/terminal_terminfo.h"

namespace platform {
namespace {

// curses' tiparm as the front end hands it to the picture, the padding then
// removed as the picture does: xterm-256color's cup, hpa, cuf, setaf and
// setab, vt100's cup, and the rest of the %-language on strings of its own.
TEST(TerminfoParameters, Table) {
    // %i adds 1 to the first two parameters, which turns row 5, column 7 into 6;8.
    const std::string cup = "\x1b[%i%p1%d;%p2%dH";
    // Three ranges: below 8 the digit follows a 3, below 16 it is reduced by 8 and follows a 9 (12
    // gives 94), and from 16 on the 38;5 form is used. setab does the same with 4, 10 and 48;5, so
    // 9 gives 101.
    const std::string setaf = "\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m";
    const std::string setab = "\x1b[%?%p1%{8}%<%t4%p1%d%e%p1%{16}%<%t10%p1%{8}%-%d%e48;5;%p1%d%;m";
    struct Row {
        const char* name;
        std::string format;
        // At most two are used; those left out are passed as 0.
        std::vector<int> parameters;
        std::string expected;
    };
    // The less obvious results: %' ' pushes 32, so 2 and 3 become characters 34 and 35, the quote
    // and the number sign. Division by zero gives 0. %Pa stores 21 and two %ga add it to itself.
    // For 1 and 0, the logical and gives 0, not 1 gives 0, and the bitwise complement of 0 is -1,
    // printed together as "00-1".
    const std::vector<Row> rows = {
        {"cup, 0-based in, 1-based out", cup, {5, 7}, "\x1b[6;8H"},
        {"padding removed", cup + "$<5>", {0, 0}, "\x1b[1;1H"},
        {"hpa, 0-based in, 1-based out", "\x1b[%i%p1%dG", {9, 0}, "\x1b[10G"},
        {"cuf, a count", "\x1b[%p1%dC", {3, 0}, "\x1b[3C"},
        {"setaf low", setaf, {3}, "\x1b[33m"},
        {"setaf bright", setaf, {12}, "\x1b[94m"},
        {"setaf 256", setaf, {200}, "\x1b[38;5;200m"},
        {"setab low", setab, {1}, "\x1b[41m"},
        {"setab bright", setab, {9}, "\x1b[101m"},
        {"setab 256", setab, {130}, "\x1b[48;5;130m"},
        {"characters with an offset", "\x1b=%p1%' '%+%c%p2%' '%+%c", {2, 3}, "\x1b=\"#"},
        {"zero-padded width", "\x1b[%p1%02d;%p2%03dH", {5, 7}, "\x1b[05;007H"},
        {"left-aligned width", "%p1%:-3d|", {5}, "5  |"},
        {"hexadecimal", "%p1%x,%p1%X", {255}, "ff,FF"},
        {"constant and product", "%p1%{10}%*%d", {4}, "40"},
        {"division by zero", "%p1%{0}%/%d", {4}, "0"},
        {"variables", "%p1%Pa%ga%ga%+%d", {21}, "42"},
        {"else-if chain: first", "%?%p1%{1}%=%tone%e%p1%{2}%=%ttwo%eother%;", {1}, "one"},
        {"else-if chain: second", "%?%p1%{1}%=%tone%e%p1%{2}%=%ttwo%eother%;", {2}, "two"},
        {"else-if chain: last", "%?%p1%{1}%=%tone%e%p1%{2}%=%ttwo%eother%;", {3}, "other"},
        {"nested, both true", "%?%p1%t%?%p2%tA%eB%;%eC%;", {1, 1}, "A"},
        {"nested, inner false", "%?%p1%t%?%p2%tA%eB%;%eC%;", {1, 0}, "B"},
        {"nested, outer false", "%?%p1%t%?%p2%tA%eB%;%eC%;", {0, 1}, "C"},
        {"logic and negation", "%p1%p2%A%d%p1%!%d%p2%~%d", {1, 0}, "00-1"},
        {"percent sign", "100%%", {}, "100%"},
        {"cut off at the end", "ab%", {}, "ab"},
    };
    for (const Row& row : rows) {
        const int first = row.parameters.size() > 0 ? row.parameters[0] : 0;
        const int second = row.parameters.size() > 1 ? row.parameters[1] : 0;
        // Padding is taken out after the parameters are filled in, so "$<5>" must pass through
        // tiparm unchanged.
        EXPECT_EQ(withoutPadding(terminfoParameters(row.format, first, second)), row.expected)
            << row.name;
    }
}

}  // namespace
}  // namespace platform
