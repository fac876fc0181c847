// Code page 437: the table of its 256 codes in Unicode, conversions between
// CP437 and UTF-8, host text shown without control bytes, and DOS upper case.
#include "platform/dos/cp437.h"

#include <algorithm>
#include <array>
#include <unordered_map>

namespace platform {

namespace {

// Unicode of every CP437 code, as the screen shows it.
constexpr std::array<char32_t, 256> cp437Table = {
    // 00h-0Fh: 00h is shown blank, the rest are the screen glyphs
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  //
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  //
    // 10h-1Fh
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  //
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  //
    // 20h-7Fh: ASCII, 7Fh the house glyph
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  //
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  //
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  //
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  //
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  //
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  //
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  //
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  //
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  //
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  //
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  //
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  //
    // 80h-9Fh: accented letters and currency
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  //
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  //
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  //
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  //
    // A0h-AFh
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  //
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  //
    // B0h-DFh: shades, box drawing and blocks
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  //
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  //
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  //
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  //
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  //
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  //
    // E0h-FFh: Greek letters and mathematical signs
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  //
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  //
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  //
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  //
};

// The inverse of the table, built once.
const std::unordered_map<char32_t, std::uint8_t>& reverseTable() {
    // A function-local static is filled on the first call and reused by later ones; the reference
    // handed out stays valid until the program ends.
    static const std::unordered_map<char32_t, std::uint8_t> table = [] {
        std::unordered_map<char32_t, std::uint8_t> result;
        // 00h stands for U+0020 on screen, but U+0020 is the blank 20h.
        for (int code = 1; code < 256; ++code) {
            // emplace keeps the first entry made for a key, so a loop starting at 0 would tie
            // U+0020 to 00h and drop the later 20h.
            result.emplace(cp437Table[static_cast<std::size_t>(code)],
                           static_cast<std::uint8_t>(code));
        }
        return result;
    }();
    return table;
}

// Decodes one UTF-8 sequence at `pos`; returns false (and skips one byte) for
// a byte that does not start a valid, shortest-form sequence.
bool decodeUtf8(std::string_view s, std::size_t& pos, char32_t& c) {
    // The caller ensures pos < s.size(). The cast matters where char is signed: a byte such as C3h
    // would otherwise be negative and pass the test for ASCII.
    const auto lead = static_cast<std::uint8_t>(s[pos]);
    int length = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        c = lead;
        ++pos;
        return true;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        c = lead & 0x1Fu;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        c = lead & 0x0Fu;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        c = lead & 0x07u;
        minimum = 0x10000;
    } else {
        ++pos;
        return false;
    }
    // A sequence cut short by the end of the text loses its lead byte only; the bytes after it are
    // then judged one by one on the next calls.
    if (pos + static_cast<std::size_t>(length) > s.size()) {
        ++pos;
        return false;
    }
    for (int i = 1; i < length; ++i) {
        const auto next = static_cast<std::uint8_t>(s[pos + static_cast<std::size_t>(i)]);
        if ((next & 0xC0) != 0x80) {
            // Skipping just the lead lets the byte that broke the sequence be decoded in its own
            // right: C3h 41h fails once and then gives "A".
            ++pos;
            return false;
        }
        // Each continuation byte adds six bits: C3h A4h starts with 3, then (3 << 6) | 24h = E4h,
        // which is U+00E4.
        c = (c << 6) | (next & 0x3Fu);
    }
    // Refuses overlong forms (C0h AFh gives 2Fh, below the minimum of 80h), values past the end of
    // Unicode and surrogate halves. On this path c already holds the rejected value, so callers
    // must not use it after false.
    if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        ++pos;
        return false;
    }
    pos += static_cast<std::size_t>(length);
    return true;
}

}  // namespace

// The value is not checked here: the caller must pass a valid Unicode character, since a surrogate
// or a value above 10FFFFh would come out as malformed UTF-8.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        // Splits the value into 4, 6 and 6 bits: U+2588 becomes E2h 96h 88h.
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Gives the screen glyph for control codes too: 0Dh becomes U+266A, not a carriage return. An
// 8-bit code cannot run past the 256 entries.
char32_t cp437ToUnicode(std::uint8_t code) {
    return cp437Table[code];
}

std::optional<std::uint8_t> unicodeToCp437(char32_t character) {
    // Control characters are no keys of the reverse table, so they must be let through as their
    // own codes before the lookup. Both U+000D and the glyph U+266A therefore give 0Dh.
    if (character < 0x20 || character == 0x7F) {
        return static_cast<std::uint8_t>(character);
    }
    const auto& table = reverseTable();
    const auto found = table.find(character);
    if (found == table.end()) {
        return std::nullopt;
    }
    return found->second;
}

