// DOS file services on the host: DOS path resolution onto host folders (8.3
// names, letter case, aliases), buffered handle I/O, directory search, the
// current drive and directory, and the fault plan used by tests.
#include "platform/dos/dos_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <unordered_map>

#include "platform/dos/cp437.h"
#include "platform/dos/dos_names.h"

namespace platform {

const std::string& DriveTable::root(char letter) const {
    static const std::string unmapped;
    const char upper = static_cast<char>(dosUpper(static_cast<std::uint8_t>(letter)));
    if (upper < 'A' || upper > 'Z') {
        return unmapped;
    }
    return roots[static_cast<std::size_t>(upper - 'A')];
}

void DriveTable::map(char letter, std::string hostFolder) {
    const char upper = static_cast<char>(dosUpper(static_cast<std::uint8_t>(letter)));
    if (upper >= 'A' && upper <= 'Z') {
        roots[static_cast<std::size_t>(upper - 'A')] = std::move(hostFolder);
    }
}

namespace {

constexpr int maxOpenFiles = 64;
// DOS gives handles 0-4 to the standard devices; files start at 5.
constexpr FileHandle firstHandle = 5;
constexpr std::size_t bufferBytes = 64 * 1024;
constexpr std::size_t maxCachedFolders = 256;

bool isSeparator(char c) {
    return c == '\\' || c == '/';
}

bool isLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

int driveIndex(char letter) {
    return static_cast<char>(dosUpper(static_cast<std::uint8_t>(letter))) - 'A';
}

DosError errorOf(int error) {
    switch (error) {
        case ENOENT:
            return DosError::fileNotFound;
        case ENOTDIR:
        case ENAMETOOLONG:
            return DosError::pathNotFound;
        case ENOSPC:
        case EFBIG:
        case EDQUOT:
            return DosError::diskFull;
        case EMFILE:
        case ENFILE:
            return DosError::tooManyOpenFiles;
        default:
            return DosError::accessDenied;  // EACCES, EPERM, EROFS, EISDIR, ELOOP, EIO ...
    }
}

std::string joinHost(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '/') {
        return folder + name;
    }
    return folder + "/" + name;
}

// An absolute host path without ".", ".." or repeated and trailing slashes.
std::string normalHostPath(const std::string& path) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error) {
        absolute = path;
    }
    std::string text = absolute.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return text.empty() ? std::string("/") : text;
}

std::vector<std::string> splitHostPath(const std::string& path) {
    std::vector<std::string> parts;
    std::string part;
    for (const char c : path) {
        if (c == '/') {
            if (!part.empty()) {
                parts.push_back(part);
            }
            part.clear();
        } else {
            part.push_back(c);
        }
    }
    if (!part.empty()) {
        parts.push_back(part);
    }
    return parts;
}

bool sameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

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

struct OpenFile {
    int fd = -1;
    bool writable = false;
    std::uint64_t position = 0;
    std::vector<std::uint8_t> pending;  // buffered writes starting at pendingStart
    std::uint64_t pendingStart = 0;
    std::vector<std::uint8_t> readAhead;  // file bytes starting at readStart
    std::uint64_t readStart = 0;
};

// One component of a location: the host name and the DOS name it goes by.
struct Component {
    std::string host;
    std::string dos;
};

// A host folder reached by DOS path rules: a drive's root and the folders
// below it, or (drive -1) a folder of the host's own tree.
struct Location {
    int drive = -1;
    std::vector<Component> parts;
};

// What a path resolves to: the folder of its last component, and that
// component as typed, in its 8.3 form and (when it exists) in host spelling.
struct Resolved {
    Location folder;
    std::string folderHost;
    std::string lastTyped;  // "" when the path names a folder rather than a file
    std::string lastShort;
    std::optional<std::string> lastHost;
};

// DOS names of one host folder, valid while the folder's change time stays.
struct FolderCache {
    timespec modified{};
    std::unordered_map<std::string, std::string> hostByDos;
    std::unordered_map<std::string, std::string> dosByHost;
};

}  // namespace

struct DosFiles::Impl {
    DriveTable drives;
    std::array<std::string, 26> roots;  // normalized drive roots, "" = unmapped
    std::array<std::vector<Component>, 26> driveDirectory;
    Location current;
    std::string currentHost;

    std::array<std::optional<OpenFile>, maxOpenFiles> files;
    std::unordered_map<std::string, FolderCache> caches;

