// Test support shared by the archive, extractor and vpk tests: whole-file
// helpers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace archive_test {

using Bytes = std::vector<std::uint8_t>;

// Replaces the earlier content, so the file holds exactly the given bytes afterwards; an empty
// vector gives an empty file. A missing parent folder is not created.
inline void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

inline Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // The stream-buffer iterators take raw characters, so whitespace and zero bytes survive; a
    // default-constructed one marks the end.
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The names in a folder (not recursive).
inline std::set<std::string> namesIn(const std::string& folder) {
    // A sorted set makes comparisons independent of the order in which the folder is listed.
    // Subfolders count as names too.
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

}  // namespace archive_test