// Line ends are turned into glyphs as well, so the result is one line of visible characters;
// cp437NameToUtf8 is the variant that keeps control codes.
std::string cp437ToUtf8(std::string_view cp437) {
    std::string out;
    out.reserve(cp437.size());
    for (const char byte : cp437) {
        appendUtf8(out, cp437Table[static_cast<std::uint8_t>(byte)]);
    }
    return out;
}

std::string cp437NameToUtf8(std::string_view cp437) {
    // Codes below 80h stand for themselves: an ASCII name is its own UTF-8.
    if (std::all_of(cp437.begin(), cp437.end(),
                    [](char byte) { return static_cast<std::uint8_t>(byte) < 0x80; })) {
        return std::string(cp437);
    }
    std::string out;
    out.reserve(cp437.size());
    for (const char byte : cp437) {
        const auto code = static_cast<std::uint8_t>(byte);
        // Keeping these codes as they are makes the conversion reversible: utf8ToCp437 gives back
        // the same bytes, including 00h, which the table would turn into a blank.
        if (code < 0x20 || code == 0x7F) {
            out.push_back(byte);
        } else {
            appendUtf8(out, cp437Table[code]);
        }
    }
    return out;
}

namespace {

// Whether a decoded character is a control: C0, DEL or C1.
bool isControl(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

}  // namespace

std::string shownText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        char32_t c = 0;
        if (decodeUtf8(text, pos, c) && !isControl(c)) {
            // Copies the original bytes, so valid text without control characters comes out
            // unchanged.
            out.append(text.substr(start, pos - start));
            continue;
        }
        // A control character or a stray byte: each of its bytes as a glyph.
        for (const char byte : text.substr(start, pos - start)) {
            // U+009B, stored as C2h 9Bh, is shown as the two glyphs U+252C and U+00A2. decodeUtf8
            // moves pos by at least one byte even on failure, so this range is not empty and the
            // outer loop ends.
            appendUtf8(out, cp437Table[static_cast<std::uint8_t>(byte)]);
        }
    }
    return out;
}

bool holdsControlCharacter(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Has to be read before decodeUtf8 moves pos, because the test below needs the byte when
        // decoding fails.
        const auto lead = static_cast<std::uint8_t>(text[pos]);
        char32_t c = 0;
        // A stray byte counts only in the range 80h-9Fh, the C1 controls of 8-bit character sets:
        // a lone 9Bh gives true, a lone C3h does not.
        if (decodeUtf8(text, pos, c) ? isControl(c) : (lead >= 0x80 && lead <= 0x9F)) {
            return true;
        }
    }
    return false;
}

// Whatever has no CP437 code is left out without a substitute, and complete, which may be null,
// reports it: "ä€" gives the single byte 84h and false. Empty text gives an empty result and true.
std::string utf8ToCp437(std::string_view utf8, bool* complete) {
    std::string out;
    out.reserve(utf8.size());
    bool all = true;
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        char32_t c = 0;
        if (!decodeUtf8(utf8, pos, c)) {
            all = false;
            continue;
        }
        const auto code = unicodeToCp437(c);
        if (!code) {
            all = false;
            continue;
        }
        out.push_back(static_cast<char>(*code));
    }
    if (complete != nullptr) {
        *complete = all;
    }
    return out;
}

std::uint8_t dosUpper(std::uint8_t code) {
    if (code >= 'a' && code <= 'z') {
        return static_cast<std::uint8_t>(code - 'a' + 'A');
    }
    // Accented letters whose capital is not in CP437 keep their code: 85h (à) stays 85h.
    switch (code) {
        case 0x81:
            return 0x9A;  // ü -> Ü
        case 0x82:
            return 0x90;  // é -> É
        case 0x84:
            return 0x8E;  // ä -> Ä
        case 0x86:
            return 0x8F;  // å -> Å
        case 0x87:
            return 0x80;  // ç -> Ç
        case 0x91:
            return 0x92;  // æ -> Æ
        case 0x94:
            return 0x99;  // ö -> Ö
        case 0xA4:
            return 0xA5;  // ñ -> Ñ
        default:
            return code;
    }
}

// The text must be CP437, not UTF-8: the UTF-8 bytes C3h A4h (ä) would become C3h A5h (å). The
// length does not change.
std::string dosUpper(std::string_view cp437) {
    std::string out(cp437);
    for (char& byte : out) {
        byte = static_cast<char>(dosUpper(static_cast<std::uint8_t>(byte)));
    }
    return out;
}

// Bytes from 80h up are untouched, so UTF-8 sequences and CP437 accented letters both survive; the
// result does not depend on the locale.
std::string asciiLower(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return result;
}

}  // namespace platform