    std::vector<FoundFile> search;
    std::size_t searchNext = 0;

    FaultPlan plan;
    std::uint64_t operations = 0;

    // Counts one operation; true (with `error` set) when the plan fails it.
    // Builds without fault injection neither count nor fail anything.
#if VELOR_FAULT_INJECTION
    bool faulted(DosError& error) {
        ++operations;
        if (plan.failAt == 0) {
            return false;
        }
        if (operations == plan.failAt || (plan.persistent && operations > plan.failAt)) {
            error = plan.error;
            return true;
        }
        return false;
    }
#else
    static constexpr bool faulted(DosError& /*error*/) {
        return false;
    }
#endif

    std::string hostOf(const Location& location) const {
        std::string path = location.drive >= 0 ? roots[static_cast<std::size_t>(location.drive)]
                                               : std::string("/");
        for (const Component& part : location.parts) {
            path = joinHost(path, part.host);
        }
        return path;
    }

    // --- folder caches -------------------------------------------------------

    FolderCache* validCache(const std::string& folder) {
        const auto found = caches.find(folder);
        if (found == caches.end()) {
            return nullptr;
        }
        struct stat info {};
        if (stat(folder.c_str(), &info) != 0 || !sameTime(info.st_mtim, found->second.modified)) {
            caches.erase(found);
            return nullptr;
        }
        return &found->second;
    }

    // Scans the folder and records the DOS name of every entry.
    FolderCache* buildCache(const std::string& folder) {
        struct stat info {};
        if (stat(folder.c_str(), &info) != 0) {
            return nullptr;
        }
        std::vector<std::string> names;
        if (!listFolder(folder, names)) {
            return nullptr;
        }
        const std::vector<std::string> dosNames = assignDosNames(names);
        if (caches.size() >= maxCachedFolders) {
            caches.clear();
        }
        FolderCache& cache = caches[folder];
        cache = FolderCache{};
        cache.modified = info.st_mtim;
        for (std::size_t i = 0; i < names.size(); ++i) {
            cache.hostByDos.emplace(dosNames[i], names[i]);
            cache.dosByHost.emplace(names[i], dosNames[i]);
        }
        return &cache;
    }

    FolderCache* cacheOf(const std::string& folder) {
        FolderCache* cache = validCache(folder);
        return cache != nullptr ? cache : buildCache(folder);
    }

    // Keeps a cache current after this program added or removed an entry.
    void noteChange(const std::string& folder, const std::string& dos, const std::string& host,
                    bool added) {
        const auto found = caches.find(folder);
        if (found == caches.end()) {
            return;
        }
        struct stat info {};
        if (stat(folder.c_str(), &info) != 0) {
            caches.erase(found);
            return;
        }
        FolderCache& cache = found->second;
        cache.modified = info.st_mtim;
        if (added) {
            cache.hostByDos[dos] = host;
            cache.dosByHost[host] = dos;
        } else {
            cache.hostByDos.erase(dos);
            cache.dosByHost.erase(host);
        }
    }

    // The entry of `folder` that the typed component names, if any.
    std::optional<Component> lookup(const std::string& folder, std::string_view typed) {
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
        FolderCache* cache = validCache(folder);
        if (cache == nullptr) {
            // An upper-case host name is the first of its case variants in
            // byte order, so it owns the DOS name: no scan needed.
            const std::string exact = cp437NameToUtf8(shortName);
            struct stat info {};
            if (key == shortName && lstat(joinHost(folder, exact).c_str(), &info) == 0) {
                return Component{exact, key};
            }
            cache = buildCache(folder);
            if (cache == nullptr) {
                return std::nullopt;
            }
        }
        auto found = cache->hostByDos.find(key);
        if (found == cache->hostByDos.end()) {
            // Folder times are only as fine as the kernel's clock tick, so an
            // entry added by someone else in the same tick can hide from a
            // valid-looking cache: one stat of the typed spelling finds it.
            struct stat info {};
            if (lstat(joinHost(folder, cp437NameToUtf8(shortName)).c_str(), &info) != 0 &&
                lstat(joinHost(folder, cp437NameToUtf8(key)).c_str(), &info) != 0) {
                return std::nullopt;
            }
            cache = buildCache(folder);
            if (cache == nullptr) {
                return std::nullopt;
            }
            found = cache->hostByDos.find(key);
            if (found == cache->hostByDos.end()) {
                return std::nullopt;
            }
        }
        return Component{found->second, key};
    }

