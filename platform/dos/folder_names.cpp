// The per-folder tables of DOS names: compact entries under an index of DOS
// names, built from a scan of the host folder, checked against the folder's
// change time, and the lookup of typed names.
#include "platform/dos/folder_names.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "platform/dos/cp437.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/dos_types.h"
#include "platform/dos/host_support.h"

namespace platform::dosfs {

namespace {

constexpr std::size_t maxCachedFolders = 256;
// Lower-case names of this program's files that a table keeps before it
// leaves the rest out: the few a program writes itself cost no lookups.
constexpr std::size_t keptLowerCaseNames = 1024;

// The lower case of a CP437 name: the inverse of dosUpper, which gives each
// of its lower-case letters an upper-case letter of its own.
std::string dosLower(std::string_view cp437) {
    static const std::array<std::uint8_t, 256> lower = [] {
        std::array<std::uint8_t, 256> table{};
        for (std::size_t code = 0; code < table.size(); ++code) {
            table[code] = static_cast<std::uint8_t>(code);
        }
        for (std::size_t code = 0; code < table.size(); ++code) {
            const std::uint8_t upper = dosUpper(static_cast<std::uint8_t>(code));
            if (upper != code) {
                table[upper] = static_cast<std::uint8_t>(code);
            }
        }
        return table;
    }();
    std::string out(cp437);
    for (char& byte : out) {
        byte = static_cast<char>(lower[static_cast<std::uint8_t>(byte)]);
    }
    return out;
}

// Whether `dos` is a DOS name as a directory holds it: a valid 8.3 name in
// upper case.
bool isDosName(std::string_view dos) {
    return isValidDosFileName(dos) && isShortForm(dos) &&
           std::all_of(dos.begin(), dos.end(), [](char byte) {
               return dosUpper(static_cast<std::uint8_t>(byte)) == static_cast<std::uint8_t>(byte);
           });
}

// Whether `host` is the spelling of DOS name `dos` itself. A file so spelt
// is the first of its case variants in byte order and so always owns its
// DOS name.
bool isUpperCaseSpelling(std::string_view host, std::string_view dos) {
    return isDosName(dos) && cp437NameToUtf8(dos) == host;
}

// Whether `host` is DOS name `dos` in lower case (and has letters). A file
// so spelt is the last of its case variants in byte order.
bool isLowerCaseSpelling(std::string_view host, std::string_view dos) {
    if (!isDosName(dos)) {
        return false;
    }
    const std::string lower = dosLower(dos);
    return lower != dos && cp437NameToUtf8(lower) == host;
}

// The names in a host folder, without "." and "..", in byte order: all in
// one string, each ended by a zero byte, and where each starts.
struct FolderListing {
    std::string text;
    std::vector<std::size_t> starts;

    std::string_view name(std::size_t index) const { return text.data() + starts[index]; }
};

bool listFolder(const std::string& folder, FolderListing& listing) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        return false;
    }
    while (const dirent* entry = readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") {
            listing.starts.push_back(listing.text.size());
            listing.text += name;
            listing.text += '\0';
        }
    }
    closedir(dir);
    const char* text = listing.text.data();
    std::sort(listing.starts.begin(), listing.starts.end(), [text](std::size_t a, std::size_t b) {
        return std::string_view(text + a) < std::string_view(text + b);
    });
    return true;
}

std::int64_t nanoseconds(const timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

constexpr std::size_t notFound = static_cast<std::size_t>(-1);
constexpr std::size_t minimumSlots = 16;

std::size_t lengthOf(const std::array<char, 12>& name) {
    const auto end = std::find(name.begin(), name.end(), '\0');
    return static_cast<std::size_t>(end - name.begin());
}

// FNV-1a of a DOS name.
std::size_t hashOf(std::string_view text) {
    std::uint64_t hash = 14695981039346656037u;
    for (const char byte : text) {
        hash = (hash ^ static_cast<std::uint8_t>(byte)) * 1099511628211u;
    }
    return static_cast<std::size_t>(hash ^ (hash >> 32));
}

// The DOS upper case of a name kept in CP437, in `buffer`.
std::string_view upperOf(const std::array<char, 12>& name, std::array<char, 12>& buffer) {
    const std::size_t length = lengthOf(name);
    for (std::size_t i = 0; i < length; ++i) {
        buffer[i] = static_cast<char>(dosUpper(static_cast<std::uint8_t>(name[i])));
    }
    return {buffer.data(), length};
}

// Whether host name `host` is an 8.3 name as it stands: every character in
// CP437, a valid name that DOS need not cut. `name` gets its CP437 bytes.
bool asPlainName(std::string_view host, std::array<char, 12>& name) {
    if (host.empty() || host.size() > 3 * name.size()) {
        return false;
    }
    const bool ascii = std::all_of(
        host.begin(), host.end(), [](char byte) { return static_cast<std::uint8_t>(byte) < 0x80; });
    std::string converted;
    std::string_view cp437 = host;
    if (!ascii) {
        bool complete = false;
        converted = utf8ToCp437(host, &complete);
        if (!complete || cp437NameToUtf8(converted) != host) {
            return false;
        }
        cp437 = converted;
    }
    if (cp437.size() > name.size() || !isValidDosFileName(cp437) || !isShortForm(cp437)) {
        return false;
    }
    name = {};
    std::copy(cp437.begin(), cp437.end(), name.begin());
    return true;
}

}  // namespace

