// Directory search (find first / find next): the matches of a pattern in one
// host folder, taken as a snapshot in DOS name order. Private to velor_dos:
// only its own .cpp files include it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos_types.h"
#include "platform/dos/folder_names.h"

namespace platform::dosfs {

class DirectorySearch {
public:
    // Forgets the last search.
    void clear();
    // Starts a search of host folder `folder` for the name pattern `name`
    // (wildcards * and ?) over the folder's DOS names from `names`; see
    // DosFiles::findFirst. pathNotFound when the folder cannot be read,
    // noMoreFiles when nothing matches.
    DosError first(FolderNameCache& names, const std::string& folder, std::string_view name,
                   std::uint8_t attributes, FoundFile& found);
    // The next match; noMoreFiles at the end.
    DosError next(FoundFile& found);

private:
    std::vector<FoundFile> matches_;
    std::size_t next_ = 0;
};

}  // namespace platform::dosfs