    std::string dosNameOf(const std::string& folder, const std::string& host) {
        if (FolderCache* cache = cacheOf(folder)) {
            const auto found = cache->dosByHost.find(host);
            if (found != cache->dosByHost.end()) {
                return found->second;
            }
        }
        return dosUpper(utf8ToCp437(host));
    }

    // --- path resolution -------------------------------------------------------

    // Picks the drive and the starting folder; `rest` is what follows.
    DosError startOf(std::string_view path, Location& location, std::string_view& rest) {
        rest = path;
        if (rest.size() >= 2 && rest[1] == ':' && isLetter(rest[0])) {
            const int drive = driveIndex(rest[0]);
            if (roots[static_cast<std::size_t>(drive)].empty()) {
                return DosError::invalidDrive;
            }
            rest.remove_prefix(2);
            location.drive = drive;
            location.parts = driveDirectory[static_cast<std::size_t>(drive)];
        } else {
            location = current;
        }
        if (!rest.empty() && isSeparator(rest.front())) {
            location.parts.clear();
        }
        return DosError::none;
    }

    static std::vector<std::string_view> splitComponents(std::string_view rest) {
        std::vector<std::string_view> parts;
        std::size_t begin = 0;
        for (std::size_t i = 0; i <= rest.size(); ++i) {
            if (i == rest.size() || isSeparator(rest[i])) {
                if (i > begin) {
                    parts.push_back(rest.substr(begin, i - begin));
                }
                begin = i + 1;
            }
        }
        return parts;
    }

