// DOS path resolution: drive letters, current directories, "." and "..",
// and the walk through each folder's DOS names onto host folders.
#include "platform/dos/dos_paths.h"

#include <sys/stat.h>

#include "platform/dos/cp437.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/host_support.h"

namespace platform {

// Resolves DOS paths against the mapped drives and keeps the current directories they start from.
// A path first gets a drive and a starting list of folders, then its remaining components are
// walked one at a time, each extending or shortening a Location that hostOf can turn into a host
// path. The walk may leave a component's DOS name empty, and changeDirectory fills those in before
// it stores a location. Resolving a path leaves the stored directories alone; only the
// constructor, setCurrentDrive and changeDirectory set them, and they keep the current location
// and its host path in step.
const std::string& DriveTable::root(char letter) const {
    // Static, because the function returns a reference that must outlive the call.
    static const std::string unmapped;
    const char upper = static_cast<char>(dosUpper(static_cast<std::uint8_t>(letter)));
    if (upper < 'A' || upper > 'Z') {
        return unmapped;
    }
    return roots[static_cast<std::size_t>(upper - 'A')];
}

// A character that is not a drive letter is ignored without an error. The folder is stored as
// given; PathResolver normalizes its own copy of the roots.
void DriveTable::map(char letter, std::string hostFolder) {
    const char upper = static_cast<char>(dosUpper(static_cast<std::uint8_t>(letter)));
    if (upper >= 'A' && upper <= 'Z') {
        roots[static_cast<std::size_t>(upper - 'A')] = std::move(hostFolder);
    }
}

}  // namespace platform

namespace platform::dosfs {

namespace {

// Gives 0 to 25 for a letter of either case. Callers check isLetter first, since the result
// indexes the 26-entry arrays.
int driveIndex(char letter) {
    return static_cast<char>(dosUpper(static_cast<std::uint8_t>(letter))) - 'A';
}

// Whether a DOS path starts with a drive: anything before a colon in the
// second place, a letter or not (a drive that is no letter is invalid).
bool hasDrive(std::string_view path) {
    return path.size() >= 2 && path[1] == ':';
}

}  // namespace

bool isLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

PatternParts splitPattern(std::string_view pattern, PathForm form) {
    std::size_t split = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (isSeparator(pattern[i], form)) {
            split = i + 1;
        }
    }
    if (split == 0 && form == PathForm::dos && hasDrive(pattern)) {
        split = 2;
    }
    return PatternParts{pattern.substr(0, split), pattern.substr(split)};
}

PathResolver::PathResolver(DriveTable drives, const std::string& currentHostFolder,
                           FolderNameCache& names, PathForm form)
    : names_(names), drives_(std::move(drives)), form_(form) {
    for (std::size_t i = 0; i < 26 && form_ == PathForm::dos; ++i) {
        if (!drives_.roots[i].empty()) {
            roots_[i] = normalHostPath(drives_.roots[i]);
        }
    }
    const std::string start = normalHostPath(currentHostFolder);
    currentHost_ = currentHostFolder;
    // The folder lies on the drive with the longest root that contains it.
    int best = -1;
    for (std::size_t i = 0; i < 26; ++i) {
        const std::string& root = roots_[i];
        if (root.empty()) {
            continue;
        }
        const bool inside =
            start == root ||
            (start.compare(0, root.size(), root) == 0 &&
             (root == "/" || (start.size() > root.size() && start[root.size()] == '/')));
        if (inside && (best < 0 || root.size() > roots_[static_cast<std::size_t>(best)].size())) {
            best = static_cast<int>(i);
        }
    }
    if (best < 0) {
        current_.drive = -1;
        for (std::string& part : splitHostPath(start)) {
            current_.parts.push_back(Component{part, dosUpper(utf8ToCp437(part))});
        }
        if (form_ == PathForm::dos) {
            startParts_ = current_.parts;
        }
        return;
    }
    Location location;
    location.drive = best;
    const std::string& root = roots_[static_cast<std::size_t>(best)];
    for (std::string& part : splitHostPath(start.substr(root.size()))) {
        std::string dos = names_.dosNameOf(hostOf(location), part);
        location.parts.push_back(Component{std::move(part), std::move(dos)});
    }
    driveDirectory_[static_cast<std::size_t>(best)] = location.parts;
    current_ = std::move(location);
}

std::string PathResolver::hostOf(const Location& location) const {
    std::string path =
        location.drive >= 0 ? roots_[static_cast<std::size_t>(location.drive)] : std::string("/");
    for (const Component& part : location.parts) {
        path = joinHost(path, part.host);
    }
    return path;
}

std::vector<Component> PathResolver::rootOf(int drive) const {
    return drive < 0 ? startParts_ : std::vector<Component>();
}

