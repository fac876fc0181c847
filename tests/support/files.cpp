// Host files for tests: whole files and what a folder holds.
#include "tests/support/files.h"

#include <fstream>
#include <iterator>
#include <system_error>

namespace testsupport {
namespace fs = std::filesystem;

std::optional<std::string> tryReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    // Stream buffer iterators take the bytes as they are, white space included.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string readFile(const fs::path& file) {
    // A missing file and an empty one look alike here; tryReadFile tells them apart.
    return tryReadFile(file).value_or("");
}

Bytes readBytes(const fs::path& file) {
    const std::string bytes = readFile(file);
    return Bytes(bytes.begin(), bytes.end());
}

bool writeFile(const fs::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing writes out what is still buffered, so a full disk may show only now; the check has
    // to come after it. A file that could not be opened has set the fail state already.
    out.close();
    return !out.fail();
}

bool writeFile(const fs::path& file, const Bytes& bytes) {
    return writeFile(file,
                     std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code error;
    // The error code keeps a missing folder from throwing: the loop then ends at once and the set
    // stays empty. An error on the way ends it with the names found so far.
    for (auto it = fs::directory_iterator(folder, error); !error && it != fs::directory_iterator();
         it.increment(error)) {
        names.insert(it->path().filename().string());
    }
    return names;
}

std::set<std::string> treeOf(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        names.insert(fs::relative(entry.path(), folder).string());
    }
    return names;
}

Listing listing(const fs::path& folder) {
    Listing result;
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        const std::string name = fs::relative(item.path(), folder).string();
        // A link to a folder counts as a folder, since is_directory follows links. An empty file
        // gives "", which differs from one that cannot be opened.
        result[name] = item.is_directory() ? std::string("<dir>")
                                           : tryReadFile(item.path()).value_or("<unreadable>");
    }
    return result;
}

}  // namespace testsupport
