// DOS path resolution onto host folders: the drive roots, each drive's
// current directory, and the walk of a DOS path through the folders' DOS
// names. Private to velor_dos: only its own .cpp files include it.
#pragma once

#include <sys/stat.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos_types.h"
#include "platform/dos/folder_names.h"
#include "platform/dos/host_support.h"

namespace platform::dosfs {

// Whether `c` separates names in a path of `form`: \ and / in DOS paths,
// / in host paths.
inline bool isSeparator(char c, PathForm form) {
    return c == '/' || (c == '\\' && form == PathForm::dos);
}
bool isLetter(char c);

// A host folder reached by DOS path rules: a drive's root and the folders
// below it, or (drive -1) a folder of the host's own tree, named from the
// host's root.
struct Location {
    int drive = -1;
    std::vector<Component> parts;
};

// What a path resolves to: the folder of its last component, and that
// component as typed, in its 8.3 form and (when it exists) in host spelling.
struct Resolved {
    std::string folderHost;
    std::string lastTyped;  // "" when the path names a folder rather than a file
    std::string lastShort;
    std::optional<std::string> lastHost;
    // A descriptor of folderHost when it is the recalled folder (see
    // PathResolver::resolve), else -1: the last component is opened relative
    // to it. It stays the resolver's, open until its next resolve.
    int folderFd = -1;
};

// A search pattern cut into its directory part and its name part (a drive
// alone, "X:", is a directory part).
struct PatternParts {
    std::string_view directory;
    std::string_view name;
};
PatternParts splitPattern(std::string_view pattern, PathForm form);

class PathResolver {
public:
    // See DosFiles::DosFiles.
    PathResolver(DriveTable drives, const std::string& currentHostFolder, FolderNameCache& names,
                 PathForm form);

    // Resolves a path to the folder of its last component and that component.
    // The folder of a path whose every folder is spelt as typed is recalled
    // and held open: the next path with the same folder part costs one stat
    // of that folder (still the same one at its path) instead of a walk.
    // Errors: invalidDrive (a drive that is no letter, or is unmapped),
    // pathNotFound (a directory on the way is missing).
    // `creating`: the caller creates the last component's 8.3 spelling
    // exclusively when it is not found, and so learns of that file itself.
    DosError resolve(std::string_view path, Resolved& resolved, bool creating = false);
    // Resolves a path whose every component is a directory.
    DosError resolveDirectory(std::string_view path, Location& location);
    // The host folder of a location.
    std::string hostOf(const Location& location) const;

    // Makes a mapped drive current; invalidDrive otherwise.
    DosError setCurrentDrive(char letter);
    // Makes `location` its drive's current directory (and the current
    // folder, when that drive is current).
    void changeDirectory(Location location);

    char currentDrive() const;
    std::string currentDosDirectory() const;
    const std::string& currentHostFolder() const { return currentHost_; }
    const DriveTable& drives() const { return drives_; }
    PathForm form() const { return form_; }

private:
    DosError startOf(std::string_view path, Location& location, std::string_view& rest);
    // The names of a path after its drive, as this form reads them.
    std::vector<std::string> componentsOf(std::string_view rest) const;
    DosError step(Location& location, std::string_view component,
                  std::optional<struct stat>& reached);
    // The folder a rooted path starts from, and above which ".." stays.
    std::vector<Component> rootOf(int drive) const;
    // Whether the folder of the last path resolved whose every step was a
    // folder spelt as typed is still the same host folder at its path: then
    // a walk of the same folder part would find the same, and `reached` is
    // its status.
    bool recalled(std::optional<struct stat>& reached) const;
    // Recalls the walk of `prefix` that reached host folder `host` of status
    // `reached`: opens that folder (keeps the descriptor held when it is the
    // same folder), or recalls nothing when it is no longer there.
    void recall(std::string_view prefix, const std::string& host, const struct stat& reached);
    void forgetRecalled();

    // That walk: its path's folder part (up to its last separator), the host
    // folder reached, that folder's identity and a descriptor of it. A change
    // of the current folder ends it, as relative paths start there.
    struct RecalledFolder {
        bool valid = false;
        std::string prefix;
        std::string host;
        dev_t device = 0;
        ino_t inode = 0;
        FolderDescriptor folder;
    };
    RecalledFolder recalled_;

    FolderNameCache& names_;
    DriveTable drives_;
    PathForm form_;
    // The start folder, when it lies on no drive: the root of DOS paths there.
    std::vector<Component> startParts_;
    std::array<std::string, 26> roots_;  // normalized drive roots, "" = unmapped
    std::array<std::vector<Component>, 26> driveDirectory_;
    Location current_;
    std::string currentHost_;
};

}  // namespace platform::dosfs