Component FolderNames::at(std::size_t index) const {
    const Entry& entry = entries_[index];
    if (entry.spelled != 0) {
        return spelled_[entry.spelled - 1];
    }
    const std::string_view name(entry.name.data(), lengthOf(entry.name));
    return Component{cp437NameToUtf8(name), dosUpper(name)};
}

bool FolderNames::holdsDos(std::string_view dos) const {
    return indexOfDos(dos) != notFound;
}

std::optional<Component> FolderNames::findDos(std::string_view dos) const {
    const std::size_t index = indexOfDos(dos);
    return index == notFound ? std::nullopt : std::optional<Component>(at(index));
}

std::optional<Component> FolderNames::findHost(std::string_view host) const {
    const std::size_t index = indexOfHost(host);
    return index == notFound ? std::nullopt : std::optional<Component>(at(index));
}

void FolderNames::add(std::string_view host, std::string_view dos) {
    if (const std::size_t same = indexOfDos(dos); same != notFound) {
        remove(same);
    }
    if (const std::size_t same = indexOfHost(host); same != notFound) {
        remove(same);
    }
    append(host, dos);
}

void FolderNames::append(std::string_view host, std::string_view dos) {
    Entry entry;
    DosText upper{};
    if (!(asPlainName(host, entry.name) && upperOf(entry.name, upper) == dos)) {
        entry.name = {};
        spelled_.push_back(Component{std::string(host), std::string(dos)});
        entry.spelled = static_cast<std::uint32_t>(spelled_.size());
        spelledByHost_.emplace(std::string(host), static_cast<std::uint32_t>(entries_.size()));
    }
    entries_.push_back(entry);
    indexEntry(entries_.size() - 1);
}

void FolderNames::drop(std::string_view host) {
    if (const std::size_t index = indexOfHost(host); index != notFound) {
        remove(index);
    }
}

void FolderNames::leaveOut(std::string_view host, std::string_view dos, bool upperCase) {
    if (const std::size_t same = indexOfDos(dos); same != notFound) {
        remove(same);
    }
    if (!upperCase) {
        drop(host);
    } else if (!spelledByHost_.empty()) {
        // `host` spells `dos` itself: kept as its 12 bytes it would have had
        // that DOS name and is gone already; only one spelt out may be left.
        if (const auto found = spelledByHost_.find(std::string(host));
            found != spelledByHost_.end()) {
            remove(found->second);
        }
    }
    (upperCase ? upperCaseLeftOut : lowerCaseLeftOut) = true;
}

void FolderNames::reserve(std::size_t count) {
    entries_.reserve(count);
    std::size_t slots = minimumSlots;
    while (slots < 2 * count) {
        slots *= 2;
    }
    if (slots > byDos_.size()) {
        regrow(slots);
    }
}

std::string_view FolderNames::dosOf(const Entry& entry, DosText& buffer) const {
    if (entry.spelled != 0) {
        return spelled_[entry.spelled - 1].dos;
    }
    return upperOf(entry.name, buffer);
}

std::size_t FolderNames::indexOfDos(std::string_view dos) const {
    if (byDos_.empty()) {
        return notFound;
    }
    const std::size_t mask = byDos_.size() - 1;
    DosText buffer{};
    for (std::size_t slot = hashOf(dos) & mask;; slot = (slot + 1) & mask) {
        const std::uint32_t held = byDos_[slot];
        if (held == 0) {
            return notFound;
        }
        if (dosOf(entries_[held - 1], buffer) == dos) {
            return held - 1;
        }
    }
}

