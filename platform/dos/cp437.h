// Code page 437: the character set of the text screen and of DOS file names,
// and its glyphs for the control bytes of any text shown to the host.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The Unicode character shown for each of the 256 CP437 codes. 0x00 is shown
// as a blank; 0x01-0x1F and 0x7F are the usual screen glyphs (0x18 is U+2191).
char32_t cp437ToUnicode(std::uint8_t code);

// The CP437 code of a Unicode character, or nothing when CP437 lacks it.
// Control characters U+0000-U+001F and U+007F map to themselves.
std::optional<std::uint8_t> unicodeToCp437(char32_t character);

// Appends the UTF-8 encoding of one Unicode character.
void appendUtf8(std::string& out, char32_t character);

// The UTF-8 form of a CP437 byte string (as on screen: 0x00 becomes a blank).
std::string cp437ToUtf8(std::string_view cp437);

// The UTF-8 form of a CP437 file name: like cp437ToUtf8 except that codes
// below 0x20 and 0x7F are kept as the same single bytes.
std::string cp437NameToUtf8(std::string_view cp437);

// Text of the host (UTF-8, or any bytes) as it may reach a terminal or a log:
// printable UTF-8 characters are kept; every control character (below 20h,
// 7Fh, the C1 controls U+0080-U+009F) and every byte outside a valid UTF-8
// character is shown as the glyph of its byte in CP437, in UTF-8. No byte a
// terminal takes as a control (ESC, BEL, a line end, a raw 9Bh) passes raw.
// CP437 text is shown with cp437ToUtf8, whose output this leaves as it is.
std::string shownText(std::string_view text);

// Whether `text` holds a control character as shownText sees one: a byte
// below 20h, 7Fh, a C1 control in UTF-8, or a byte 80h-9Fh outside a valid
// UTF-8 character.
bool holdsControlCharacter(std::string_view text);

// The CP437 form of a UTF-8 string. Characters CP437 lacks, and bytes that are
// not valid UTF-8, are dropped; `complete` (when given) says whether none was.
std::string utf8ToCp437(std::string_view utf8, bool* complete = nullptr);

// The string with A-Z turned into a-z and every other byte kept (for
// case-insensitive keywords in scripts and answer files).
std::string asciiLower(std::string_view text);

// DOS upper case of one CP437 byte: a-z and the accented lower-case letters
// that have an upper-case form in CP437 (ä to Ä, ö to Ö ...).
std::uint8_t dosUpper(std::uint8_t code);

// DOS upper case of a whole CP437 string.
std::string dosUpper(std::string_view cp437);

}  // namespace platform
