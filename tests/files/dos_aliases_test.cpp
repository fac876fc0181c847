// The DOS names a folder's host names get, compared with the first form of
// the alias rule (kept here as the reference): the names of existing
// installations and answer files depend on them staying exactly as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/dos/cp437.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/dos_names.h"

namespace platform {
namespace {

// --- the reference: the rule as first written, one try per alias number ---

bool referenceAliasCharacter(std::uint8_t code) {
    // Blanks, control codes and DEL are left out of an alias, as are the signs listed below. Codes
    // from 80h up pass, so accented letters stay in the alias.
    if (code <= 0x20 || code == 0x7F) {
        return false;
    }
    switch (code) {
        case '.':
        case '"':
        case '*':
        case '+':
        case ',':
        case '/':
        case ':':
        case ';':
        case '<':
        case '=':
        case '>':
        case '?':
        case '[':
        case '\\':
        case ']':
        case '|':
            return false;
        default:
            return true;
    }
}

// The limit counts the characters kept, not those read: "read me now" with a maximum of 6 gives
// "README", since the blank is skipped before anything is counted.
std::string referenceAliasPart(std::string_view text, std::size_t maximum) {
    std::string out;
    for (const char byte : text) {
        if (out.size() == maximum) {
            break;
        }
        const auto code = static_cast<std::uint8_t>(byte);
        if (referenceAliasCharacter(code)) {
            out.push_back(static_cast<char>(dosUpper(code)));
        }
    }
    return out;
}

// Builds the alias from up to six characters of the base and three of the extension, then takes
// the first number whose result is not in `taken`. Characters outside CP437 simply drop out. The
// caller has to add the result to `taken`, or the next similar name would get the same alias.
std::string referenceAlias(const std::string& hostName,
                           const std::unordered_set<std::string>& taken) {
    const std::string cp437 = utf8ToCp437(hostName);
    const std::size_t dot = cp437.rfind('.');
    std::string_view base = cp437;
    std::string_view extension;
    // The last dot splits the name, but a dot in first place starts no extension: ".profile" is
    // all base and becomes "PROFIL~1", while "archive.tar.gz" has the extension "GZ".
    if (dot != std::string::npos && dot > 0) {
        base = std::string_view(cp437).substr(0, dot);
        extension = std::string_view(cp437).substr(dot + 1);
    }
    const std::string base6 = referenceAliasPart(base, 6);
    const std::string extension3 = referenceAliasPart(extension, 3);
    for (unsigned number = 1;; ++number) {
        const std::string tail = "~" + std::to_string(number);
        // The stem gives way as the number grows, so that stem and tail stay within eight
        // characters: "VERYLO~1", then "VERYL~10", then "VERY~100". A shorter base is used whole,
        // and a base with no usable character leaves just the tail, "~1".
        std::string alias = base6.substr(0, std::min(base6.size(), 8 - tail.size())) + tail;
        if (!extension3.empty()) {
            alias += "." + extension3;
        }
        if (taken.count(alias) == 0) {
            return alias;
        }
    }
}

// Works in two passes. Names that are already good DOS names claim themselves first, and aliases
// are dealt out afterwards, so an alias cannot take the name of a real file that comes later in
// the list. Order decides who gets which number, which is why the input must be sorted.
std::vector<std::string> referenceDosNames(const std::vector<std::string>& sortedHostNames) {
    std::vector<std::string> names(sortedHostNames.size());
    std::vector<std::size_t> needAlias;
    std::unordered_set<std::string> taken;
    for (std::size_t i = 0; i < sortedHostNames.size(); ++i) {
        bool complete = false;
        const std::string cp437 = utf8ToCp437(sortedHostNames[i], &complete);
        // A name is kept only if nothing was lost in the conversion and the cut to 8.3 leaves it
        // as it is. Of names that differ only in case the first in byte order wins: "DEMO.VPK"
        // keeps its name and "Demo.vpk" goes on to an alias, because insert reports the upper-case
        // form as already there.
        if (complete && isValidDosFileName(cp437) && dosShortForm(cp437) == cp437) {
            std::string upper = dosUpper(cp437);
            if (taken.insert(upper).second) {
                names[i] = std::move(upper);
                continue;
            }
        }
        needAlias.push_back(i);
    }
    for (const std::size_t i : needAlias) {
        names[i] = referenceAlias(sortedHostNames[i], taken);
        // Entered at once, so that the next name with the same stem moves on to a higher number.
        taken.insert(names[i]);
    }
    return names;
}

// --- the comparison ---

// The names of one folder: distinct, in byte order.
std::vector<std::string> folderOf(const std::vector<std::string>& names) {
    // The set removes doubles, which a real folder cannot hold, and sorts by unsigned byte value,
    // so UTF-8 names come after the ASCII ones.
    const std::set<std::string> distinct(names.begin(), names.end());
    return {distinct.begin(), distinct.end()};
}

// "" when both rules give every name the same DOS name, else the first differences.
std::string differences(const std::vector<std::string>& folder) {
    const std::vector<std::string> expected = referenceDosNames(folder);
    const std::vector<std::string> actual = assignDosNames(folder);
    // Checked first because the loop below indexes both lists by the position in the folder.
    if (actual.size() != expected.size()) {
        return "gave " + std::to_string(actual.size()) + " names for " +
               std::to_string(expected.size());
    }
    std::string report;
    int shown = 0;
    // Five differences are enough to see a pattern; one shift in the numbering could otherwise
    // report thousands of names.
    for (std::size_t i = 0; i < folder.size() && shown < 5; ++i) {
        if (actual[i] != expected[i]) {
            report += "'" + folder[i] + "' got '" + actual[i] + "', was '" + expected[i] + "'; ";
            ++shown;
        }
    }
    return report;
}

// `count` names "PREFIXnnn.EXT" with the numbers from `first`, zero-padded to `width`.
std::vector<std::string> numbered(const std::string& prefix, int first, int count,
                                  const std::string& extension, int width = 4) {
    std::vector<std::string> names;
    for (int i = first; i < first + count; ++i) {
        std::string number = std::to_string(i);
        // A number wider than `width` keeps all its digits: the difference turns negative and max
        // makes it 0 before the cast, which would otherwise give a huge count. With width 4, 7
        // becomes "0007" and 12345 stays as it is.
        number.insert(0, static_cast<std::size_t>(std::max(0, width - int(number.size()))), '0');
        names.push_back(prefix + number + extension);
    }
    return names;
}

std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// Each folder aims at one place where a faster rule could drift from the reference. "abcdeXlong"
// and "abcdeYlong" have separate stems up to ~9 but share "ABCDE" from ~10 on, so their numbers
// start to compete. Real names such as "VERYL~10.DAT" lie on numbers the search must then step
// over.
TEST(DosAliases, TrickyFoldersKeepTheirNames) {
    const struct {
        const char* what;
        std::vector<std::string> names;
    } folders[] = {
        {"case variants", {"DEMO.VPK", "Demo.vpk", "demo.VPK", "demo.vpk", "dEMO.vpk", "DeMo.VpK"}},
        {"case variants of a long name",
         {"LongName.txt", "longname.txt", "LONGNAME.TXT2", "LongName.TXT"}},
        {"valid names that look like aliases",
         {"ABCDEF~1.VPK", "abcdefghij.vpk", "ABCDEF~3.VPK", "abcdefxyz.vpk", "abcdefqqq.vpk",
          "abcdefzzz.vpk", "ABCDE~10.VPK", "abcdef~2.vpk"}},
        {"aliases past 9 and 99", numbered("verylongpacketname", 1, 120, ".vpk")},
        {"past 999", numbered("verylongpacketname", 1, 1200, ".vpk")},
        {"past 99 with real names in the way",
         joined({numbered("verylongname", 0, 130, ".dat", 3),
                 {"VERYL~10.DAT", "VERYL~11.DAT", "VERY~100.DAT", "VERY~101.DAT", "VERYLO~5.DAT",
                  "veryl~12.dat"}})},
        {"bases that share five characters",
         joined({numbered("abcdeXlong", 0, 40, ".txt", 2), numbered("abcdeYlong", 0, 40, ".txt", 2),
                 numbered("abcdelong", 0, 40, ".txt", 2), numbered("abcd-long", 0, 40, ".txt", 2),
                 numbered("ABCDE.longext", 0, 1, "", 1)})},
        {"short bases and short alias stems",
         joined({numbered("ab cd", 0, 30, ".txt", 2),
                 numbered("a b", 0, 15, "", 2),
                 {"+++.txt", "++.txt", "[].dat", "x y.z", "~.txt", "~~~~~~~~~.txt", "a~b~c.d~e"}})},
        {"extensions longer than 3 and none",
         {"readme.text", "readme.textfile", "README.TEX", "readme.tex", "index.html", "index.htm",
          "INDEX.HTML", "longfilenamewithoutext", "LONGFILENAMEWITHOUTEXT", "longfile",
          "longfilename", "noext"}},
        {"dots",
         {".profile", "..hidden", "...", "a..b", "trailing.", "trailing..",
          "many.dots.in.name.tar.gz", "x.y.z", ".vpk", "a.b.c", "A.B", "a.b", "name.", ".name.ext",
          "archive.tar.gz", "archive.tar.bz2"}},
        {"CP437 and UTF-8",
         {"M\xC3\xBCller.txt", "m\xC3\xBCller.txt", "M\xC3\x9CLLER.TXT", "k\xC3\xA4se.txt",
          "K\xC3\x84SE.TXT", "\xC3\xA4\xC3\xB6\xC3\xBC long name.doc", "caf\xE2\x82\xAC.txt",
          "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.txt", "\xE6\x97\xA5\xE6\x9C\xAC.txt", "bad\xFF.txt",
          "bad\xFE.txt", "\xFF\xFE.bin", "\xC3.txt",
          "stra\xC3\x9F"
          "e.txt",
          "\xCE\xB1\xCE\xB2.txt", "\xE2\x96\x88\xE2\x96\x88.bin",
          "ma\xC3\xB1"
          "ana.dat"}},
        {"control characters and blanks",
         {"tab\there.txt", "new\nline.txt", " lead.txt", "trail .txt", "del\x7F.txt", "a\x01.txt"}},
    };
    for (const auto& folder : folders) {
        EXPECT_EQ(differences(folderOf(folder.names)), "") << folder.what;
    }
}

// Random folders from tricky pieces: prefixes that collide, names that are
// already aliases, odd extensions, letter case changed at random.
TEST(DosAliases, GeneratedFoldersKeepTheirNames) {
    const std::vector<std::string> prefixes = {"verylongpacketname",
                                               "verylongpacket",
                                               "verylo",
                                               "VERYLO~",
                                               "veryl~1",
                                               "abcdef",
                                               "ABCDEF~",
                                               "abcde",
                                               "a",
                                               "ab cd",
                                               "read me",
                                               "m\xC3\xBCller",
                                               "\xC3\xA4\xC3\xB6",
                                               "caf\xE2\x82\xAC",
                                               "x.y",
                                               ".",
                                               "+",
                                               "setup",
                                               "SETUP~",
                                               "data.file"};
    const std::vector<std::string> extensions = {
        ".vpk", ".VPK", ".text", "", ".", ".tar.gz", ".\xC3\xBC", ".d", ".exe", ".~1", ".vpk2"};
    // The fixed seed makes a failure repeatable with the same standard library; the distribution's
    // results may differ between libraries.
    std::mt19937 random(20240501);
    const auto pick = [&](std::size_t size) {
        // `size` must be at least 1, as 0 - 1 would wrap to the largest value.
        return std::uniform_int_distribution<std::size_t>(0, size - 1)(random);
    };
    std::size_t total = 0;
    for (const std::size_t size : {30, 100, 300, 1000, 3000}) {
        for (int round = 0; round < 3; ++round) {
            std::vector<std::string> names;
            for (std::size_t i = 0; i < size; ++i) {
                std::string name = prefixes[pick(prefixes.size())];
                // Three names in four get a number. Small folders draw it from only 20 values, so
                // that equal stems and names differing only in case turn up there too.
                if (pick(4) != 0) {
                    name += std::to_string(pick(size < 100 ? 20 : size));
                }
                name += extensions[pick(extensions.size())];
                for (char& c : name) {
                    if (c >= 'a' && c <= 'z' && pick(8) == 0) {
                        // Only ASCII letters are touched, which leaves the bytes of UTF-8
                        // sequences whole. 'd' is 100, and 100 - 97 + 65 gives 68, 'D'.
                        c = static_cast<char>(c - 'a' + 'A');
                    }
                }
                names.push_back(name);
            }
            const std::vector<std::string> folder = folderOf(names);
            total += folder.size();
            EXPECT_EQ(differences(folder), "") << size << " names, round " << round;
        }
    }
    // Doubles are merged by folderOf, so this makes sure enough is left to compare: 3 rounds of
    // 4430 draws are 13290 names, of which more than 8000 must remain.
    EXPECT_GT(total, 8000u);
}

}  // namespace
}  // namespace platform