    // Walks one directory component; "." and ".." never leave the drive's root.
    DosError step(Location& location, std::string_view component) {
        if (component == ".") {
            return DosError::none;
        }
        if (component == "..") {
            if (!location.parts.empty()) {
                location.parts.pop_back();
            }
            return DosError::none;
        }
        const std::string folder = hostOf(location);
        const std::optional<Component> entry = lookup(folder, component);
        if (!entry) {
            return DosError::pathNotFound;
        }
        struct stat info {};
        if (stat(joinHost(folder, entry->host).c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            return DosError::pathNotFound;
        }
        location.parts.push_back(*entry);
        return DosError::none;
    }

    // Resolves a path whose every component is a directory.
    DosError resolveDirectory(std::string_view path, Location& location) {
        std::string_view rest;
        if (const DosError error = startOf(path, location, rest); error != DosError::none) {
            return error;
        }
        for (const std::string_view component : splitComponents(rest)) {
            if (const DosError error = step(location, component); error != DosError::none) {
                return error;
            }
        }
        return DosError::none;
    }

    // Resolves a path to the folder of its last component and that component.
    DosError resolve(std::string_view path, Resolved& resolved) {
        std::string_view rest;
        Location location;
        if (const DosError error = startOf(path, location, rest); error != DosError::none) {
            return error;
        }
        std::vector<std::string_view> components = splitComponents(rest);
        std::string_view last;
        if (!components.empty() && !isSeparator(rest.back())) {
            last = components.back();
            components.pop_back();
            if (last == "." || last == "..") {
                components.push_back(last);
                last = {};
            }
        }
        for (const std::string_view component : components) {
            if (const DosError error = step(location, component); error != DosError::none) {
                return error;
            }
        }
        resolved.folderHost = hostOf(location);
        resolved.folder = std::move(location);
        resolved.lastTyped = std::string(last);
        resolved.lastShort = dosShortForm(last);
        resolved.lastHost.reset();
        if (!last.empty()) {
            if (std::optional<Component> entry = lookup(resolved.folderHost, last)) {
                resolved.lastHost = std::move(entry->host);
            }
        }
        return DosError::none;
    }

    // --- handles -------------------------------------------------------------

    OpenFile* fileOf(FileHandle handle) {
        const int index = handle - firstHandle;
        if (index < 0 || index >= maxOpenFiles || !files[static_cast<std::size_t>(index)]) {
            return nullptr;
        }
        return &*files[static_cast<std::size_t>(index)];
    }

    int freeSlot() const {
        for (int i = 0; i < maxOpenFiles; ++i) {
            if (!files[static_cast<std::size_t>(i)]) {
                return i;
            }
        }
        return -1;
    }

    // Writes out the buffered bytes. On a short write the bytes that fitted
    // stay in the file and the rest are dropped.
    static DosError flush(OpenFile& file) {
        std::size_t done = 0;
        int error = 0;
        while (done < file.pending.size()) {
            const ssize_t written =
                pwrite(file.fd, file.pending.data() + done, file.pending.size() - done,
                       static_cast<off_t>(file.pendingStart + done));
            if (written < 0) {
                if (errno == EINTR) {
                    continue;
                }
                error = errno;
                break;
            }
            if (written == 0) {
                error = ENOSPC;
                break;
            }
            done += static_cast<std::size_t>(written);
        }
        const bool complete = done == file.pending.size();
        if (!complete) {
            file.position = file.pendingStart + done;
        }
        file.pending.clear();
        file.pendingStart = file.position;
        return complete ? DosError::none : errorOf(error);
    }

    DosError open(std::string_view path, int mode, FileHandle& handle);
    // The size of an open file with its pending writes flushed.
    DosError flushedSize(FileHandle handle, std::uint64_t& sizeBytes) {
        OpenFile* file = fileOf(handle);
        if (file == nullptr) {
            return DosError::invalidHandle;
        }
        if (const DosError flushed = flush(*file); flushed != DosError::none) {
            return flushed;
        }
        struct stat info {};
        if (fstat(file->fd, &info) != 0) {
            return errorOf(errno);
        }
        sizeBytes = static_cast<std::uint64_t>(info.st_size);
        return DosError::none;
    }

    // An open as the public calls make it: no handle unless it succeeds, and
    // counted (and possibly failed) by the fault plan first.
    DosError countedOpen(std::string_view path, int mode, FileHandle& handle) {
        handle = noHandle;
        DosError error{};
        if (faulted(error)) {
            return error;
        }
        return open(path, mode, handle);
    }
};

namespace {
enum OpenMode { openForRead, openForCreate, openForByteAccess, openForAppend };
}

DosError DosFiles::Impl::open(std::string_view path, int mode, FileHandle& handle) {
    handle = noHandle;
    const bool creating = mode != openForRead;
    const int slot = freeSlot();
    if (slot < 0) {
        return DosError::tooManyOpenFiles;
    }
    Resolved resolved;
    if (const DosError error = resolve(path, resolved); error != DosError::none) {
        return error;
    }
    if (resolved.lastTyped.empty()) {
        return creating ? DosError::invalidName : DosError::fileNotFound;
    }
    if (creating && !isValidDosFileName(resolved.lastTyped)) {
        return DosError::invalidName;
    }
    if (!creating && !resolved.lastHost) {
        return DosError::fileNotFound;
    }
    const std::string hostName =
        resolved.lastHost ? *resolved.lastHost : cp437NameToUtf8(resolved.lastShort);
    const std::string hostPath = joinHost(resolved.folderHost, hostName);

    // O_NONBLOCK keeps a FIFO from blocking the open; it is refused below.
    int flags = O_RDONLY;
    if (mode == openForCreate) {
        flags = O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW;
    } else if (mode == openForByteAccess || mode == openForAppend) {
        flags = O_RDWR | O_CREAT | O_NOFOLLOW;
    }
    bool writable = creating;
    int fd = ::open(hostPath.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0 && mode == openForByteAccess && resolved.lastHost &&
        (errno == EACCES || errno == EROFS || errno == ELOOP || errno == EPERM)) {
        // A file that may not be written (a read-only archive) can still be read.
        const int refusal = errno;
        fd = ::open(hostPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        writable = false;
        if (fd < 0) {
            errno = refusal;
        }
    }
    if (fd < 0) {
        const int error = errno;
        return error == ENOENT && creating ? DosError::pathNotFound : errorOf(error);
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return DosError::accessDenied;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (!resolved.lastHost) {
        noteChange(resolved.folderHost, dosUpper(resolved.lastShort), hostName, true);
    }

    OpenFile file;
    file.fd = fd;
    file.writable = writable;
    if (mode == openForAppend && info.st_size > 0) {
        // Writing starts at the first end-of-file byte 1Ah in the last 128 bytes.
        const auto size = static_cast<std::uint64_t>(info.st_size);
        const std::uint64_t tail = std::min<std::uint64_t>(size, 128);
        std::array<std::uint8_t, 128> bytes{};
        const ssize_t got = pread(fd, bytes.data(), tail, static_cast<off_t>(size - tail));
        file.position = size;
        for (ssize_t i = 0; i < got; ++i) {
            if (bytes[static_cast<std::size_t>(i)] == 0x1A) {
                file.position = size - tail + static_cast<std::uint64_t>(i);
                break;
            }
        }
    }
    file.pendingStart = file.position;
    files[static_cast<std::size_t>(slot)] = std::move(file);
    handle = firstHandle + slot;
    return DosError::none;
}

DosFiles::DosFiles(DriveTable drives, std::string currentHostFolder) : impl_(new Impl) {
    Impl& d = *impl_;
    d.drives = std::move(drives);
    for (std::size_t i = 0; i < 26; ++i) {
        if (!d.drives.roots[i].empty()) {
            d.roots[i] = normalHostPath(d.drives.roots[i]);
        }
    }
    const std::string start = normalHostPath(currentHostFolder);
    d.currentHost = currentHostFolder;
    // The folder lies on the drive with the longest root that contains it.
    int best = -1;
    for (std::size_t i = 0; i < 26; ++i) {
        const std::string& root = d.roots[i];
        if (root.empty()) {
            continue;
        }
        const bool inside =
            start == root ||
            (start.compare(0, root.size(), root) == 0 &&
             (root == "/" || (start.size() > root.size() && start[root.size()] == '/')));
        if (inside && (best < 0 || root.size() > d.roots[static_cast<std::size_t>(best)].size())) {
            best = static_cast<int>(i);
        }
    }
    if (best < 0) {
        d.current.drive = -1;
        for (std::string& part : splitHostPath(start)) {
            d.current.parts.push_back(Component{part, dosUpper(utf8ToCp437(part))});
        }
        return;
    }
    Location location;
    location.drive = best;
    const std::string& root = d.roots[static_cast<std::size_t>(best)];
    for (std::string& part : splitHostPath(start.substr(root.size()))) {
        std::string dos = d.dosNameOf(d.hostOf(location), part);
        location.parts.push_back(Component{std::move(part), std::move(dos)});
    }
    d.driveDirectory[static_cast<std::size_t>(best)] = location.parts;
    d.current = std::move(location);
}

namespace {
// A host file size as DOS reports it: 32 bits, a larger file at the maximum.
std::uint32_t dosLength(std::uint64_t hostSize) {
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(hostSize, std::numeric_limits<std::uint32_t>::max()));
}
}  // namespace

DosFiles::~DosFiles() {
    for (auto& file : impl_->files) {
        if (file) {
            Impl::flush(*file);
            ::close(file->fd);
        }
    }
}

DosError DosFiles::openRead(std::string_view path, FileHandle& handle) {
    return impl_->countedOpen(path, openForRead, handle);
}

DosError DosFiles::create(std::string_view path, FileHandle& handle) {
    return impl_->countedOpen(path, openForCreate, handle);
}

DosError DosFiles::openByteAccess(std::string_view path, FileHandle& handle) {
    return impl_->countedOpen(path, openForByteAccess, handle);
}

DosError DosFiles::openAppend(std::string_view path, FileHandle& handle) {
    return impl_->countedOpen(path, openForAppend, handle);
}

DosError DosFiles::read(FileHandle handle, std::span<std::uint8_t> buffer, std::size_t& bytesRead) {
    bytesRead = 0;
    DosError error{};
    if (impl_->faulted(error)) {
        return error;
    }
    OpenFile* file = impl_->fileOf(handle);
    if (file == nullptr) {
        return DosError::invalidHandle;
    }
    if (!file->pending.empty()) {
        if (const DosError flushed = Impl::flush(*file); flushed != DosError::none) {
            return flushed;
        }
    }
    std::size_t total = 0;
    while (total < buffer.size()) {
        const std::uint64_t position = file->position;
        if (position >= file->readStart && position < file->readStart + file->readAhead.size()) {
            const auto offset = static_cast<std::size_t>(position - file->readStart);
            const std::size_t count =
                std::min(file->readAhead.size() - offset, buffer.size() - total);
            std::memcpy(buffer.data() + total, file->readAhead.data() + offset, count);
            total += count;
            file->position += count;
            continue;
        }
        const std::size_t wanted = buffer.size() - total;
        const bool direct = wanted >= bufferBytes;
        if (!direct) {
            file->readAhead.resize(bufferBytes);
        }
        std::uint8_t* target = direct ? buffer.data() + total : file->readAhead.data();
        const ssize_t got =
            pread(file->fd, target, direct ? wanted : bufferBytes, static_cast<off_t>(position));
        if (got < 0) {
            file->readAhead.clear();
            if (errno == EINTR) {
                continue;
            }
            bytesRead = total;
            return errorOf(errno);
        }
        if (direct) {
            if (got == 0) {
                break;
            }
            total += static_cast<std::size_t>(got);
            file->position += static_cast<std::uint64_t>(got);
            continue;
        }
        file->readAhead.resize(static_cast<std::size_t>(got));
        file->readStart = position;
        if (got == 0) {
            break;
        }
    }
    bytesRead = total;
    return DosError::none;
}

DosError DosFiles::write(FileHandle handle, std::span<const std::uint8_t> bytes) {
    DosError error{};
    if (impl_->faulted(error)) {
        return error;
    }
    OpenFile* file = impl_->fileOf(handle);
    if (file == nullptr) {
        return DosError::invalidHandle;
    }
    if (!file->writable) {
        return DosError::accessDenied;
    }
    file->readAhead.clear();
    if (file->pending.empty()) {
        file->pendingStart = file->position;
    } else if (file->position != file->pendingStart + file->pending.size()) {
        if (const DosError flushed = Impl::flush(*file); flushed != DosError::none) {
            return flushed;
        }
    }
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        if (file->pending.capacity() < bufferBytes) {
            file->pending.reserve(bufferBytes);
        }
        const std::size_t count =
            std::min(bufferBytes - file->pending.size(), bytes.size() - offset);
        file->pending.insert(file->pending.end(),
                             bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                             bytes.begin() + static_cast<std::ptrdiff_t>(offset + count));
        offset += count;
        file->position += count;
        if (file->pending.size() == bufferBytes) {
            if (const DosError flushed = Impl::flush(*file); flushed != DosError::none) {
                return flushed;
            }
        }
    }
    return DosError::none;
}

DosError DosFiles::length(FileHandle handle, std::uint32_t& sizeBytes) {
    sizeBytes = 0;
    DosError error{};
    if (impl_->faulted(error)) {
        return error;
    }
    std::uint64_t hostSize = 0;
    if (const DosError failure = impl_->flushedSize(handle, hostSize); failure != DosError::none) {
        return failure;
    }
    sizeBytes = dosLength(hostSize);
    return DosError::none;
}

DosError DosFiles::atEnd(FileHandle handle, bool& endReached) {
    endReached = true;
    DosError error{};
    if (impl_->faulted(error)) {
        return error;
    }
    std::uint64_t hostSize = 0;
    if (const DosError failure = impl_->flushedSize(handle, hostSize); failure != DosError::none) {
        return failure;
    }
    endReached = impl_->fileOf(handle)->position >= hostSize;
    return DosError::none;
}

DosError DosFiles::close(FileHandle handle) {
    DosError error{};
    const bool fault = impl_->faulted(error);
    OpenFile* file = impl_->fileOf(handle);
    if (file == nullptr) {
        return fault ? error : DosError::invalidHandle;
    }
    if (!fault) {
        error = Impl::flush(*file);
    }
    if (::close(file->fd) != 0 && error == DosError::none && !fault) {
        error = errorOf(errno);
    }
    impl_->files[static_cast<std::size_t>(handle - firstHandle)].reset();
    return error;
}

DosError DosFiles::closeAll() {
    DosError first = DosError::none;
    for (std::size_t i = 0; i < impl_->files.size(); ++i) {
        std::optional<OpenFile>& file = impl_->files[i];
        if (!file) {
            continue;
        }
        // No fault hook here: this runs on the way out, after the program's
        // own operations are over.
        DosError error = Impl::flush(*file);
        if (::close(file->fd) != 0 && error == DosError::none) {
            error = errorOf(errno);
        }
        file.reset();
        if (first == DosError::none) {
            first = error;
        }
    }
    return first;
}

DosError DosFiles::remove(std::string_view path) {
    DosError error{};
    if (impl_->faulted(error)) {
        return error;
    }
    Resolved resolved;
    if (error = impl_->resolve(path, resolved); error != DosError::none) {
        return error;
    }
    if (resolved.lastTyped.empty() || !resolved.lastHost) {
        return DosError::fileNotFound;
    }
    const std::string hostPath = joinHost(resolved.folderHost, *resolved.lastHost);
    struct stat info {};
    if (lstat(hostPath.c_str(), &info) != 0) {
        return errorOf(errno);
    }
    if (S_ISDIR(info.st_mode)) {
        return DosError::accessDenied;
    }
    if (unlink(hostPath.c_str()) != 0) {
        return errorOf(errno);
    }
    impl_->noteChange(resolved.folderHost, dosUpper(resolved.lastShort), *resolved.lastHost, false);
    return DosError::none;
}

DosError DosFiles::fileLength(std::string_view path, std::uint32_t& sizeBytes) {
    sizeBytes = 0;
    DosError error{};
    if (impl_->faulted(error)) {
        return error;
    }
    FileHandle handle = noHandle;
    if (error = impl_->open(path, openForRead, handle); error != DosError::none) {
        return error;
    }
    std::uint64_t hostSize = 0;
    error = impl_->flushedSize(handle, hostSize);
    sizeBytes = dosLength(hostSize);
    ::close(impl_->fileOf(handle)->fd);
    impl_->files[static_cast<std::size_t>(handle - firstHandle)].reset();
    return error;
}

DosError DosFiles::makeDirectory(std::string_view path) {
    DosError error{};
    if (impl_->faulted(error)) {
        return error;
    }
    Resolved resolved;
    if (error = impl_->resolve(path, resolved); error != DosError::none) {
        return error;
    }
    if (resolved.lastTyped.empty() || resolved.lastHost) {
        return DosError::accessDenied;
    }
    if (!isValidDosFileName(resolved.lastTyped)) {
        return DosError::invalidName;
    }
    const std::string hostName = cp437NameToUtf8(resolved.lastShort);
    if (mkdir(joinHost(resolved.folderHost, hostName).c_str(), 0777) != 0) {
        const int failure = errno;
        return failure == ENOENT ? DosError::pathNotFound : errorOf(failure);
    }
    impl_->noteChange(resolved.folderHost, dosUpper(resolved.lastShort), hostName, true);
    return DosError::none;
}

DosError DosFiles::checkDirectory(std::string_view path) {
    DosError error{};
    if (impl_->faulted(error)) {
        return error;
    }
    Location location;
    return impl_->resolveDirectory(path, location);
}

DosError DosFiles::findFirst(std::string_view pattern, std::uint8_t attributes, FoundFile& found) {
    found = FoundFile{};
    impl_->search.clear();
    impl_->searchNext = 0;
    DosError error{};
    if (impl_->faulted(error)) {
        return error;
    }
    std::size_t split = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (isSeparator(pattern[i])) {
            split = i + 1;
        }
    }
    if (split == 0 && pattern.size() >= 2 && pattern[1] == ':' && isLetter(pattern[0])) {
        split = 2;
    }
    const std::string_view name = pattern.substr(split);
    Location location;
    if (error = impl_->resolveDirectory(pattern.substr(0, split), location);
        error != DosError::none) {
        return error;
    }
    if (name.empty()) {
        return DosError::noMoreFiles;
    }
    const std::string folder = impl_->hostOf(location);
    std::vector<std::string> names;
    if (!listFolder(folder, names)) {
        return DosError::pathNotFound;
    }
    const std::vector<std::string> dosNames = assignDosNames(names);
    const std::string wanted = fcbPattern(name);
    std::vector<FoundFile> matches;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i].front() == '.' || !matchesFcbPattern(wanted, dosNames[i])) {
            continue;
        }
        const std::string hostPath = joinHost(folder, names[i]);
        struct stat info {};
        if (stat(hostPath.c_str(), &info) != 0) {
            continue;
        }
        FoundFile match;
        match.name = dosNames[i];
        if (S_ISDIR(info.st_mode)) {
            if ((attributes & attributeDirectory) == 0) {
                continue;
            }
            match.attributes = attributeDirectory;
        } else if (S_ISREG(info.st_mode)) {
            match.attributes = attributeArchive;
            if (access(hostPath.c_str(), W_OK) != 0) {
                match.attributes |= attributeReadOnly;
            }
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
    impl_->search = std::move(matches);
    found = impl_->search[0];
    impl_->searchNext = 1;
    return DosError::none;
}

