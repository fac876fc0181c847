// DOS name rules: valid names, 8.3 cuts, aliases for host names and wildcards.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "platform/dos/dos_files.h"
#include "platform/dos/dos_names.h"

namespace platform {
namespace {

TEST(DosNames, ValidFileNames) {
    const struct {
        std::string_view name;
        bool valid;
    } cases[] = {
        {"A", true},
        {"VELINS.VPK", true},
        {"readme.txt", true},
        {"ABCDEFGHIJKL", true},  // cut to 8 when used
        {"abc.", true},
        {"\x84rger.txt", true},  // 80h-FFh are fine
        {"~1!#$%&'()-@", true},
        {"", false},
        {".", false},
        {"..", false},
        {".txt", false},
        {"a.b.c", false},
        {"ABCDEFGHIJKLM", false},
        {"a\\b", false},
        {"a/b", false},
        {"c:x", false},
        {"a*.txt", false},
        {"a?.txt", false},
        {"a b", false},
        {"a\"b", false},
        {"a+b", false},
        {"a,b", false},
        {"a;b", false},
        {"a<b", false},
        {"a=b", false},
        {"a>b", false},
        {"a[b", false},
        {"a]b", false},
        {"a|b", false},
        {std::string_view("ab\x00", 3), false},  // a 0x00 does not end the name
        {std::string_view("\x00\x00\x00", 3), false},
        {"a\x1F", false},
        {"a\x7F", false},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(isValidDosFileName(row.name), row.valid) << "name '" << row.name << "'";
    }
}

TEST(DosNames, ShortForm) {
    const struct {
        std::string_view name;
        std::string_view shortForm;
    } cases[] = {
        {"readme.txt", "readme.txt"},
        {"ABCDEFGHIJ.TEXT", "ABCDEFGH.TEX"},
        {"abcdefghijkl", "abcdefgh"},
        {"abc.", "abc"},
        {"A.B", "A.B"},
        {"..", ".."},
        {".", "."},
        {"", ""},
        {"ABCDEFGH.TXT", "ABCDEFGH.TXT"},
        {"ABCDEFGHI", "ABCDEFGH"},
        {"ABCDEFGHI.T", "ABCDEFGH.T"},
        {"A.TEXT", "A.TEX"},
        {"A.B.C", "A.B.C"},
        {"A.BC.D", "A.BC."},
        {".PROFILE", ".PRO"},
        {"A..", "A.."},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(dosShortForm(row.name), row.shortForm) << "name '" << row.name << "'";
        // The test that needs no string tells the same.
        EXPECT_EQ(isShortForm(row.name), row.shortForm == row.name) << "name '" << row.name << "'";
    }
}

TEST(DosNames, AliasesForHostNames) {
    // Host names in byte order, and the DOS name each gets.
    const std::vector<std::string> host = {
        "DEMO.VPK",             // valid, keeps its name
        "Demo.vpk",             // same name in another case: alias
        "README.TXT",           //
        "demo.vpk",             // second case variant: next alias
        "demonstration.vpk",    // too long
        "my file.txt",          // blank
        "a.b.c",                // several dots: last extension
        "k\xC3\xA4se.txt",      // ä is CP437: valid as it is
        "caf\xE2\x82\xAC.txt",  // euro sign: not CP437
        "bad\xFF.txt",          // not UTF-8
        "README~1.TXT",         // a real name wins over an alias
        "readme.txt",           //
    };
    std::vector<std::string> sorted = host;
    std::sort(sorted.begin(), sorted.end());
    const std::vector<std::string> names = assignDosNames(sorted);
    std::map<std::string, std::string> byHost;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        byHost[sorted[i]] = names[i];
    }
    EXPECT_EQ(byHost["DEMO.VPK"], "DEMO.VPK");
    EXPECT_EQ(byHost["Demo.vpk"], "DEMO~1.VPK");
    EXPECT_EQ(byHost["demo.vpk"], "DEMO~2.VPK");
    EXPECT_EQ(byHost["demonstration.vpk"], "DEMONS~1.VPK");
    EXPECT_EQ(byHost["my file.txt"], "MYFILE~1.TXT");
    EXPECT_EQ(byHost["a.b.c"], "AB~1.C");
    EXPECT_EQ(byHost["k\xC3\xA4se.txt"], "K\x8ESE.TXT");
    EXPECT_EQ(byHost["caf\xE2\x82\xAC.txt"], "CAF~1.TXT");
    EXPECT_EQ(byHost["bad\xFF.txt"], "BAD~1.TXT");
    EXPECT_EQ(byHost["README~1.TXT"], "README~1.TXT");
    EXPECT_EQ(byHost["readme.txt"], "README~2.TXT");
    EXPECT_EQ(byHost["README.TXT"], "README.TXT");
    // Same input, same names: aliases are stable from run to run.
    EXPECT_EQ(assignDosNames(sorted), names);
}

TEST(DosNames, AliasNumbersPastNineShortenTheBase) {
    std::vector<std::string> host;
    for (int i = 0; i < 10; ++i) {
        host.push_back("longname" + std::to_string(i) + ".dat");
    }
    std::sort(host.begin(), host.end());
    const std::vector<std::string> names = assignDosNames(host);
    EXPECT_EQ(names[0], "LONGNA~1.DAT");
    EXPECT_EQ(names[8], "LONGNA~9.DAT");
    EXPECT_EQ(names[9], "LONGN~10.DAT");
}

TEST(DosNames, WildcardMatching) {
    const struct {
        std::string_view pattern;
        std::string_view name;
        bool matches;
    } cases[] = {
        {"*.vpk", "VELINS.VPK", true},
        {"*.VPK", "X.VPK", true},
        {"*.vpk", "VELINS.VP", false},
        {"*.vpk", "VPK", false},
        {"*.*", "README", true},
        {"*.*", "A.B", true},
        {"*", "README", true},
        {"*", "README.TXT", false},
        {"?.vpk", "A.VPK", true},
        {"?.vpk", "AB.VPK", false},
        {"DE*X.VPK", "DEMO.VPK", true},  // characters after * are ignored
        {"velins.vpk", "VELINS.VPK", true},
        {"A???.*", "AB.C", true},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(matchesFcbPattern(fcbPattern(row.pattern), row.name), row.matches)
            << row.pattern << " against " << row.name;
    }
}

}  // namespace
}  // namespace platform