std::size_t FolderNames::indexOfHost(std::string_view host) const {
    if (entries_.empty()) {
        return notFound;
    }
    // A host name that is an 8.3 name is found under its upper-case form,
    // unless it lost that to a case variant and is kept spelt out.
    DosText name{};
    if (asPlainName(host, name)) {
        DosText upper{};
        const std::size_t index = indexOfDos(upperOf(name, upper));
        if (index != notFound && entries_[index].spelled == 0 && entries_[index].name == name) {
            return index;
        }
    }
    if (spelledByHost_.empty()) {
        return notFound;
    }
    const auto found = spelledByHost_.find(std::string(host));
    return found == spelledByHost_.end() ? notFound : found->second;
}

std::size_t FolderNames::slotOf(std::size_t index) const {
    const std::size_t mask = byDos_.size() - 1;
    DosText buffer{};
    std::size_t slot = hashOf(dosOf(entries_[index], buffer)) & mask;
    while (byDos_[slot] != index + 1) {
        slot = (slot + 1) & mask;
    }
    return slot;
}

void FolderNames::indexEntry(std::size_t index) {
    if (2 * entries_.size() > byDos_.size()) {
        regrow(std::max(minimumSlots, 2 * byDos_.size()));  // indexes every entry
        return;
    }
    const std::size_t mask = byDos_.size() - 1;
    DosText buffer{};
    std::size_t slot = hashOf(dosOf(entries_[index], buffer)) & mask;
    while (byDos_[slot] != 0) {
        slot = (slot + 1) & mask;
    }
    byDos_[slot] = static_cast<std::uint32_t>(index + 1);
}

void FolderNames::unindexEntry(std::size_t index) {
    const std::size_t mask = byDos_.size() - 1;
    std::size_t hole = slotOf(index);
    // Later entries of the probe run move back into the hole when their
    // own slot lies at or before it, so that no run has a gap.
    DosText buffer{};
    for (std::size_t next = (hole + 1) & mask; byDos_[next] != 0; next = (next + 1) & mask) {
        const std::size_t home = hashOf(dosOf(entries_[byDos_[next] - 1], buffer)) & mask;
        if (((next - home) & mask) >= ((next - hole) & mask)) {
            byDos_[hole] = byDos_[next];
            hole = next;
        }
    }
    byDos_[hole] = 0;
}

void FolderNames::regrow(std::size_t slots) {
    byDos_.assign(slots, 0);
    const std::size_t mask = slots - 1;
    DosText buffer{};
    for (std::size_t index = 0; index < entries_.size(); ++index) {
        std::size_t slot = hashOf(dosOf(entries_[index], buffer)) & mask;
        while (byDos_[slot] != 0) {
            slot = (slot + 1) & mask;
        }
        byDos_[slot] = static_cast<std::uint32_t>(index + 1);
    }
}

void FolderNames::remove(std::size_t index) {
    unindexEntry(index);
    if (const std::uint32_t spelled = entries_[index].spelled; spelled != 0) {
        spelledByHost_.erase(spelled_[spelled - 1].host);
        if (spelled != spelled_.size()) {
            spelled_[spelled - 1] = std::move(spelled_.back());
            entries_[spelledByHost_.at(spelled_[spelled - 1].host)].spelled = spelled;
        }
        spelled_.pop_back();
    }
    // The last entry takes the place of the removed one.
    const std::size_t last = entries_.size() - 1;
    if (index != last) {
        byDos_[slotOf(last)] = static_cast<std::uint32_t>(index + 1);
        entries_[index] = entries_[last];
        if (const std::uint32_t spelled = entries_[index].spelled; spelled != 0) {
            spelledByHost_[spelled_[spelled - 1].host] = static_cast<std::uint32_t>(index);
        }
    }
    entries_.pop_back();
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
    FolderListing listing;
    if (!listFolder(folder, listing)) {
        return nullptr;
    }
    if (tables_.size() >= maxCachedFolders) {
        tables_.clear();
    }
    FolderNames& table = tables_[folder];
    table = FolderNames{};
    table.modified = info.st_mtim;
    table.statusChanged = info.st_ctim;
    table.scanned = scanned;
    // The table itself holds the DOS names handed out so far.
    const std::size_t count = listing.starts.size();
    table.reserve(count);
    assignDosNames(
        count, [&](std::size_t i) { return listing.name(i); },
        [&](std::string_view dos) { return table.holdsDos(dos); },
        [&](std::size_t i, std::string dos) { table.append(listing.name(i), dos); });
    return &table;
}

FolderNames* FolderNameCache::tableOf(const std::string& folder) {
    FolderNames* table = validTable(folder);
    return table != nullptr ? table : buildTable(folder);
}

const FolderNames* FolderNameCache::forSearch(const std::string& folder) {
    FolderNames* table = validTable(folder);
    if (table != nullptr && !table->mayMissChanges() && !table->upperCaseLeftOut &&
        !table->lowerCaseLeftOut) {
        return table;
    }
    return buildTable(folder);
}