// Picks the drive and the starting folder; `rest` is what follows.
DosError PathResolver::startOf(std::string_view path, Location& location, std::string_view& rest) {
    rest = path;
    if (form_ == PathForm::dos && hasDrive(rest)) {
        if (!isLetter(rest[0])) {
            return DosError::invalidDrive;
        }
        const int drive = driveIndex(rest[0]);
        if (roots_[static_cast<std::size_t>(drive)].empty()) {
            return DosError::invalidDrive;
        }
        rest.remove_prefix(2);
        location.drive = drive;
        location.parts = driveDirectory_[static_cast<std::size_t>(drive)];
    } else {
        location = current_;
    }
    if (!rest.empty() && isSeparator(rest.front(), form_)) {
        location.parts = rootOf(location.drive);
    }
    return DosError::none;
}

std::vector<std::string> PathResolver::componentsOf(std::string_view rest) const {
    std::vector<std::string> parts;
    std::size_t begin = 0;
    for (std::size_t i = 0; i <= rest.size(); ++i) {
        if (i == rest.size() || isSeparator(rest[i], form_)) {
            if (i > begin) {
                const std::string_view part = rest.substr(begin, i - begin);
                // Every service finds the same name: DOS drops trailing blanks.
                parts.push_back(form_ == PathForm::dos ? withoutTrailingBlanks(part)
                                                       : std::string(part));
            }
            begin = i + 1;
        }
    }
    return parts;
}

// Walks one directory component; ".." never leaves the root (of a drive, or
// the start folder on no drive). `reached` is the status of the folder
// reached, when the step read it.
DosError PathResolver::step(Location& location, std::string_view component,
                            std::optional<struct stat>& reached) {
    reached.reset();
    if (component.empty()) {
        return DosError::pathNotFound;  // a name of blanks only
    }
    if (component == ".") {
        return DosError::none;
    }
    if (component == "..") {
        if (location.parts.size() > rootOf(location.drive).size()) {
            location.parts.pop_back();
        }
        return DosError::none;
    }
    const std::string folder = hostOf(location);
    struct stat info {};
    // A folder spelt as typed is found by one stat, which also tells that it
    // is a folder; its DOS name is looked up only when it is needed.
    if (component.find('\0') == std::string_view::npos) {
        std::string exact = cp437NameToUtf8(component);
        if (stat(joinHost(folder, exact).c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode)) {
                return DosError::pathNotFound;
            }
            location.parts.push_back(Component{std::move(exact), ""});
            reached = info;
            return DosError::none;
        }
    }
    const std::optional<Component> entry = names_.lookup(folder, component);
    if (!entry) {
        return DosError::pathNotFound;
    }
    if (stat(joinHost(folder, entry->host).c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return DosError::pathNotFound;
    }
    location.parts.push_back(*entry);
    reached = info;
    return DosError::none;
}

DosError PathResolver::resolveDirectory(std::string_view path, Location& location) {
    std::string_view rest;
    if (const DosError error = startOf(path, location, rest); error != DosError::none) {
        return error;
    }
    std::optional<struct stat> reached;
    for (const std::string& component : componentsOf(rest)) {
        if (const DosError error = step(location, component, reached); error != DosError::none) {
            return error;
        }
    }
    return DosError::none;
}

DosError PathResolver::resolve(std::string_view path, Resolved& resolved, bool creating) {
    // The folder part as typed, up to the last separator: with the current
    // folder it decides the walk, and a file's name follows it.
    std::size_t end = path.size();
    while (end > 0 && !isSeparator(path[end - 1], form_)) {
        --end;
    }
    const std::string_view prefix = path.substr(0, end);
    std::string last;
    std::optional<struct stat> reached;
    bool inRecalled = false;
    if (end > 0 && end < path.size() && recalled_.valid && prefix == recalled_.prefix) {
        // The name as componentsOf reads it; a walk decides the rare others.
        const std::string_view tail = path.substr(end);
        last = form_ == PathForm::dos ? withoutTrailingBlanks(tail) : std::string(tail);
        inRecalled = !last.empty() && last != "." && last != ".." && recalled(reached);
        if (inRecalled) {
            resolved.folderHost = recalled_.host;
        }
    }
    if (!inRecalled) {
        std::string_view rest;
        Location location;
        if (const DosError error = startOf(path, location, rest); error != DosError::none) {
            return error;
        }
        std::vector<std::string> components = componentsOf(rest);
        last.clear();
        if (!components.empty() && !isSeparator(rest.back(), form_)) {
            last = std::move(components.back());
            components.pop_back();
            if (last == "." || last == "..") {
                components.push_back(std::move(last));
                last.clear();
            }
        }
        bool asTyped = !last.empty() && !prefix.empty() && !components.empty();
        for (const std::string& component : components) {
            if (const DosError error = step(location, component, reached);
                error != DosError::none) {
                return error;
            }
            asTyped = asTyped && (component == "." || component == ".." ||
                                  (!location.parts.empty() && location.parts.back().dos.empty() &&
                                   location.parts.back().host == cp437NameToUtf8(component)));
        }
        resolved.folderHost = hostOf(location);
        if (asTyped && reached) {
            recall(prefix, resolved.folderHost, *reached);
            inRecalled = recalled_.valid;
        } else {
            forgetRecalled();
        }
    }
    resolved.folderFd = inRecalled ? recalled_.folder.fd() : -1;
    resolved.lastTyped = last;
    resolved.lastShort = dosShortForm(last);
    resolved.lastHost.reset();
    if (!last.empty()) {
        LookupHints hints;
        if (reached) {
            hints.folderInfo = &*reached;
        }
        // An exclusive create of the short spelling finds that file itself.
        const std::string created = creating ? cp437NameToUtf8(resolved.lastShort) : "";
        hints.testedByCaller = created;
        if (std::optional<Component> entry = names_.lookup(resolved.folderHost, last, hints)) {
            resolved.lastHost = std::move(entry->host);
        }
    }
    return DosError::none;
}

