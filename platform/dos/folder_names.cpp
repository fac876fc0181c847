// The per-folder tables of DOS names: built from a scan of the host folder,
// checked against the folder's change time, and the lookup of typed names.
#include "platform/dos/folder_names.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/dos/cp437.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/host_support.h"

namespace platform::dosfs {

namespace {

constexpr std::size_t maxCachedFolders = 256;

// The names in a host folder, without "." and "..", in byte order.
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

std::int64_t nanoseconds(const timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

}  // namespace

const Component* FolderNames::findDos(const std::string& dos) const {
    const auto found = byDos_.find(dos);
    return found == byDos_.end() ? nullptr : &entries_[found->second];
}

const Component* FolderNames::findHost(const std::string& host) const {
    const auto found = byHost_.find(host);
    return found == byHost_.end() ? nullptr : &entries_[found->second];
}

void FolderNames::add(Component entry) {
    if (const Component* same = findDos(entry.dos)) {
        drop(std::string(same->host));
    }
    drop(entry.host);
    byDos_.emplace(entry.dos, entries_.size());
    byHost_.emplace(entry.host, entries_.size());
    entries_.push_back(std::move(entry));
}

void FolderNames::drop(const std::string& host) {
    const auto found = byHost_.find(host);
    if (found == byHost_.end()) {
        return;
    }
    const std::size_t index = found->second;
    byDos_.erase(entries_[index].dos);
    byHost_.erase(found);
    // The last entry takes the place of the dropped one.
    if (index + 1 != entries_.size()) {
        entries_[index] = std::move(entries_.back());
        byDos_[entries_[index].dos] = index;
        byHost_[entries_[index].host] = index;
    }
    entries_.pop_back();
}

void FolderNames::reserve(std::size_t count) {
    entries_.reserve(count);
    byDos_.reserve(count);
    byHost_.reserve(count);
}

bool FolderNames::mayMissChanges() const {
    // Kernel file times move in clock ticks (a few milliseconds); a change
    // time without a fraction of a second may come from a file system that
    // keeps whole seconds (two on FAT).
    const std::int64_t granularity = modified.tv_nsec != 0 ? 50'000'000 : 2'000'000'000;
    return nanoseconds(scanned) - nanoseconds(modified) < granularity;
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
    timespec scanned{};
    clock_gettime(CLOCK_REALTIME, &scanned);
    struct stat info {};
    if (stat(folder.c_str(), &info) != 0) {
        return nullptr;
    }
    std::vector<std::string> names;
    if (!listFolder(folder, names)) {
        return nullptr;
    }
    std::vector<std::string> dosNames = assignDosNames(names);
    if (tables_.size() >= maxCachedFolders) {
        tables_.clear();
    }
    FolderNames& table = tables_[folder];
    table = FolderNames{};
    table.modified = info.st_mtim;
    table.scanned = scanned;
    table.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        table.add(Component{std::move(names[i]), std::move(dosNames[i])});
    }
    return &table;
}

FolderNames* FolderNameCache::tableOf(const std::string& folder) {
    FolderNames* table = validTable(folder);
    return table != nullptr ? table : buildTable(folder);
}

const FolderNames* FolderNameCache::forSearch(const std::string& folder) {
    FolderNames* table = validTable(folder);
    if (table != nullptr && !table->mayMissChanges()) {
        return table;
    }
    return buildTable(folder);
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
    // The table stays as good as its scan: a change by someone else between
    // the scan and this one would still be missing.
    FolderNames& table = found->second;
    table.modified = info.st_mtim;
    if (added) {
        table.add(Component{host, dos});
    } else {
        table.drop(host);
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
    const Component* found = table->findDos(key);
    if (found == nullptr) {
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
        found = table->findDos(key);
        if (found == nullptr) {
            return std::nullopt;
        }
    }
    return Component{found->host, key};
}

std::string FolderNameCache::dosNameOf(const std::string& folder, const std::string& host) {
    if (FolderNames* table = tableOf(folder)) {
        if (const Component* found = table->findHost(host)) {
            return found->dos;
        }
    }
    return dosUpper(utf8ToCp437(host));
}

}  // namespace platform::dosfs
