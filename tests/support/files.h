// Host files for tests: a whole file read or written at once, and what a
// folder holds.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

using Bytes = std::vector<std::uint8_t>;

// Everything `file` holds, or nothing when it cannot be opened (missing,
// a dangling link, no permission).
std::optional<std::string> tryReadFile(const std::filesystem::path& file);
// Everything `file` holds; "" when it cannot be read.
std::string readFile(const std::filesystem::path& file);
// The same as bytes; empty when it cannot be read.
Bytes readBytes(const std::filesystem::path& file);

// Makes or replaces `file` with `bytes`; false when they could not all be
// written (the folder is missing, the disk is full ...).
bool writeFile(const std::filesystem::path& file, std::string_view bytes);
bool writeFile(const std::filesystem::path& file, const Bytes& bytes);

// The names in `folder`, not below it; none when it does not exist.
std::set<std::string> namesIn(const std::filesystem::path& folder);
// Every file and folder below `folder`, as paths relative to it; throws
// std::filesystem::filesystem_error when the folder cannot be read.
std::set<std::string> treeOf(const std::filesystem::path& folder);

// Everything below `folder`, for before-and-after checks: each path relative
// to it with the file's bytes, "<dir>" for a folder and "<unreadable>" for a
// file that cannot be opened. Throws std::filesystem::filesystem_error when
// the folder cannot be read (a missing folder is no empty one).
using Listing = std::map<std::string, std::string>;
Listing listing(const std::filesystem::path& folder);

}  // namespace testsupport
