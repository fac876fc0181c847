// Code page 437 table, UTF-8 conversions and DOS upper case.
#include <gtest/gtest.h>

#include <cstdio>

#include "platform/dos/cp437.h"

namespace platform {
namespace {

// The standard mapping of 80h-FFh, row by row.
constexpr char32_t upperHalf[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Codes 20h to 7Eh must equal ASCII, and the upper half is looked up at code - 80h: 84h reads
// upperHalf[4], which is 00E4. What lies between is sampled through the glyph list.
TEST(Cp437, TableMatchesStandardMapping) {
    for (int code = 0x20; code <= 0x7E; ++code) {
        EXPECT_EQ(cp437ToUnicode(static_cast<std::uint8_t>(code)), static_cast<char32_t>(code))
            << "code " << code;
    }
    for (int code = 0x80; code <= 0xFF; ++code) {
        EXPECT_EQ(cp437ToUnicode(static_cast<std::uint8_t>(code)), upperHalf[code - 0x80])
            << "code " << code;
    }
    // The low codes and 7Fh stand for screen glyphs here, not for control characters, and code 0
    // shows as a blank.
    const struct {
        std::uint8_t code;
        char32_t unicode;
    } glyphs[] = {{0x00, 0x0020}, {0x01, 0x263A}, {0x02, 0x263B}, {0x03, 0x2665}, {0x07, 0x2022},
                  {0x0D, 0x266A}, {0x10, 0x25BA}, {0x14, 0x00B6}, {0x15, 0x00A7}, {0x18, 0x2191},
                  {0x19, 0x2193}, {0x1A, 0x2192}, {0x1B, 0x2190}, {0x1F, 0x25BC}, {0x7F, 0x2302}};
    for (const auto& glyph : glyphs) {
        EXPECT_EQ(cp437ToUnicode(glyph.code), glyph.unicode) << "code " << int{glyph.code};
    }
}

TEST(Cp437, InverseRoundTripsAndMapsControlsToThemselves) {
    // The loop starts at 1 because code 0 does not survive the trip: it becomes U+0020, whose way
    // back is 20h.
    for (int code = 1; code < 256; ++code) {
        const auto back = unicodeToCp437(cp437ToUnicode(static_cast<std::uint8_t>(code)));
        ASSERT_TRUE(back.has_value()) << "code " << code;
        EXPECT_EQ(*back, code) << "code " << code;
    }
    // A control character is accepted as well as the glyph of the same code, so two characters can
    // lead to one byte: U+2192 and U+001A both give 1Ah.
    EXPECT_EQ(unicodeToCp437(U'\0'), 0x00);
    EXPECT_EQ(unicodeToCp437(U'\x1A'), 0x1A);
    EXPECT_EQ(unicodeToCp437(U'\x7F'), 0x7F);
    EXPECT_EQ(unicodeToCp437(U' '), 0x20);
    EXPECT_FALSE(unicodeToCp437(U'\u20AC').has_value());  // euro sign
    EXPECT_FALSE(unicodeToCp437(U'\u65E5').has_value());
}

TEST(Cp437, Utf8Conversions) {
    EXPECT_EQ(cp437ToUtf8("A\x84\xDB"), "A\xC3\xA4\xE2\x96\x88");
    // The length is passed because the text holds a zero byte, at which a plain literal would end.
    // cp437ToUtf8 turns 00h and 01h into a blank and a glyph, while cp437NameToUtf8 below leaves
    // 00h, 01h and 7Fh as they are. There five bytes become six, as 81h takes two in UTF-8.
    EXPECT_EQ(cp437ToUtf8(std::string_view("\x00\x01", 2)), " \xE2\x98\xBA");
    EXPECT_EQ(cp437NameToUtf8(std::string_view("a\x00\x01\x7F\x81", 5)),
              std::string_view("a\x00\x01\x7F\xC3\xBC", 6));

    bool complete = false;
    EXPECT_EQ(utf8ToCp437("K\xC3\xA4se \xE2\x96\x91", &complete), "K\x84se \xB0");
    EXPECT_TRUE(complete);
    // Euro sign (not in CP437), a lone continuation byte, an overlong slash.
    EXPECT_EQ(utf8ToCp437("a\xE2\x82\xAC"
                          "b\x80"
                          "c\xC0\xAF",
                          &complete),
              "abc");
    EXPECT_FALSE(complete);
    EXPECT_EQ(utf8ToCp437("\xC3", &complete), "");  // cut sequence
    EXPECT_FALSE(complete);
}

// Host text for a terminal or a log: printable UTF-8 stays, every control
// character and stray byte becomes its CP437 glyph.
TEST(Cp437, ShownTextHoldsNoControlByte) {
    const struct {
        std::string_view text;
        std::string_view shown;
        bool control;
    } cases[] = {
        {"/home/u/\u00E4 b", "/home/u/\u00E4 b", false},  // UTF-8 kept
        {"\x1B[2J\x07", "\u2190[2J\u2022", true},         // ESC, BEL
        {"a\nb\r", "a\u25D9b\u266A", true},               // line ends
        {"\x9BK", "\u00A2K", true},                       // a raw CSI byte
        {"\u009BK", "\u252C\u00A2K", true},               // CSI as U+009B in UTF-8
        {"x\x7F", "x\u2302", true},                       // DEL
        {"\xE4rger", "\u03A3rger", false},                // Latin-1: a stray byte
        {std::string_view("\0", 1), " ", true},           // NUL
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shownText(c.text), c.shown) << c.shown;
        EXPECT_EQ(holdsControlCharacter(c.text), c.control) << c.shown;
        EXPECT_EQ(shownText(c.shown), c.shown) << c.shown;  // shown text stays as it is
        EXPECT_FALSE(holdsControlCharacter(c.shown)) << c.shown;
    }
    const std::string allCodes = [] {
        std::string codes;
        for (int code = 0; code < 256; ++code) {
            codes += static_cast<char>(code);
        }
        return codes;
    }();
    EXPECT_EQ(shownText(cp437ToUtf8(allCodes)), cp437ToUtf8(allCodes));
}

TEST(Cp437, DosUpper) {
    EXPECT_EQ(dosUpper("velor.vpk"), "VELOR.VPK");
    // ä ö ü é ç å æ ñ have upper-case forms; á and ß do not.
    EXPECT_EQ(dosUpper("\x84\x94\x81\x82\x87\x86\x91\xA4"), "\x8E\x99\x9A\x90\x80\x8F\x92\xA5");
    // Bytes without an upper-case form, and signs such as { and ~, must come back unchanged, or an
    // alias like {~1 would turn into a different name.
    EXPECT_EQ(dosUpper("\xA0\xE1{~1"), "\xA0\xE1{~1");
}

}  // namespace
}  // namespace platform