DosError DosFiles::findNext(FoundFile& found) {
    found = FoundFile{};
    DosError error{};
    if (impl_->faulted(error)) {
        return error;
    }
    if (impl_->searchNext >= impl_->search.size()) {
        return DosError::noMoreFiles;
    }
    found = impl_->search[impl_->searchNext++];
    return DosError::none;
}

DosError DosFiles::setCurrentDrive(char letter) {
    if (!isLetter(letter) || impl_->roots[static_cast<std::size_t>(driveIndex(letter))].empty()) {
        return DosError::invalidDrive;
    }
    const auto drive = static_cast<std::size_t>(driveIndex(letter));
    impl_->current.drive = static_cast<int>(drive);
    impl_->current.parts = impl_->driveDirectory[drive];
    impl_->currentHost = impl_->hostOf(impl_->current);
    return DosError::none;
}

DosError DosFiles::changeDirectory(std::string_view path) {
    DosError error{};
    if (impl_->faulted(error)) {
        return error;
    }
    Location location;
    if (error = impl_->resolveDirectory(path, location); error != DosError::none) {
        return error;
    }
    const bool current = location.drive == impl_->current.drive;
    if (location.drive >= 0) {
        impl_->driveDirectory[static_cast<std::size_t>(location.drive)] = location.parts;
    }
    if (current) {
        impl_->current = location;
        impl_->currentHost = impl_->hostOf(location);
    }
    return DosError::none;
}

