// Text helpers for tests: a text's lines (CR LF ones too), fields of a
// fixed width, bytes in hex.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// The lines of `text` without their line ends ('\n'); a last line without
// one counts too.
std::vector<std::string> linesOf(const std::string& text);
// The CR LF lines of `bytes` (vel.dat, a program list) without their line
// ends; what follows the last line end, a line cut short, goes to `rest`.
std::vector<std::string> crlfLines(const std::string& bytes, std::string& rest);
// The same with a line cut short kept as the last line, "(cut)" after it.
std::vector<std::string> crlfLines(const std::string& bytes);
// The first line of `text`, without its line end.
std::string firstLine(const std::string& text);

// `text` blank-filled, or cut, to `width` characters.
std::string padded(std::string text, std::size_t width);
// `text` padded to `width` between two `side` characters: a line of a box.
std::string framed(char side, std::string text, std::size_t width);
// Each byte of `bytes` as two upper-case hex digits and a blank.
std::string hexBytes(std::string_view bytes);

// One line of roff source as its reader sees it: font escapes dropped, the
// character escapes the manual pages use (\- \e \(aq \(dq \(mu \& \% \| \c)
// as their characters. Requests and their quotes are left as they are.
std::string roffText(std::string line);

// What a terminal could take as a control in `text` besides its line ends:
// "" when it is valid UTF-8 without C0 controls (line feeds apart), DEL or
// C1 controls, else the offset and bytes of the first such character.
std::string rawControls(std::string_view text);

// The lines of every example block (.EX to .EE) of a manual page's roff
// source, with the escapes the pages use there resolved (\-, \e, \(aq,
// \(dq, \&), each line ended by '\n': what the rendered page shows.
std::string manExampleText(const std::string& roffSource);

}  // namespace testsupport