bool PathResolver::recalled(std::optional<struct stat>& reached) const {
    struct stat info {};
    // The folder held open, its status just as its table was last checked
    // against: nobody has changed its names or renamed it since, so it is
    // still the folder at its path (as far as the folder itself can tell: a
    // folder above it renamed meanwhile leaves it the folder the walk found,
    // as a program's current folder stays with it), and its status serves
    // the table's check.
    if (::fstat(recalled_.folder.fd(), &info) == 0 && info.st_nlink > 0 &&
        names_.unchangedSince(recalled_.host, info)) {
        reached = info;
        return true;
    }
    // Else the stat that the walk's last step makes: every folder on the way
    // is spelt as typed, so this one call finds them all where the walk would.
    if (stat(recalled_.host.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_dev != recalled_.device || info.st_ino != recalled_.inode) {
        return false;
    }
    reached = info;
    return true;
}

void PathResolver::recall(std::string_view prefix, const std::string& host,
                          const struct stat& reached) {
    const bool sameFolder = recalled_.valid && recalled_.host == host &&
                            recalled_.device == reached.st_dev && recalled_.inode == reached.st_ino;
    if (!sameFolder && !recalled_.folder.open(host, reached.st_dev, reached.st_ino)) {
        forgetRecalled();  // replaced or gone since the walk's stat
        return;
    }
    recalled_.valid = true;
    recalled_.prefix = prefix;
    recalled_.host = host;
    recalled_.device = reached.st_dev;
    recalled_.inode = reached.st_ino;
}

void PathResolver::forgetRecalled() {
    recalled_.valid = false;
    recalled_.folder.close();
}

DosError PathResolver::setCurrentDrive(char letter) {
    if (form_ != PathForm::dos || !isLetter(letter) ||
        roots_[static_cast<std::size_t>(driveIndex(letter))].empty()) {
        return DosError::invalidDrive;
    }
    const auto drive = static_cast<std::size_t>(driveIndex(letter));
    current_.drive = static_cast<int>(drive);
    current_.parts = driveDirectory_[drive];
    currentHost_ = hostOf(current_);
    forgetRecalled();
    return DosError::none;
}

void PathResolver::changeDirectory(Location location) {
    // The DOS names that the walk left out, for currentDosDirectory.
    Location parent;
    parent.drive = location.drive;
    for (Component& part : location.parts) {
        if (part.dos.empty()) {
            part.dos = location.drive >= 0 ? names_.dosNameOf(hostOf(parent), part.host)
                                           : dosUpper(utf8ToCp437(part.host));
        }
        parent.parts.push_back(part);
    }
    const bool current = location.drive == current_.drive;
    forgetRecalled();
    if (location.drive >= 0) {
        driveDirectory_[static_cast<std::size_t>(location.drive)] = location.parts;
    }
    if (current) {
        currentHost_ = hostOf(location);
        current_ = std::move(location);
    }
}

char PathResolver::currentDrive() const {
    return current_.drive >= 0 ? static_cast<char>('A' + current_.drive) : '\0';
}

// The root gives "C:\" and deeper folders "C:\GAMES\DEMO", without a trailing separator. Outside
// the mapped drives the result is empty.
std::string PathResolver::currentDosDirectory() const {
    if (current_.drive < 0) {
        return "";
    }
    std::string text(1, static_cast<char>('A' + current_.drive));
    text += ":\\";
    for (std::size_t i = 0; i < current_.parts.size(); ++i) {
        if (i > 0) {
            text += "\\";
        }
        text += current_.parts[i].dos;
    }
    return text;
}

}  // namespace platform::dosfs