char DosFiles::currentDrive() const {
    return impl_->current.drive >= 0 ? static_cast<char>('A' + impl_->current.drive) : '\0';
}

std::string DosFiles::currentDosDirectory() const {
    if (impl_->current.drive < 0) {
        return "";
    }
    std::string text(1, static_cast<char>('A' + impl_->current.drive));
    text += ":\\";
    for (std::size_t i = 0; i < impl_->current.parts.size(); ++i) {
        if (i > 0) {
            text += "\\";
        }
        text += impl_->current.parts[i].dos;
    }
    return text;
}

const std::string& DosFiles::currentHostFolder() const {
    return impl_->currentHost;
}

DosError DosFiles::hostPathOf(std::string_view path, std::string& hostPath) {
    hostPath.clear();
    Resolved resolved;
    if (const DosError error = impl_->resolve(path, resolved); error != DosError::none) {
        return error;
    }
    if (resolved.lastTyped.empty()) {
        hostPath = resolved.folderHost;
    } else {
        hostPath =
            joinHost(resolved.folderHost,
                     resolved.lastHost ? *resolved.lastHost : cp437NameToUtf8(resolved.lastShort));
    }
    return DosError::none;
}

const DriveTable& DosFiles::drives() const {
    return impl_->drives;
}

int DosFiles::openFileCount() const {
    return static_cast<int>(std::count_if(impl_->files.begin(), impl_->files.end(),
                                          [](const auto& file) { return file.has_value(); }));
}

