// Directory search: a folder's entries whose DOS names match an 8.3 pattern,
// with their attributes and sizes, sorted by DOS name.
#include "platform/dos/directory_search.h"

#include <sys/stat.h>

#include <algorithm>
#include <limits>

#include "platform/dos/dos_names.h"
#include "platform/dos/host_support.h"

namespace platform::dosfs {

// Lists the entries of one host folder that match a DOS pattern and hands them out one at a time.
// first builds the whole list in a local vector, sorts it and stores it only when something
// matched; next then walks the stored list by index. Folder changes after first are therefore not
// seen by next, and a first that fails leaves the earlier list in place until clear.
void DirectorySearch::clear() {
    matches_.clear();
    next_ = 0;
}

DosError DirectorySearch::first(FolderNameCache& names, const std::string& folder,
                                std::string_view name, std::uint8_t attributes, FoundFile& found) {
    const FolderNames* table = names.forSearch(folder);
    if (table == nullptr) {
        return DosError::pathNotFound;
    }
    const std::string wanted = fcbPattern(name);
    std::vector<FoundFile> matches;
    for (std::size_t index = 0; index < table->size(); ++index) {
        const Component entry = table->at(index);
        if (entry.host.front() == '.' || !matchesFcbPattern(wanted, entry.dos)) {
            continue;
        }
        // Sizes and kinds change without the folder changing: asked afresh.
        const std::string hostPath = joinHost(folder, entry.host);
        struct stat info {};
        // stat follows links: a link to a file is listed as that file, and a dangling link fails
        // here and is left out.
        if (stat(hostPath.c_str(), &info) != 0) {
            continue;
        }
        FoundFile match;
        match.name = entry.dos;
        if (S_ISDIR(info.st_mode)) {
            // Plain files are listed whatever `attributes` asks for; the mask only decides whether
            // directories join them.
            if ((attributes & attributeDirectory) == 0) {
                continue;
            }
            match.attributes = attributeDirectory;
        } else if (S_ISREG(info.st_mode)) {
            match.attributes = attributeArchive;
            if (isReadOnly(hostPath, info)) {
                match.attributes |= attributeReadOnly;
            }
            // Capped rather than cut to 32 bits: 5368709120 bytes are reported as 4294967295,
            // where a bare cast would give 1073741824.
            match.sizeBytes = static_cast<std::uint32_t>(
                std::min<std::uint64_t>(static_cast<std::uint64_t>(info.st_size),
                                        std::numeric_limits<std::uint32_t>::max()));
        } else {
            continue;  // devices, sockets and FIFOs are no DOS files
        }
        matches.push_back(std::move(match));
    }
    std::sort(matches.begin(), matches.end(),
              [](const FoundFile& a, const FoundFile& b) { return a.name < b.name; });
    if (matches.empty()) {
        return DosError::noMoreFiles;
    }
    matches_ = std::move(matches);
    found = matches_[0];
    next_ = 1;
    return DosError::none;
}

DosError DirectorySearch::next(FoundFile& found) {
    if (next_ >= matches_.size()) {
        return DosError::noMoreFiles;
    }
    found = matches_[next_++];
    return DosError::none;
}

}  // namespace platform::dosfs