void FolderNameCache::noteChange(const std::string& folder, const std::string& dos,
                                 const std::string& host, bool added, int folderFd) {
    const auto found = tables_.find(folder);
    if (found == tables_.end()) {
        return;
    }
    struct stat info {};
    if ((folderFd >= 0 ? fstat(folderFd, &info) : stat(folder.c_str(), &info)) != 0) {
        tables_.erase(found);
        return;
    }
    // The table stays as good as its scan: a change by someone else between
    // the last check and this one would still be missing, and the new change
    // time is recent, so the table may miss what follows in the same tick.
    FolderNames& table = found->second;
    table.modified = info.st_mtim;
    table.statusChanged = info.st_ctim;
    if (!added) {
        table.drop(host);
    } else if (!table.keepsOwnNames && isUpperCaseSpelling(host, dos)) {
        table.leaveOut(host, dos, true);
    } else if (!table.keepsOwnNames && table.ownKept >= keptLowerCaseNames &&
               isLowerCaseSpelling(host, dos)) {
        table.leaveOut(host, dos, false);
    } else {
        table.add(host, dos);
        ++table.ownKept;
    }
}

bool FolderNameCache::unchangedSince(const std::string& folder, const struct stat& info) const {
    const auto found = tables_.find(folder);
    return found != tables_.end() && sameTime(info.st_mtim, found->second.modified) &&
           sameTime(info.st_ctim, found->second.statusChanged);
}

void FolderNameCache::noteTaken(const std::string& folder) {
    const auto found = tables_.find(folder);
    if (found == tables_.end()) {
        return;
    }
    // The table missed a change, or the file is one this program made and
    // left out (an archive that holds a name twice): the folder is read
    // again either way, and from then on the table keeps this program's
    // files, so that a run of such names costs one scan.
    const bool leftOut = found->second.upperCaseLeftOut || found->second.lowerCaseLeftOut;
    tables_.erase(found);
    if (leftOut) {
        if (FolderNames* table = buildTable(folder)) {
            table->keepsOwnNames = true;
        }
    }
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
            if (std::optional<Component> found = names.findHost(exact)) {
                return found;
            }
        }
        return dosName ? names.findDos(key) : std::nullopt;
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
        return table->findDos(key);
    }
    if (std::optional<Component> found = inTable(*table)) {
        return found;
    }
    const bool mayMiss = table->mayMissChanges();
    const bool upperUnknown = mayMiss || table->upperCaseLeftOut;
    const bool lowerUnknown = table->lowerCaseLeftOut;
    if (!mayMiss && !(dosName && (upperUnknown || lowerUnknown))) {
        return std::nullopt;
    }
    // The table may miss an entry made at about the time it was read: a
    // stat of each spelling that could name it finds it (the caller's own
    // test spares one). The upper-case and lower-case spellings come last:
    // they are how the files this program made and left out of the table
    // are found, and they need no scan, as the upper-case spelling owns the
    // DOS name and the lower-case one owns it when that is missing.
    const std::string upper = dosName ? cp437NameToUtf8(key) : std::string();
    const std::string lower = dosName && lowerUnknown ? cp437NameToUtf8(dosLower(key)) : upper;
    const auto tested = [&](const std::string& spelling) {
        return spelling == hints.testedByCaller;
    };
    bool lowerLookedAt = false;
    if (mayMiss) {
        std::string spellings[2];
        std::size_t count = 0;
        const auto consider = [&](std::string spelling) {
            if (tested(spelling) || (dosName && spelling == upper) ||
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
        }
        for (std::size_t i = 0; i < count; ++i) {
            lowerLookedAt = lowerLookedAt || spellings[i] == lower;
            if (exists(spellings[i])) {
                table = buildTable(folder);
                return table != nullptr ? inTable(*table) : std::nullopt;
            }
        }
    }
    if (!dosName) {
        return std::nullopt;
    }
    if (upperUnknown && !tested(upper) && exists(upper)) {
        return Component{upper, key};
    }
    if (lower != upper && !tested(lower) && !lowerLookedAt && exists(lower)) {
        // The caller's test of the upper-case spelling comes too late here.
        if (upperUnknown && tested(upper) && exists(upper)) {
            return Component{upper, key};
        }
        return Component{lower, key};
    }
    return std::nullopt;
}

std::string FolderNameCache::dosNameOf(const std::string& folder, const std::string& host) {
    if (FolderNames* table = tableOf(folder)) {
        if (std::optional<Component> found = table->findHost(host)) {
            return std::move(found->dos);
        }
    }
    return dosUpper(utf8ToCp437(host));
}

}  // namespace platform::dosfs
