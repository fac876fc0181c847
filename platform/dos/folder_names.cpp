// The per-folder tables of DOS names: built from a scan of the host folder,
// checked against the folder's change time, and the lookup of typed names.
#include "platform/dos/folder_names.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/dos/cp437.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/dos_types.h"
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

FolderNames* FolderNameCache::validTable(const std::string& folder, const struct stat* folderInfo) {
    const auto found = tables_.find(folder);
    if (found == tables_.end()) {
        return nullptr;
    }
    struct stat own {};
    if (folderInfo == nullptr) {
        if (stat(folder.c_str(), &own) != 0) {
            tables_.erase(found);
            return nullptr;
        }
        folderInfo = &own;
    }
    if (!sameTime(folderInfo->st_mtim, found->second.modified)) {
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
    // the last check and this one would still be missing, and the new change
    // time is recent, so the table may miss what follows in the same tick.
    FolderNames& table = found->second;
    table.modified = info.st_mtim;
    if (added) {
        table.add(Component{host, dos});
    } else {
        table.drop(host);
    }
}

void FolderNameCache::forget(const std::string& folder) {
    tables_.erase(folder);
}

std::optional<Component> FolderNameCache::lookup(const std::string& folder, std::string_view typed,
                                                 const LookupHints& hints) {
    // A component spelled exactly like an existing host entry is that
    // entry, 8.3 or not: host paths typed into the extractor
    // ("/home/u/my-packets/demo.vpk") must work as they stand.
    const bool plain = typed != "." && typed != ".." && typed.find('\0') == std::string_view::npos;
    const std::string exact = plain ? cp437NameToUtf8(typed) : std::string();
    const std::string shortName = dosShortForm(typed);
    const bool dosName = isValidDosFileName(shortName);
    const std::string key = dosName ? dosUpper(shortName) : std::string();
    const auto exists = [&](const std::string& hostName) {
        struct stat info {};
        return lstat(joinHost(folder, hostName).c_str(), &info) == 0;
    };
    const auto inTable = [&](const FolderNames& names) -> std::optional<Component> {
        if (plain) {
            if (const Component* found = names.findHost(exact)) {
                return *found;
            }
        }
        if (dosName) {
            if (const Component* found = names.findDos(key)) {
                return *found;
            }
        }
        return std::nullopt;
    };

    FolderNames* table = validTable(folder, hints.folderInfo);
    if (table == nullptr) {
        if (plain && exists(exact)) {
            return Component{exact, ""};
        }
        if (!dosName) {
            return std::nullopt;
        }
        // An upper-case host name is the first of its case variants in
        // byte order, so it owns the DOS name: no scan needed.
        const std::string upper = cp437NameToUtf8(shortName);
        if (key == shortName && !(plain && upper == exact) && exists(upper)) {
            return Component{upper, key};
        }
        table = buildTable(folder);
        if (table == nullptr) {
            return std::nullopt;
        }
        const Component* found = table->findDos(key);
        return found != nullptr ? std::optional<Component>(*found) : std::nullopt;
    }
    if (std::optional<Component> found = inTable(*table)) {
        return found;
    }
    if (!table->mayMissChanges()) {
        return std::nullopt;
    }
    // The table may miss an entry made at about the time it was read: a
    // stat of each spelling that could name it finds it (the caller's own
    // test spares one).
    std::string spellings[3];
    std::size_t count = 0;
    const auto consider = [&](std::string spelling) {
        if (spelling == hints.testedByCaller ||
            std::find(spellings, spellings + count, spelling) != spellings + count) {
            return;
        }
        spellings[count++] = std::move(spelling);
    };
    if (plain) {
        consider(exact);
    }
    if (dosName) {
        consider(cp437NameToUtf8(shortName));
        consider(cp437NameToUtf8(key));
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (exists(spellings[i])) {
            table = buildTable(folder);
            return table != nullptr ? inTable(*table) : std::nullopt;
        }
    }
    return std::nullopt;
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
