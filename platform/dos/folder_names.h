// The DOS names of host folders: for each folder one table of its entries'
// host names and the DOS names they go by, built by one scan and shared by
// the directory search and the lookups of typed names, kept while the
// folder's change time stays. Private to velor_dos: only its own .cpp files
// include it.
#pragma once

#include <sys/stat.h>
#include <cstddef>

#include <array>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform::dosfs {

// One entry of a folder: its host name and the DOS name it goes by ("" when
// it was found by its host spelling and its DOS name was not needed yet).
struct Component {
    std::string host;
    std::string dos;
};

// What a caller of FolderNameCache::lookup already knows or will find out.
struct LookupHints {
    // The folder's status, when the caller has just read it (the folder's
    // table is checked against it instead of reading it again).
    const struct stat* folderInfo = nullptr;
    // A host spelling whose existence the caller's next step tests anyway
    // (an exclusive create): not looked for on the host.
    std::string_view testedByCaller;
};

// The DOS names of one host folder, in compact form: an entry whose host
// name is an 8.3 name that owns its upper-case form (nearly every name a
// DOS program sees) is kept as that name's 12 CP437 bytes; only the others
// keep their host and DOS names as strings.
class FolderNames {
public:
    std::size_t size() const { return entries_.size(); }
    // The entry at `index` (0 to size() - 1; in no particular order once
    // this program changed the folder).
    Component at(std::size_t index) const;
    bool holdsDos(std::string_view dos) const;
    std::optional<Component> findDos(std::string_view dos) const;
    std::optional<Component> findHost(std::string_view host) const;
    // Adds an entry; one of the same host or DOS name goes.
    void add(std::string_view host, std::string_view dos);
    // Adds an entry whose host and DOS names the table does not hold (one
    // of a scan).
    void append(std::string_view host, std::string_view dos);
    // Drops the entry of host name `host`, if any.
    void drop(std::string_view host);
    // Notes a file this program made that the table leaves out (see
    // upperCaseLeftOut); an entry of the same host or DOS name goes.
    // `upperCase`: `host` is `dos` as it is spelt (else in lower case).
    void leaveOut(std::string_view host, std::string_view dos, bool upperCase);
    void reserve(std::size_t count);

    timespec modified{};  // the folder's change time the table stands for
    // The folder's status change time read with `modified`: it moves with
    // every change of the names, and also when the folder itself is renamed.
    timespec statusChanged{};
    timespec scanned{};  // the real time just before the scan that read it
    // Whether the table may miss a change: one made after the scan, or after
    // this program's own last change, within the file system's time
    // granularity leaves the change time as it was. Such a table is good for
    // finding entries, not for ruling them out.
    bool mayMissChanges() const;
    // Whether the folder holds files this program made that the table
    // leaves out, each found by its spelling: those spelt as their DOS name
    // (upper case), which own it, and those spelt in lower case, which own
    // it unless the upper-case spelling exists.
    bool upperCaseLeftOut = false;
    bool lowerCaseLeftOut = false;
    // Whether this program's files are kept in the table all the same.
    bool keepsOwnNames = false;
    // How many files this program made the table keeps.
    std::size_t ownKept = 0;

private:
    using DosText = std::array<char, 12>;  // a name of up to 12 bytes, padded with zeros
    struct Entry {
        // The host name in CP437 when `spelled` is 0.
        DosText name{};
        // 0, or 1 + the index in spelled_ of the entry's host and DOS names.
        std::uint32_t spelled = 0;
    };

    std::string_view dosOf(const Entry& entry, DosText& buffer) const;
    std::size_t indexOfDos(std::string_view dos) const;
    std::size_t indexOfHost(std::string_view host) const;
    std::size_t slotOf(std::size_t index) const;
    void indexEntry(std::size_t index);
    void unindexEntry(std::size_t index);
    void regrow(std::size_t slots);
    void remove(std::size_t index);

    std::vector<Entry> entries_;
    std::vector<Component> spelled_;
    // The DOS name index: open addressing, each slot 1 + an entry's index or 0.
    std::vector<std::uint32_t> byDos_;
    // The entries kept in spelled_, by host name.
    std::unordered_map<std::string, std::uint32_t> spelledByHost_;
};

class FolderNameCache {
public:
    // The table of host folder `folder` for a directory search: the cached
    // one while the folder is unchanged and the table can miss nothing,
    // else a new scan. nullptr when the folder cannot be read.
    const FolderNames* forSearch(const std::string& folder);
    // The entry of host folder `folder` that the typed component names, if
    // any: an entry spelt exactly as typed, else the entry whose DOS name is
    // the typed name's 8.3 form (in any letter case).
    // Looks on the host only for what the table cannot rule out.
    std::optional<Component> lookup(const std::string& folder, std::string_view typed,
                                    const LookupHints& hints = {});
    // The DOS name of host entry `host` of `folder`; its upper-case CP437
    // form when the folder cannot be read or has no such entry.
    std::string dosNameOf(const std::string& folder, const std::string& host);
    // Keeps a table current after this program added or removed an entry.
    // `folderFd`, when not -1, is a descriptor of that folder (the one the
    // change was made in): its status is read through it, not the path.
    void noteChange(const std::string& folder, const std::string& dos, const std::string& host,
                    bool added, int folderFd = -1);
    // An exclusive create in `folder` found its name taken although the
    // folder's table did not know it.
    void noteTaken(const std::string& folder);
    // Whether `info`, the status of host folder `folder` read through a
    // descriptor of it, is the very status its table was last checked
    // against: then nothing has changed the folder's names since, and it
    // has not been renamed.
    bool unchangedSince(const std::string& folder, const struct stat& info) const;

private:
    FolderNames* validTable(const std::string& folder, const struct stat* folderInfo = nullptr);
    FolderNames* buildTable(const std::string& folder);
    FolderNames* tableOf(const std::string& folder);

    std::unordered_map<std::string, FolderNames> tables_;
};

}  // namespace platform::dosfs
