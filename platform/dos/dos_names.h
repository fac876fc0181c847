// DOS name rules that the file services share: valid names and their 8.3
// form, the aliases that host names without an 8.3 form get, and DOS wildcard
// matching. Pure functions.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Whether `name` can name one file in a DOS folder: 1 to 12 bytes, a non-empty
// base, at most one dot, no separators (\ / :), wildcards, blanks, control
// characters (below 20h, 7Fh) or the characters " + , ; < = > [ ] |, and not
// . or ..
bool isValidDosFileName(std::string_view name);

// The 8.3 form DOS gives a valid name: base cut to 8, extension to 3 characters.
std::string dosShortForm(std::string_view name);
// Whether dosShortForm(name) is `name` itself, found without making it.
bool isShortForm(std::string_view name);

// The DOS name of every host name of one folder, given in byte order: valid
// 8.3 names (in upper case) keep their name, the first in byte order winning
// among names that differ only in case; every other name gets an alias
// BASE~N.EXT with the smallest N not taken in the folder.
std::vector<std::string> assignDosNames(const std::vector<std::string>& sortedHostNames);

// The same rule for a folder held elsewhere: `hostName(i)` is the i-th of
// `count` host names in byte order, `taken(dos)` whether a DOS name is handed
// out already, and `give(i, dos)` hands one out (taken from then on). Valid
// names are given first, then the aliases in the order of their host names.
using HostNameAt = std::function<std::string_view(std::size_t)>;
using DosNameTaken = std::function<bool(std::string_view)>;
using DosNameGiven = std::function<void(std::size_t, std::string)>;
void assignDosNames(std::size_t count, const HostNameAt& hostName, const DosNameTaken& taken,
                    const DosNameGiven& give);

// The 11-byte directory form of an 8.3 name: base padded to 8, extension to 3.
std::string fcbForm(std::string_view dosName);

// The 11-byte form of a search pattern, upper case: "*" fills the rest of its
// part with "?", characters after it in that part are ignored.
std::string fcbPattern(std::string_view pattern);

// Whether an upper-case 8.3 name matches a pattern made by fcbPattern.
bool matchesFcbPattern(std::string_view pattern, std::string_view dosName);

// A typed name part as DOS takes it: without the trailing blanks of its base
// and of its extension ("ziel " is "ziel", "a .txt " is "a.txt"); "." and
// ".." stay. A name of blanks only is "".
std::string withoutTrailingBlanks(std::string_view name);

}  // namespace platform