void DosFiles::setFaultPlan(FaultPlan plan) {
#if VELOR_FAULT_INJECTION
    impl_->plan = plan;
    impl_->operations = 0;
#else
    (void)plan;  // test builds only
#endif
}

std::uint64_t DosFiles::operationCount() const {
    return impl_->operations;
}

bool isValidDosFileName(std::string_view name) {
    if (name.empty() || name.size() > 12 || name == "." || name == "..") {
        return false;
    }
    int dots = 0;
    for (const char byte : name) {
        const auto code = static_cast<std::uint8_t>(byte);
        if (code < 0x20 || code == 0x7F) {
            return false;
        }
        switch (code) {
            case '.':
                ++dots;
                break;
            case '\\':
            case '/':
            case ':':
            case '*':
            case '?':
            case ' ':
            case '"':
            case '+':
            case ',':
            case ';':
            case '<':
            case '=':
            case '>':
            case '[':
            case ']':
            case '|':
                return false;
            default:
                break;
        }
    }
    return dots <= 1 && name.front() != '.';
}

std::string dosShortForm(std::string_view name) {
    if (name == "." || name == "..") {
        return std::string(name);
    }
    const std::size_t dot = name.find('.');
    std::string out(name.substr(0, std::min<std::size_t>(dot, 8)));
    if (dot != std::string_view::npos) {
        const std::string_view extension = name.substr(dot + 1, 3);
        if (!extension.empty()) {
            out += ".";
            out += extension;
        }
    }
    return out;
}

}  // namespace platform
