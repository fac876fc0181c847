// The per-folder tables of DOS names: built from a scan of the host folder,
// checked against the folder's change time, and the lookup of typed names.
#include "platform/dos/folder_names.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "platform/dos/cp437.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/host_support.h"

namespace platform::dosfs {

namespace {

constexpr std::size_t maxCachedFolders = 256;

}  // namespace

bool listFolder(const std::string& folder, std::vector<std::string>& names) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        return false;
    }
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return true;
}

FolderNames* FolderNameCache::validTable(const std::string& folder) {
    const auto found = tables_.find(folder);
    if (found == tables_.end()) {
        return nullptr;
    }
    struct stat info {};
    if (stat(folder.c_str(), &info) != 0 || !sameTime(info.st_mtim, found->second.modified)) {
        tables_.erase(found);
        return nullptr;
    }
    return &found->second;
}

FolderNames* FolderNameCache::buildTable(const std::string& folder) {
    struct stat info {};
    if (stat(folder.c_str(), &info) != 0) {
        return nullptr;
    }
    std::vector<std::string> names;
    if (!listFolder(folder, names)) {
        return nullptr;
    }
    const std::vector<std::string> dosNames = assignDosNames(names);
    if (tables_.size() >= maxCachedFolders) {
        tables_.clear();
    }
    FolderNames& table = tables_[folder];
    table = FolderNames{};
    table.modified = info.st_mtim;
    for (std::size_t i = 0; i < names.size(); ++i) {
        table.hostByDos.emplace(dosNames[i], names[i]);
        table.dosByHost.emplace(names[i], dosNames[i]);
    }
    return &table;
}

FolderNames* FolderNameCache::tableOf(const std::string& folder) {
    FolderNames* table = validTable(folder);
    return table != nullptr ? table : buildTable(folder);
}

void FolderNameCache::noteChange(const std::string& folder, const std::string& dos,
                                 const std::string& host, bool added) {
    const auto found = tables_.find(folder);
    if (found == tables_.end()) {
        return;
    }
    struct stat info {};
    if (stat(folder.c_str(), &info) != 0) {
        tables_.erase(found);
        return;
    }
    FolderNames& table = found->second;
    table.modified = info.st_mtim;
    if (added) {
        table.hostByDos[dos] = host;
        table.dosByHost[host] = dos;
    } else {
        table.hostByDos.erase(dos);
        table.dosByHost.erase(host);
    }
}

std::optional<Component> FolderNameCache::lookup(const std::string& folder,
                                                 std::string_view typed) {
    // A component spelled exactly like an existing host entry is that
    // entry, 8.3 or not: host paths typed into the extractor
    // ("/home/u/my-packets/demo.vpk") must work as they stand.
    if (typed != "." && typed != ".." && typed.find('\0') == std::string_view::npos) {
        const std::string hostName = cp437NameToUtf8(typed);
        struct stat info {};
        if (lstat(joinHost(folder, hostName).c_str(), &info) == 0) {
            return Component{hostName, dosNameOf(folder, hostName)};
        }
    }
    const std::string shortName = dosShortForm(typed);
    if (!isValidDosFileName(shortName)) {
        return std::nullopt;
    }
    const std::string key = dosUpper(shortName);
    FolderNames* table = validTable(folder);
    if (table == nullptr) {
        // An upper-case host name is the first of its case variants in
        // byte order, so it owns the DOS name: no scan needed.
        const std::string exact = cp437NameToUtf8(shortName);
        struct stat info {};
        if (key == shortName && lstat(joinHost(folder, exact).c_str(), &info) == 0) {
            return Component{exact, key};
        }
        table = buildTable(folder);
        if (table == nullptr) {
            return std::nullopt;
        }
    }
    auto found = table->hostByDos.find(key);
    if (found == table->hostByDos.end()) {
        // Folder times are only as fine as the kernel's clock tick, so an
        // entry added by someone else in the same tick can hide from a
        // valid-looking table: one stat of the typed spelling finds it.
        struct stat info {};
        if (lstat(joinHost(folder, cp437NameToUtf8(shortName)).c_str(), &info) != 0 &&
            lstat(joinHost(folder, cp437NameToUtf8(key)).c_str(), &info) != 0) {
            return std::nullopt;
        }
        table = buildTable(folder);
        if (table == nullptr) {
            return std::nullopt;
        }
        found = table->hostByDos.find(key);
        if (found == table->hostByDos.end()) {
            return std::nullopt;
        }
    }
    return Component{found->second, key};
}

std::string FolderNameCache::dosNameOf(const std::string& folder, const std::string& host) {
    if (FolderNames* table = tableOf(folder)) {
        const auto found = table->dosByHost.find(host);
        if (found != table->dosByHost.end()) {
            return found->second;
        }
    }
    return dosUpper(utf8ToCp437(host));
}

}  // namespace platform::dosfs
