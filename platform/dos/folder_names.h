// The DOS names of host folders: for each folder a table of its entries' host
// names and the DOS names they go by, kept while the folder's change time
// stays, and the lookup of a typed name in it. Private to velor_dos: only its
// own .cpp files include it.
#pragma once

#ifndef VELOR_DOS_PRIVATE
#error "a private header of velor_dos"
#endif

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform::dosfs {

// The names in host folder `folder`, without "." and "..", in byte order;
// false when the folder cannot be read.
bool listFolder(const std::string& folder, std::vector<std::string>& names);

// One entry of a folder: its host name and the DOS name it goes by.
struct Component {
    std::string host;
    std::string dos;
};

// DOS names of one host folder, valid while the folder's change time stays.
struct FolderNames {
    timespec modified{};
    std::unordered_map<std::string, std::string> hostByDos;
    std::unordered_map<std::string, std::string> dosByHost;
};

class FolderNameCache {
public:
    // The entry of host folder `folder` that the typed component names, if
    // any: an entry spelt exactly as typed, else the entry whose DOS name is
    // the typed name's 8.3 form (in any letter case).
    std::optional<Component> lookup(const std::string& folder, std::string_view typed);
    // The DOS name of host entry `host` of `folder`; its upper-case CP437
    // form when the folder cannot be read or has no such entry.
    std::string dosNameOf(const std::string& folder, const std::string& host);
    // Keeps a table current after this program added or removed an entry.
    void noteChange(const std::string& folder, const std::string& dos, const std::string& host,
                    bool added);

private:
    FolderNames* validTable(const std::string& folder);
    FolderNames* buildTable(const std::string& folder);
    FolderNames* tableOf(const std::string& folder);

    std::unordered_map<std::string, FolderNames> tables_;
};

}  // namespace platform::dosfs
